#include "config/ini_file.h"

#include <cerrno>

#include "io/read_file.h"
#include "io/rewrite_file.h"
#include "io/text_file.h"
#include "text/text.h"

namespace sackkpr {

std::string IniLine::value() const {
  const size_t eq = text.find('=');
  return eq == std::string::npos ? text : text.substr(eq + 1);
}

bool IniLine::Is(const std::string& section_name, const std::string& key_name) const {
  return SameUpperCase866(section_name, section) && SameUpperCase866(key_name, key);
}

IniFile::IniFile(Platform& platform) : platform_(platform) {}

bool IniFile::Note(Result code) {
  if (error_.ok() && !code.ok()) {
    error_ = code;
    lines_.clear();
  }
  return error_.ok();
}

void IniFile::Init(const std::string& name, const std::function<void()>& waiting, IniUse use) {
  name_ = name;
  use_ = use;
  path_.clear();
  dir_lock_ = File();
  lock_ = File();
  error_ = kOk;
  unreadable_ = false;
  created_ = false;
  Load({});
  // Cut, it would name another file.
  if (name_too_long()) {
    (void)Note(kNotFound);
    return;
  }
  std::string contents;
  const Result opened = Open(name, waiting);
  // Something stands there that might say otherwise than the defaults: it is not taken for a
  // file without those lines, and neither is a directory or anything else that is no file.
  unreadable_ = !opened.ok() && opened != kNotFound && platform_.Exists(name);
  // Stamped before it is read: a write in between shows as a change at the write-back.
  if (!Note(opened) || !Note(platform_.Stamp(lock_.handle(), &read_))) return;
  const Result read = ReadRest(platform_, lock_.handle(), &contents);
  unreadable_ = !read.ok();
  if (Note(read)) Load(std::move(contents));
  // The lock is on the directory: held open, the file would keep a write-back's check from
  // telling whether someone else has it open.
  if (use_ == IniUse::kRewritten) lock_ = File();
}

bool IniFile::Reread() {
  FileStamp now;
  if (!Note(platform_.StampOf(path_, &now))) return false;  // one that is gone stays gone
  if (now.Same(read_)) return true;
  File file;
  std::string contents;
  if (Note(platform_.Open(path_, Access::kRead, &file)) &&
      Note(platform_.Stamp(file.handle(), &now)) &&
      Note(ReadRest(platform_, file.handle(), &contents))) {
    read_ = now;
    Load(std::move(contents));
  }
  return error_.ok();
}

Result IniFile::Open(const std::string& name, const std::function<void()>& waiting) {
  if (use_ == IniUse::kRewritten) return Lock(name, waiting);
  path_ = name;
  return platform_.Open(name, Access::kRead, &lock_);
}

Result IniFile::Lock(const std::string& name, const std::function<void()>& waiting) {
  bool said = false;
  const auto lock = [&](auto&& take) {
    Result code = take(false);
    if (code == kLockBusy) {
      if (waiting && !said) waiting();
      said = true;
      code = take(true);
    }
    return code;
  };
  Result code =
      lock([&](bool wait) { return platform_.LockDirOf(name, wait, &dir_lock_, &path_); });
  // A directory that may not be read cannot be locked, nor written: the run goes on without.
  if (code == kAccessDenied && code.error() == EACCES) code = kOk;
  if (!code.ok()) return code;
  // The file itself is not locked: whoever else holds a lock on it does not keep this run out.
  code = platform_.Open(path_, Access::kRead, &lock_);
  if (code == kNotFound) {
    code = platform_.OpenAppend(path_, &lock_);
    created_ = code.ok();
  }
  return code;
}

void IniFile::EndLock() {
  use_ = IniUse::kReadOnly;
  dir_lock_ = File();
  lock_ = File();
}

void IniFile::Load(std::string contents) {
  lines_.clear();
  TextReader reader(platform_);
  reader.AttachText(contents);
  std::string section, text;
  while (!reader.AtEnd()) {
    (void)reader.ReadLine(&text, SIZE_MAX);  // whole; text in memory reads without fail
    // The byte order mark that some editors put first is no part of the first line's words.
    std::string_view seen = text;
    if (lines_.empty() && seen.substr(0, 3) == "\xEF\xBB\xBF") seen.remove_prefix(3);
    // A header is a '[' first and a ']' further on, with a name between them.
    const size_t close = seen.find(']');
    if (!seen.empty() && seen[0] == '[' && close != std::string::npos && close >= 2) {
      section = seen.substr(1, close - 1);
    }
    const size_t eq = seen.find('=');
    lines_.push_back(
        {text, section, std::string(eq == std::string::npos ? "" : seen.substr(0, eq))});
  }
  contents_ = std::move(contents);
  next_ = 0;
  at_end_ = false;
}

std::string IniFile::FindFrom(const std::string& section, const std::string& key,
                              const std::string& default_value) {
  if (!error_.ok()) return default_value;
  if (at_end_) next_ = 0;
  at_end_ = false;
  while (next_ < lines_.size()) {
    const IniLine& line = lines_[next_++];
    if (line.Is(section, key)) return line.value();
  }
  at_end_ = true;
  return default_value;
}

std::string IniFile::ReadNext(const std::string& section, const std::string& key,
                              const std::string& default_value) {
  return FindFrom(section, key, default_value);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) {
  next_ = 0;
  at_end_ = false;
  return FindFrom(section, key, default_value);
}

size_t IniFile::LineOf(const std::string& section, const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].Is(section, key)) return i + 1;
  }
  return 0;
}

std::vector<std::string> IniFile::ReadAll(const std::string& section, const std::string& key) {
  std::vector<std::string> values;
  for (const IniLine& line : lines_) {
    if (line.Is(section, key)) values.push_back(line.value());
  }
  next_ = lines_.size();
  at_end_ = true;
  return values;
}

Result IniFile::ReplaceKey(const std::string& section, const std::string& key,
                           const std::vector<std::string>& values) {
  return ReplaceKey(section, key, [&](const std::vector<std::string>&) { return values; });
}

Result IniFile::ReplaceKey(const std::string& section, const std::string& key, const Merge& merge) {
  // Someone who edited the file meanwhile, lock or no lock, keeps the edit: the key's lines are
  // replaced in the file as it is now, and once more in the file as it is then when it changes
  // before the new one takes its name.
  for (int attempt = 0; attempt < kMergeTries; ++attempt) {
    if (!error_.ok() || !Reread()) return error_;
    bool changed = false, writing = false;
    const Result replaced = Replace(Merged(section, key, merge), &changed, &writing);
    if (!changed) return replaced;
    if (writing) platform_.Sleep(kWriterPauseMs);
  }
  (void)Note({kFailed, EAGAIN});
  return error_;
}

std::string IniFile::Merged(const std::string& section, const std::string& key,
                            const Merge& merge) {
  const std::vector<std::string> values = merge(ReadAll(section, key));
  std::vector<std::string> out;
  bool written = values.empty(), in_section = false;
  const auto write_values = [&] {
    for (const std::string& value : values) out.push_back(key + "=" + value);
    written = true;
  };
  for (const IniLine& line : lines_) {
    if (line.Is(section, key)) continue;
    if (!written && in_section && line.OpensBracket()) {
      write_values();
    } else if (!in_section && SameUpperCase866(section, line.section)) {
      in_section = true;
    }
    out.push_back(line.text);
  }
  if (!written) {
    if (!in_section) out.push_back("[" + section + "]");
    write_values();
  }
  return Joined(out);
}

std::string IniFile::Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

Result IniFile::Rewrite(const std::vector<std::string>& lines) {
  bool changed = false, writing = false;
  const Result replaced = Replace(Joined(lines), &changed, &writing);
  if (!changed) return replaced;
  (void)Note({kFailed, EAGAIN});
  return error_;
}

Result IniFile::Replace(const std::string& out, bool* changed, bool* writing) {
  if (!error_.ok()) return error_;
  if (use_ == IniUse::kReadOnly) return kAccessDenied;
  if (out == contents_) return kOk;
  // Someone who changed the file, lock or no lock, must not lose the change to an older copy:
  // the name must hold the file as it was read up to the moment the new one takes it.
  const auto unchanged = [&] {
    File now_file;
    FileStamp now;
    const Result looked = platform_.Open(path_, Access::kRead, &now_file, &now);
    if (!looked.ok()) return looked;
    // A writer that has it open may be between cutting it and writing it anew (as `>` in a
    // shell, and editors that save in place, do): what was read may be a piece of it. The lease
    // is granted only while nobody else has the file open.
    const Result lease = platform_.HoldOff(now_file.handle(), HoldOp::kLease);
    if (lease.ok()) (void)platform_.HoldOff(now_file.handle(), HoldOp::kEndLease);
    *writing = lease == kLockBusy;
    *changed = *writing || !now.Same(read_);
    return *changed ? Result(kFailed, EAGAIN) : Result();
  };
  Rewritten rewritten = RewriteFile(platform_, path_, out, false, unchanged);
  if (*changed) return kOk;
  if (!Note(rewritten.result) || !Note(platform_.Stamp(rewritten.file.handle(), &read_))) {
    return error_;
  }
  // Kept open, the file would keep the next check's lease from being granted.
  rewritten.file = File();
  Load(std::string(out));
  return kOk;
}

uint16_t ReadInteger(const std::string& section, const std::string& key, uint16_t default_value,
                     IniFile& file) {
  int32_t value = 0;
  if (!ParseNumber32(file.ReadString(section, key, ""), &value)) return default_value;
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

}  // namespace sackkpr
