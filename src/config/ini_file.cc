#include "config/ini_file.h"

#include "config/rewrite_file.h"
#include "text/text.h"

namespace sackkpr {

IniFile::IniFile(Platform& platform) : platform_(platform), reader_(platform) {}

IniFile::~IniFile() {
  CloseFile();
  Unlock();
}

void IniFile::Note(Result code) {
  if (pending_ == kOk) pending_ = code;
}

void IniFile::CloseFile() {
  if (reader_.IsOpen()) Note(reader_.Close());
}

void IniFile::Unlock() {
  if (lock_ != kNoHandle) (void)platform_.Close(lock_);
  lock_ = kNoHandle;
}

void IniFile::Init(const std::string& name, const std::function<void()>& waiting) {
  CloseFile();
  Unlock();
  ErrorLatch = 0;
  CurSection.clear();
  CurKey.clear();
  CurLine.clear();
  EndReached = false;
  pending_ = kOk;
  name_ = name;
  path_.clear();
  Result code =
      name.size() > kPathMax ? kPathNotFound : platform_.OpenLocked(name, false, &lock_, &path_);
  if (code == kLockBusy) {
    if (waiting) waiting();
    code = platform_.OpenLocked(name, true, &lock_, &path_);
  }
  Handle handle;
  if (code == kOk) code = platform_.Open(path_, kOpenRead, &handle);
  if (code == kOk) reader_.Attach(handle);
  Note(code);
  (void)CheckIO();  // the latch keeps it
}

void IniFile::Done() {
  CloseFile();
  pending_ = kOk;  // a close failure matters to nobody now
}

void IniFile::Rewind() {
  CurSection.clear();
  CurKey.clear();
  CurLine.clear();
  CloseFile();
  Handle handle;
  const Result code = platform_.Open(path_, kOpenRead, &handle);
  if (code == kOk) reader_.Attach(handle);
  Note(code);
  (void)CheckIO();  // the latch keeps it
  EndReached = false;
}

bool IniFile::CheckIO() {
  const Result code = pending_;
  pending_ = kOk;
  if (ErrorLatch == 0) ErrorLatch = Code(code);
  return ErrorLatch == 0;
}

void IniFile::ParseSection() {
  if (ErrorLatch != 0 || CurLine.empty() || CurLine[0] != '[') return;
  const size_t close = CurLine.find(']');
  if (close != std::string::npos && close >= 2) CurSection.assign(CurLine, 1, close - 1);
}

void IniFile::ParseKey() {
  CurKey.clear();
  if (ErrorLatch != 0) return;
  const size_t eq = CurLine.find('=');
  if (eq != std::string::npos) CurKey.assign(CurLine, 0, eq);
}

void IniFile::SplitLine() {
  ParseSection();
  ParseKey();
}

std::string IniFile::GetValue() {
  if (ErrorLatch != 0) return {};
  const size_t eq = CurLine.find('=');
  return eq == std::string::npos ? CurLine : CurLine.substr(eq + 1);
}

bool IniFile::NextLine() {
  if (ErrorLatch != 0) return false;
  if (EndReached) Rewind();
  // A file that is not open for reading, or whose end test fails, is at its end.
  if (!reader_.IsOpen() || reader_.AtEnd()) {
    EndReached = true;
    return false;
  }
  Note(reader_.ReadLine(&CurLine));
  SplitLine();
  return CheckIO();
}

bool IniFile::Matches(const std::string& section, const std::string& key) {
  return SameUpperCase866(section, CurSection) && SameUpperCase866(key, CurKey);
}

std::string IniFile::FindValue(const std::string& section, const std::string& key,
                               const std::string& default_value) {
  if (ErrorLatch != 0) return default_value;
  while (NextLine()) {
    if (Matches(section, key)) return GetValue();
  }
  return default_value;
}

std::string IniFile::ReadNext(const std::string& section, const std::string& key,
                              const std::string& default_value) {
  return FindValue(section, key, default_value);
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) {
  Rewind();
  return FindValue(section, key, default_value);
}

std::vector<std::string> IniFile::ReadAll(const std::string& section, const std::string& key) {
  std::vector<std::string> values;
  if (ErrorLatch != 0) return values;
  Rewind();
  while (NextLine()) {
    if (Matches(section, key)) values.push_back(GetValue());
  }
  return values;
}

// The frame that every rewriting operation shares: the new contents are built in memory from a
// fresh Rewind, and replace the file in one atomic step only when they differ from it.
class IniFile::Rewrite {
 public:
  explicit Rewrite(IniFile& file) : file_(file) {}

  // Rewinds the configuration file; false when nothing may go on.
  bool Begin() {
    if (file_.ErrorLatch != 0) return false;
    file_.Rewind();
    return file_.ErrorLatch == 0;
  }

  void Write(std::string_view line) {
    out_.append(line.substr(0, kTextLineMax));
    out_.append("\r\n");
  }

  // The lines after the scan stopped, unparsed.
  void CopyRest() {
    std::string line;
    while (file_.reader_.IsOpen() && !file_.reader_.AtEnd()) {
      file_.Note(file_.reader_.ReadLine(&line));
      Write(line);
    }
  }

  // Puts the new contents in place; the latch.
  Result Finish() {
    // A read failure ends a scan as if the file ended there; it must not cost the file its tail.
    file_.Note(file_.reader_.error());
    file_.CloseFile();
    if (!file_.CheckIO()) return file_.Latched();
    Platform& platform = file_.platform_;
    std::string old;
    file_.Note(ReadWholeFile(platform, file_.path_, &old));
    if (!file_.CheckIO()) return file_.Latched();
    if (old == out_) {
      file_.Rewind();
      return file_.Latched();
    }
    file_.Note(RewriteFile(platform, file_.path_, out_, &file_.lock_));
    if (file_.CheckIO()) file_.Rewind();
    return file_.Latched();
  }

 private:
  IniFile& file_;
  std::string out_;
};

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return;
  const std::string line = key + "=" + value;
  bool written = false, in_section = false;
  while (!written && NextLine()) {
    if (Matches(section, key)) {
      written = true;
      rewrite.Write(line);
    } else if (in_section && !CurLine.empty() && CurLine[0] == '[') {
      written = true;
      rewrite.Write(line);
      rewrite.Write(CurLine);
    } else {
      if (!in_section && SameUpperCase866(section, CurSection)) in_section = true;
      rewrite.Write(CurLine);
    }
  }
  if (in_section && !written) {
    rewrite.Write(line);
    written = true;
  }
  rewrite.CopyRest();
  if (!written) {
    rewrite.Write("[" + section + "]");
    rewrite.Write(line);
  }
  (void)rewrite.Finish();  // the latch keeps a failure
}

void IniFile::AddString(const std::string& section, const std::string& key,
                        const std::string& value) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return;
  const std::string line = key + "=" + value;
  bool pending = false;
  while (NextLine()) {
    if (Matches(section, key)) {
      rewrite.Write(CurLine);
      pending = true;
    } else {
      if (pending) rewrite.Write(line);
      pending = false;
      rewrite.Write(CurLine);
    }
  }
  if (pending) rewrite.Write(line);
  rewrite.CopyRest();
  (void)rewrite.Finish();  // the latch keeps a failure
}

void IniFile::DeleteKey(const std::string& section, const std::string& key,
                        const std::string& value) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return;
  const bool everything = SameUpperCase866(value, "**ALL**");
  while (NextLine()) {
    if (Matches(section, key) && (everything || GetValue() == value)) continue;
    rewrite.Write(CurLine);
  }
  rewrite.CopyRest();
  (void)rewrite.Finish();  // the latch keeps a failure
}

Result IniFile::ReplaceKey(const std::string& section, const std::string& key,
                           const std::vector<std::string>& values) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return Latched();
  // The old lines go wherever they stand; the new ones go where WriteString would put the first
  // of them once the old ones are gone: at the end of the section's first stretch, before the
  // next line that begins with '['.
  bool written = values.empty(), in_section = false;
  const auto write_values = [&] {
    for (const std::string& value : values) rewrite.Write(key + "=" + value);
    written = true;
  };
  while (NextLine()) {
    if (Matches(section, key)) continue;
    if (!written && in_section && !CurLine.empty() && CurLine[0] == '[') {
      write_values();
    } else if (!in_section && SameUpperCase866(section, CurSection)) {
      in_section = true;
    }
    rewrite.Write(CurLine);
  }
  if (!written) {
    if (!in_section) rewrite.Write("[" + section + "]");
    write_values();
  }
  return rewrite.Finish();
}

}  // namespace sackkpr
