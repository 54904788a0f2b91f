// The configuration file: sections of key=value lines, read from the top down, and rewritten
// through a new copy that replaces the file in one atomic step. The file is locked from Init to
// the end of the object, so that one run at a time works on it. The first failure is latched;
// from then on every read gives its default and every rewrite does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/text_file.h"
#include "platform/platform.h"

namespace sackkpr {

class IniFile {
 public:
  explicit IniFile(Platform& platform);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Locks the file and opens it for reading; creates it empty when it does not exist. A name
  // that is a symbolic link stands for the file the link leads to. When another process holds
  // the lock, `waiting` is called once before this one waits for it. A name longer than the
  // host takes is refused, and nothing is created.
  void Init(const std::string& name, const std::function<void()>& waiting = {});
  // Closes the file; the object stays usable, reopens it by name and keeps the lock.
  void Done();

  void ParseSection();
  void ParseKey();
  std::string GetValue();
  bool NextLine();
  bool Matches(const std::string& section, const std::string& key);
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value);
  std::string ReadNext(const std::string& section, const std::string& key,
                       const std::string& default_value);
  // The values of every line of the key in the section, empty ones included, in file order.
  std::vector<std::string> ReadAll(const std::string& section, const std::string& key);
  // The three rewriting operations of the format, one rewrite each; the write-back of the
  // registered boxes uses ReplaceKey instead, which does their work in one.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void DeleteKey(const std::string& section, const std::string& key, const std::string& value);
  void AddString(const std::string& section, const std::string& key, const std::string& value);
  // Replaces every line of the key in the section with one line per value, in one rewrite. For a
  // named section and a key without '=' this gives what DeleteKey with "**ALL**", then
  // WriteString with the first value and AddString with each further one give. Returns the
  // latch.
  Result ReplaceKey(const std::string& section, const std::string& key,
                    const std::vector<std::string>& values);
  // Latches the first failure since the last check; true while nothing has failed.
  bool CheckIO();
  void Rewind();

  // The first failure, as a result.
  Result Latched() const { return static_cast<Result>(ErrorLatch); }
  // The name as Init was given it.
  const std::string& Name() const { return name_; }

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
  void Note(Result code);
  void CloseFile();
  void Unlock();

  Platform& platform_;
  std::string name_;
  std::string path_;  // the file the name leads to, which every operation uses
  TextReader reader_;
  Handle lock_ = kNoHandle;
  Result pending_ = kOk;
};

}  // namespace sackkpr
