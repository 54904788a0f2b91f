#include "config/ini_file.h"

#include "config/split_path.h"
#include "text/text.h"

namespace sackkpr {

IniFile::IniFile(Platform& platform) : platform_(platform), reader_(platform) {}

IniFile::~IniFile() { CloseFile(); }

void IniFile::Note(int code) {
  if (pending_ == kOk) pending_ = code;
}

void IniFile::CloseFile() {
  if (reader_.IsOpen()) Note(reader_.Close());
  if (created_ != kNoHandle) {
    Note(platform_.Close(created_));
    created_ = kNoHandle;
  }
}

void IniFile::Init(const std::string& name) {
  CloseFile();
  ErrorLatch = 0;
  CurSection.clear();
  CurKey.clear();
  CurLine.clear();
  EndReached = false;
  pending_ = kOk;
  name_ = Cut(name, kNameMax);
  Handle handle;
  int code = platform_.Open(name_, kOpenRead, &handle);
  if (code == kOk) {
    reader_.Attach(handle);
  } else if (code == kFileNotFound) {
    code = platform_.Create(name_, &handle);
    if (code == kOk) created_ = handle;
  }
  Note(code);
  CheckIO();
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
  const int code = platform_.Open(name_, kOpenRead, &handle);
  if (code == kOk) reader_.Attach(handle);
  Note(code);
  CheckIO();
  EndReached = false;
}

bool IniFile::CheckIO() {
  const int code = pending_;
  pending_ = kOk;
  if (ErrorLatch != 0) return true;
  ErrorLatch = static_cast<int16_t>(code);
  return ErrorLatch != 0;
}

void IniFile::ClearError() { ErrorLatch = 0; }

void IniFile::SetError(int16_t code) { ErrorLatch = code; }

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
  return !CheckIO();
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

std::string IniFile::TempName(const std::string& name) {
  PathParts parts;
  parts.Path = Cut(name, PathParts::kPathMax);
  SplitPath(parts);
  std::string temp = parts.Dir + parts.Name + ".swp";
  // A configuration file named like its own temporary file would be overwritten by it.
  if (temp == name) temp = parts.Dir + parts.Name + ".$$$";
  return temp;
}

// The frame that every rewriting operation shares: the temporary file beside the configuration
// file, the scan from a fresh Rewind, and the atomic replacement at the end. A temporary file
// that holds only part of the new contents is removed; one that holds all of them is kept when
// the replacement fails, so that nothing of the new contents is lost.
class IniFile::Rewrite {
 public:
  explicit Rewrite(IniFile& file) : file_(file), out_(file.platform_) {}

  // Creates the temporary file and rewinds the configuration file; false when nothing may go on.
  bool Begin() {
    if (file_.ErrorLatch != 0) return false;
    temp_ = TempName(file_.name_);
    Platform& platform = file_.platform_;
    // Whatever lies under the temporary name is stale, a link included: never write through it.
    platform.Erase(temp_);
    Handle handle;
    file_.Note(platform.CreateNew(temp_, &handle));
    if (file_.CheckIO()) return false;
    out_.Attach(handle);
    platform.CopyPermissions(file_.name_, handle);
    file_.Rewind();
    if (file_.ErrorLatch != 0) {
      Discard();
      return false;
    }
    return true;
  }

  // Writes one line; false once a write has failed, which stops the scan.
  bool Write(std::string_view line) {
    out_.WriteLine(line.substr(0, kTextLineMax));
    return out_.error() == kOk;
  }

  // The lines after the scan stopped, unparsed.
  void CopyRest() {
    std::string line;
    while (out_.error() == kOk && file_.reader_.IsOpen() && !file_.reader_.AtEnd()) {
      file_.Note(file_.reader_.ReadLine(&line));
      Write(line);
    }
  }

  void Finish() {
    // A read failure ends a scan as if the file ended there; it must not cost the file its tail.
    file_.Note(file_.reader_.error());
    file_.CloseFile();
    file_.Note(out_.Close());
    if (file_.CheckIO()) {
      Discard();
      return;
    }
    file_.Note(file_.platform_.Replace(temp_, file_.name_));
    if (file_.CheckIO()) return;
    file_.Rewind();
  }

 private:
  void Discard() {
    out_.Close();
    file_.platform_.Erase(temp_);
  }

  IniFile& file_;
  TextWriter out_;
  std::string temp_;
};

void IniFile::WriteString(const std::string& section, const std::string& key,
                          const std::string& value) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return;
  const std::string line = Cut(key + "=" + value, kTextLineMax);
  bool written = false, in_section = false;
  while (!written && NextLine()) {
    if (Matches(section, key)) {
      written = true;
      if (!rewrite.Write(line)) break;
    } else if (in_section && !CurLine.empty() && CurLine[0] == '[') {
      written = true;
      if (!rewrite.Write(line) || !rewrite.Write(CurLine)) break;
    } else {
      if (!in_section && SameUpperCase866(section, CurSection)) in_section = true;
      if (!rewrite.Write(CurLine)) break;
    }
  }
  if (in_section && !written) {
    rewrite.Write(line);
    written = true;
  }
  rewrite.CopyRest();
  if (!written) {
    rewrite.Write(Cut("[" + section + "]", kTextLineMax));
    rewrite.Write(line);
  }
  rewrite.Finish();
}

void IniFile::AddString(const std::string& section, const std::string& key,
                        const std::string& value) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return;
  const std::string line = Cut(key + "=" + value, kTextLineMax);
  bool pending = false;
  while (NextLine()) {
    if (Matches(section, key)) {
      if (!rewrite.Write(CurLine)) break;
      pending = true;
    } else {
      if (pending && !rewrite.Write(line)) break;
      pending = false;
      if (!rewrite.Write(CurLine)) break;
    }
  }
  if (pending) rewrite.Write(line);
  rewrite.CopyRest();
  rewrite.Finish();
}

void IniFile::DeleteKey(const std::string& section, const std::string& key,
                        const std::string& value) {
  Rewrite rewrite(*this);
  if (!rewrite.Begin()) return;
  const bool everything = SameUpperCase866(value, "**ALL**");
  while (NextLine()) {
    if (Matches(section, key) && (everything || GetValue() == value)) continue;
    if (!rewrite.Write(CurLine)) break;
  }
  rewrite.CopyRest();
  rewrite.Finish();
}

}  // namespace sackkpr
