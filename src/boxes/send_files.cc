#include "boxes/send_files.h"

#include <algorithm>

#include "boxes/outbound.h"
#include "config/rewrite_file.h"
#include "io/text_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

constexpr char kListFileName[] = "TOBESENT.$$$";
constexpr uint8_t kSendAttributes = kAttrReadOnly | kAttrSystem | kAttrArchive;
constexpr int64_t kEndMarkWindow = 128;

// Takes a leading "#" or "^" off the text and sets the action it stands for.
void TakePrefix(std::string& text, SendAction* action) {
  if (text.empty() || (text[0] != '#' && text[0] != '^')) return;
  *action = text[0] == '#' ? SendAction::kTruncate : SendAction::kErase;
  text.erase(0, 1);
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

// The lines at the end, or over a Ctrl-Z end mark in the last 128 bytes (and what follows it).
std::string WithLines(const std::string& old, const std::string& lines) {
  const size_t window = std::min(old.size(), static_cast<size_t>(kEndMarkWindow));
  const size_t mark = old.find(kCtrlZ, old.size() - window);
  return old.substr(0, mark) + lines;
}

}  // namespace

void Sender::SendFiles(const std::string& file_argument, const Box& box, bool list_mode) {
  SendAction action = SendAction::kKeep;
  std::string text = file_argument;
  TakePrefix(text, &action);
  if (text.empty() || text[0] != '@') {
    SendMatching(text, action, box, list_mode);
  } else {
    SendListed(text.substr(1), action, box, list_mode);
  }
}

void Sender::SendListed(const std::string& list_name, SendAction action, const Box& box,
                        bool list_mode) {
  Handle handle;
  if (platform_.OpenText(UserPath(list_name), &handle) != kOk) {
    reporter_.Failed();
    return;
  }
  TextReader masks(platform_);
  masks.Attach(handle);
  std::string line;
  for (;;) {
    masks.SkipBlanks();
    if (masks.AtEnd() || masks.ReadLine(&line) != kOk) break;
    SendMatching(ExtractWord(TabsToBlanks(line), ' ', 1), action, box, list_mode);
  }
  if (masks.error() != kOk) reporter_.Failed();
}

void Sender::SendMatching(const std::string& mask_text, SendAction default_action, const Box& box,
                          bool list_mode) {
  std::string mask = UserPath(mask_text);
  SendAction action = default_action;
  TakePrefix(mask, &action);
  const std::string dir = DirectoryPart(mask);
  std::vector<std::string> names;
  (void)platform_.FindFiles(mask, kSendAttributes, &names);  // nothing found sends nothing
  if (list_mode) {
    ListFiles(dir, names, action, box);
  } else {
    for (const std::string& name : names) CopyFile(dir, name, action, box.path);
  }
}

void Sender::ListFiles(const std::string& dir, const std::vector<std::string>& names,
                       SendAction action, const Box& box) {
  const std::string prefix =
      action == SendAction::kKeep ? std::string() : std::string(1, static_cast<char>(action));
  std::string lines;
  for (const std::string& name : names) {
    const std::string path = platform_.FullPath(dir + name);
    // A line end or Ctrl-Z in a name would smuggle a line of its own, with its own action, into
    // the mailer's list: such a name cannot be listed.
    if (!HasControlCharacter(path)) lines += prefix + path + "\r\n";
  }
  if (settings_.outbound.empty()) {
    AppendToList(box.path + kListFileName, lines);
  } else {
    AppendToFlowFile(box, lines);
  }
}

void Sender::AppendToList(const std::string& list_name, const std::string& lines) {
  // Only a regular file of the list's own name, never one reached through a link.
  Handle handle;
  if (platform_.OpenOwn(list_name, &handle) != kOk) {
    reporter_.Failed();
    return;
  }
  std::string old;
  const bool read = ReadRest(handle, &old);
  (void)platform_.Close(handle);  // only read
  const std::string listed = WithLines(old, lines);
  // The new list takes the old one's place whole: neither the mailer nor a killed run can leave
  // a cut line, which would name some other file, maybe to be erased.
  Handle unused = kNoHandle;
  const bool updated =
      read && (listed == old || RewriteFile(platform_, list_name, listed, &unused, true) == kOk);
  if (unused != kNoHandle) (void)platform_.Close(unused);
  reporter_.ListUpdated(list_name, updated);
}

bool Sender::ReadRest(Handle handle, std::string* contents) {
  std::vector<char> block(64 * 1024);  // not the copy buffer, which may have no room at all
  for (size_t got = 1; got > 0;) {
    if (platform_.Read(handle, block.data(), block.size(), &got) != kOk) return false;
    contents->append(block.data(), got);
  }
  return true;
}

void Sender::AppendToFlowFile(const Box& box, const std::string& lines) {
  const FlowFile flow =
      FlowFileFor(settings_.outbound, settings_.outbound_zone, box.address, box.hold);
  for (const std::string& dir : flow.dirs) {
    const Result made = platform_.MakeDir(dir);
    if (made != kOk && made != kAlreadyExists) {
      reporter_.ListUpdated(flow.flow, false);
      return;
    }
  }
  switch (TakeBusyFlag(flow.busy)) {
    case Busy::kTaken:
      AppendToList(flow.flow, lines);
      (void)platform_.Discard(flow.busy);  // ours; the mailer clears a stale one itself
      return;
    case Busy::kHeldElsewhere:
      reporter_.NodeBusy(flow.flow);
      return;
    case Busy::kFailed:
      reporter_.ListUpdated(flow.flow, false);
      return;
  }
}

Sender::Busy Sender::TakeBusyFlag(const std::string& name) {
  constexpr int kTries = 15, kPauseMs = 200;  // about three seconds for the mailer to finish
  for (int i = 0; i < kTries; ++i) {
    Handle handle;
    const Result created = platform_.CreateNew(name, &handle);
    if (created == kOk) {
      (void)platform_.Close(handle);  // the flag is its name; nothing is written to it
      return Busy::kTaken;
    }
    if (created != kAlreadyExists) return Busy::kFailed;
    if (i + 1 < kTries) platform_.Sleep(kPauseMs);
  }
  return Busy::kHeldElsewhere;
}

void Sender::CopyFile(const std::string& dir, const std::string& name, SendAction action,
                      const std::string& box_path) {
  const std::string source = dir + name, destination = box_path + name;
  Handle in, out;
  // Opened for writing too: a read-only source is skipped without a word, and a source is
  // truncated through this very handle.
  const Result opened = platform_.Open(source, kOpenReadWrite, &in);
  if (opened != kOk) {
    if (opened != kAccessDenied) reporter_.Failed();  // gone since it was found
    return;
  }
  if (AlreadyThere(destination)) {
    (void)platform_.Close(in);
    return;
  }
  // The copy grows where no mailer can see it and takes its own name only once it is whole. It
  // has its source's permissions, as with cp: a private source gives a private copy.
  FileStamp before;
  std::string temp;
  if (platform_.Stamp(in, &before) != kOk ||
      platform_.CreateTemporary(box_path, before.permissions, &temp, &out) != kOk) {
    (void)platform_.Close(in);
    reporter_.Failed();
    return;
  }
  reporter_.Copying(platform_.FullPath(source), box_path);
  Reporter::Copy outcome = Reporter::Copy::kFailed;
  if (CopyVerified(in, out, temp, destination, action, before)) {
    outcome = ApplyAction(in, source, destination, action, before);
  }
  (void)platform_.Close(in);
  reporter_.Copied(outcome);
}

bool Sender::AlreadyThere(const std::string& destination) {
  if (!platform_.Exists(destination)) return false;
  Handle probe;
  if (platform_.Open(destination, kOpenReadWrite, &probe) == kOk) {
    (void)platform_.Close(probe);
    reporter_.AlreadyThere(destination);
  }
  return true;
}

bool Sender::CopyVerified(Handle in, Handle out, const std::string& temp,
                          const std::string& destination, SendAction action,
                          const FileStamp& before) {
  int64_t written = 0;
  FileStamp after;
  // A source that goes afterwards must not have changed meanwhile: what a writer added to it
  // would be lost.
  const bool copied = CopyData(in, out, before.size, &written) &&
                      platform_.Stamp(in, &after) == kOk && after.size == written &&
                      (action == SendAction::kKeep || after == before) &&
                      (action == SendAction::kKeep || platform_.Sync(out) == kOk) &&
                      platform_.NameTemporary(out, temp, destination) == kOk;
  const bool closed = platform_.Close(out) == kOk;
  if (copied && closed) return true;
  // What failed to close whole goes again, under whichever name it had by then.
  if (copied) {
    (void)platform_.Discard(destination);
  } else if (!temp.empty()) {
    (void)platform_.Discard(temp);
  }
  return false;
}

bool Sender::CopyData(Handle in, Handle out, int64_t size, int64_t* written) {
  if (buffer_.empty()) return true;  // no buffer copies no byte
  const Result kernel = platform_.CopyRange(in, out, size, written);
  if (kernel != kOk && kernel != kNotSupported) return false;
  // The kernel may stop short, even copy nothing at first (files whose size it does not know):
  // the rest is read, from where it stopped.
  if (kernel == kOk && *written == size) return true;
  for (;;) {
    size_t got = 0, put = 0;
    if (platform_.Read(in, buffer_.data(), buffer_.size(), &got) != kOk) got = 0;
    if (got == 0) return true;
    const Result code = platform_.Write(out, buffer_.data(), got, &put);
    *written += static_cast<int64_t>(put);
    if (code != kOk || put < got) return false;
  }
}

Reporter::Copy Sender::ApplyAction(Handle in, const std::string& source,
                                   const std::string& destination, SendAction action,
                                   const FileStamp& before) {
  if (action == SendAction::kKeep) return Reporter::Copy::kCopied;
  // Writers that open the source wait from here until it is gone, so that nothing they add is
  // lost with it; one that has it open already could add at any moment, and so it stays.
  const Result lease = platform_.Lease(in);
  FileStamp now, named;
  // Right before it goes, the source must still be the file that was copied, as it was.
  if (lease == kLockBusy || platform_.Stamp(in, &now) != kOk || now != before ||
      platform_.StampOf(source, &named) != kOk || named != before) {
    if (lease == kOk) platform_.EndLease(in);
    (void)platform_.Discard(destination);
    return Reporter::Copy::kFailed;
  }
  const Result done =
      action == SendAction::kErase ? platform_.Erase(source) : platform_.Truncate(in, 0);
  if (lease == kOk) platform_.EndLease(in);
  return done == kOk ? Reporter::Copy::kCopied : Reporter::Copy::kSourceKept;
}

}  // namespace sackkpr
