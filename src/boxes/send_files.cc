#include "boxes/box_desk.h"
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

void BoxDesk::SendFiles(const std::string& file_argument, const std::string& box_path) {
  DefaultAction = SendAction::kKeep;
  std::string text = file_argument;
  TakePrefix(text, &DefaultAction);
  if (text.empty() || text[0] != '@') {
    SendMatching(text, box_path);
    return;
  }
  Handle handle;
  if (platform_.OpenText(text.substr(1), &handle) != kOk) return;
  TextReader masks(platform_);
  masks.Attach(handle);
  std::string line;
  for (;;) {
    masks.SkipBlanks();
    if (masks.AtEnd() || masks.ReadLine(&line) != kOk) break;
    SendMatching(ExtractWord(line, ' ', 1), box_path);
  }
}

void BoxDesk::SendMatching(const std::string& mask_text, const std::string& box_path) {
  std::string mask = mask_text;
  SendAction action = DefaultAction;
  TakePrefix(mask, &action);
  const std::string dir = DirectoryPart(mask);
  std::vector<std::string> names;
  (void)platform_.FindFiles(mask, kSendAttributes, &names);  // nothing found sends nothing
  if (ListMode) {
    ListFiles(dir, names, action, box_path);
  } else {
    for (const std::string& name : names) CopyFile(dir, name, action, box_path);
  }
}

void BoxDesk::ListFiles(const std::string& dir, const std::vector<std::string>& names,
                        SendAction action, const std::string& box_path) {
  const std::string list_name = box_path + kListFileName;
  Handle handle;
  Result code = platform_.Open(list_name, kOpenReadWrite, &handle);
  if (code == kFileNotFound) code = platform_.Create(list_name, &handle);
  if (code != kOk) return;
  // New lines go at the end, or over a Ctrl-Z end mark in the last 128 bytes.
  int64_t size = 0;
  (void)platform_.FileSize(handle, &size);  // unknown: appended at the start
  int64_t end = size;
  const int64_t window = std::min(size, kEndMarkWindow);
  char tail[kEndMarkWindow];
  size_t got = 0;
  if (window > 0 && platform_.Seek(handle, size - window) == kOk &&
      platform_.Read(handle, tail, static_cast<size_t>(window), &got) == kOk) {
    for (size_t i = 0; i < got; ++i) {
      if (tail[i] == kCtrlZ) {
        end = size - window + static_cast<int64_t>(i);
        break;
      }
    }
  }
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
  console_.Write("\xFE Update '" + list_name + "'");
  console_.EndLine();
}

void BoxDesk::CopyFile(const std::string& dir, const std::string& name, SendAction action,
                       const std::string& box_path) {
  const std::string source = dir + name, destination = box_path + name;
  Handle in, probe, out;
  if (platform_.Open(source, kOpenReadWrite, &in) != kOk) return;
  if (platform_.Exists(destination)) {
    // One that cannot even be opened is passed over without a word.
    const bool opened = platform_.Open(destination, kOpenReadWrite, &probe) == kOk;
    if (opened) (void)platform_.Close(probe);
    (void)platform_.Close(in);
    if (opened) {
      console_.Write("\xFE File already exist '" + destination + "'");
      console_.EndLine();
    }
    return;
  }
  // The copy grows where no mailer can see it and takes its own name only once it is whole.
  std::string temp;
  if (platform_.CreateTemporary(box_path, &temp, &out) != kOk) {
    (void)platform_.Close(in);
    return;
  }
  console_.Write("\xFE Copying '" + platform_.FullPath(source) + "' to '" + box_path + "' ");
  console_.Flush();
  int64_t written = 0;
  const bool copied = CopyData(in, out, &written) && SourceSize(in) == written &&
                      (action == SendAction::kKeep || platform_.Sync(out) == kOk) &&
                      platform_.NameTemporary(out, temp, destination) == kOk;
  const bool closed = platform_.Close(out) == kOk;
  (void)platform_.Close(in);  // read only
  if (!copied || !closed) {
    // What failed to close whole goes again, under whichever name it had by then.
    if (copied) {
      (void)platform_.Erase(destination);
    } else if (!temp.empty()) {
      (void)platform_.Erase(temp);
    }
    console_.Write("- Don't copying.");
    console_.EndLine();
    return;
  }
  if (action == SendAction::kErase) {
    (void)platform_.Erase(source);
  } else if (action == SendAction::kTruncate && platform_.Create(source, &in) == kOk) {
    (void)platform_.Close(in);
  }
  console_.Write("- Ok.");
  console_.EndLine();
}

bool BoxDesk::CopyData(Handle in, Handle out, int64_t* written) {
  for (;;) {
    size_t got = 0, put = 0;
    if (platform_.Read(in, CopyBuf.data(), CopyBufSize, &got) != kOk) got = 0;
    if (got == 0) return true;
    const Result code = platform_.Write(out, CopyBuf.data(), got, &put);
    *written += static_cast<int64_t>(put);
    if (code != kOk || put < got) return false;
  }
}

int64_t BoxDesk::SourceSize(Handle in) {
  int64_t size = -1;
  (void)platform_.FileSize(in, &size);  // unknown stays -1, which no copy matches
  return size;
}

}  // namespace sackkpr
