#include "boxes/send_files.h"

#include <algorithm>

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

}  // namespace

void Sender::SendFiles(const std::string& file_argument, const std::string& box_path,
                       bool list_mode) {
  SendAction action = SendAction::kKeep;
  std::string text = file_argument;
  TakePrefix(text, &action);
  if (text.empty() || text[0] != '@') {
    SendMatching(text, action, box_path, list_mode);
  } else {
    SendListed(text.substr(1), action, box_path, list_mode);
  }
}

void Sender::SendListed(const std::string& list_name, SendAction action,
                        const std::string& box_path, bool list_mode) {
  Handle handle;
  if (platform_.OpenText(list_name, &handle) != kOk) return;
  TextReader masks(platform_);
  masks.Attach(handle);
  std::string line;
  for (;;) {
    masks.SkipBlanks();
    if (masks.AtEnd() || masks.ReadLine(&line) != kOk) break;
    SendMatching(ExtractWord(line, ' ', 1), action, box_path, list_mode);
  }
}

void Sender::SendMatching(const std::string& mask_text, SendAction default_action,
                          const std::string& box_path, bool list_mode) {
  std::string mask = mask_text;
  SendAction action = default_action;
  TakePrefix(mask, &action);
  const std::string dir = DirectoryPart(mask);
  std::vector<std::string> names;
  (void)platform_.FindFiles(mask, kSendAttributes, &names);  // nothing found sends nothing
  if (list_mode) {
    ListFiles(dir, names, action, box_path);
  } else {
    for (const std::string& name : names) CopyFile(dir, name, action, box_path);
  }
}

void Sender::ListFiles(const std::string& dir, const std::vector<std::string>& names,
                       SendAction action, const std::string& box_path) {
  const std::string list_name = box_path + kListFileName;
  Handle handle;
  Result code = platform_.Open(list_name, kOpenReadWrite, &handle);
  if (code == kFileNotFound) code = platform_.Create(list_name, &handle);
  if (code != kOk) return;
  int64_t size = 0;
  (void)platform_.FileSize(handle, &size);  // unknown: the lines go at the start
  const int64_t end = AppendPosition(handle, size);
  (void)platform_.Seek(handle, end);
  if (end < size) (void)platform_.Truncate(handle, end);
  TextWriter list(platform_);
  list.Attach(handle);
  const std::string prefix =
      action == SendAction::kKeep ? std::string() : std::string(1, static_cast<char>(action));
  for (const std::string& name : names) {
    const std::string path = platform_.FullPath(dir + name);
    // A line end or Ctrl-Z in a name would smuggle a line of its own, with its own action, into
    // the mailer's list: such a name cannot be listed.
    if (HasControlCharacter(path)) continue;
    list.WriteLine(prefix + path);
    if (list.error() != kOk) break;
  }
  (void)list.Close();
  reporter_.ListUpdated(list_name);
}

int64_t Sender::AppendPosition(Handle list, int64_t size) {
  const int64_t window = std::min(size, kEndMarkWindow);
  char tail[kEndMarkWindow];
  size_t got = 0;
  if (window == 0 || platform_.Seek(list, size - window) != kOk ||
      platform_.Read(list, tail, static_cast<size_t>(window), &got) != kOk) {
    return size;
  }
  for (size_t i = 0; i < got; ++i) {
    if (tail[i] == kCtrlZ) return size - window + static_cast<int64_t>(i);
  }
  return size;
}

void Sender::CopyFile(const std::string& dir, const std::string& name, SendAction action,
                      const std::string& box_path) {
  const std::string source = dir + name, destination = box_path + name;
  Handle in, out;
  // Opened for writing too: a read-only source is skipped without a word.
  if (platform_.Open(source, kOpenReadWrite, &in) != kOk) return;
  if (AlreadyThere(destination)) {
    (void)platform_.Close(in);
    return;
  }
  // The copy grows where no mailer can see it and takes its own name only once it is whole.
  std::string temp;
  if (platform_.CreateTemporary(box_path, &temp, &out) != kOk) {
    (void)platform_.Close(in);
    return;
  }
  reporter_.Copying(platform_.FullPath(source), box_path);
  const bool copied = CopyVerified(in, out, temp, destination, action);
  (void)platform_.Close(in);  // only read
  if (copied) ApplyAction(source, action);
  reporter_.Copied(copied);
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
                          const std::string& destination, SendAction action) {
  int64_t written = 0;
  const bool copied = CopyData(in, out, &written) && SizeOf(in) == written &&
                      (action == SendAction::kKeep || platform_.Sync(out) == kOk) &&
                      platform_.NameTemporary(out, temp, destination) == kOk;
  const bool closed = platform_.Close(out) == kOk;
  if (copied && closed) return true;
  // What failed to close whole goes again, under whichever name it had by then.
  if (copied) {
    (void)platform_.Erase(destination);
  } else if (!temp.empty()) {
    (void)platform_.Erase(temp);
  }
  return false;
}

bool Sender::CopyData(Handle in, Handle out, int64_t* written) {
  for (;;) {
    size_t got = 0, put = 0;
    if (platform_.Read(in, buffer_.data(), buffer_.size(), &got) != kOk) got = 0;
    if (got == 0) return true;
    const Result code = platform_.Write(out, buffer_.data(), got, &put);
    *written += static_cast<int64_t>(put);
    if (code != kOk || put < got) return false;
  }
}

int64_t Sender::SizeOf(Handle handle) {
  int64_t size = -1;
  (void)platform_.FileSize(handle, &size);  // unknown stays -1, which no copy matches
  return size;
}

void Sender::ApplyAction(const std::string& source, SendAction action) {
  Handle handle;
  if (action == SendAction::kErase) {
    (void)platform_.Erase(source);
  } else if (action == SendAction::kTruncate && platform_.Create(source, &handle) == kOk) {
    (void)platform_.Close(handle);
  }
}

}  // namespace sackkpr
