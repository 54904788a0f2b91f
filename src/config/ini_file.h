// The configuration file: sections of key=value lines, read from the top down, and rewritten
// through a temporary copy that replaces the file in one atomic step. The first failure is
// latched; from then on every read gives its default and every rewrite does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "platform/text_file.h"

namespace sackkpr {

class IniFile {
 public:
  static constexpr size_t kNameMax = 255;

  explicit IniFile(Platform& platform);
  virtual ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Opens the file for reading; creates it empty when it does not exist.
  void Init(const std::string& name);
  // Closes the file; the object stays usable and reopens it by name.
  virtual void Done();

  virtual void ParseSection();
  virtual void ParseKey();
  virtual std::string GetValue();
  virtual bool NextLine();
  virtual bool Matches(const std::string& section, const std::string& key);
  virtual std::string ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value);
  virtual std::string ReadNext(const std::string& section, const std::string& key,
                               const std::string& default_value);
  virtual void WriteString(const std::string& section, const std::string& key,
                           const std::string& value);
  virtual void DeleteKey(const std::string& section, const std::string& key,
                         const std::string& value);
  virtual void AddString(const std::string& section, const std::string& key,
                         const std::string& value);
  virtual void ClearError();
  virtual void SetError(int16_t code);
  virtual bool CheckIO();
  virtual void Rewind();

  // The temporary file's name for a configuration file name.
  static std::string TempName(const std::string& name);

  int16_t ErrorLatch = 0;
  std::string CurSection;
  std::string CurKey;
  std::string CurLine;
  bool EndReached = false;

 private:
  class Rewrite;

  void SplitLine();
  std::string FindValue(const std::string& section, const std::string& key,
                        const std::string& default_value);
  // Remembers the first failure since the last CheckIO.
  void Note(int code);
  void CloseFile();

  Platform& platform_;
  std::string name_;
  TextReader reader_;
  Handle created_ = kNoHandle;  // the file Init created, open for writing
  int pending_ = kOk;
};

}  // namespace sackkpr
