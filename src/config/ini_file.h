// The configuration file: sections of key=value lines, read once into lines, and rewritten
// through a new copy that replaces the file in one atomic step. The file's directory is locked
// from Init to the end of the object (or to EndLock), so that one run at a time works on it: an
// editor's rename of the file, which gives the name a new file, leaves that lock where it is.
// The first failure is latched; from then on every read gives its default and every rewrite does
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace sackkpr {

// One line of the file, with the section it stands in (a header stands in its own).
struct IniLine {
  std::string text;
  std::string section;
  std::string key;  // everything before the first '='; empty without one

  // The value: everything after the first '=', or the whole line without one.
  std::string value() const;
  // Whether the line has the key in the section, in any letter case of code page 866.
  bool Is(const std::string& section_name, const std::string& key_name) const;
  // Whether the line opens with '[', where a rewrite ends a section's first stretch.
  bool OpensBracket() const { return !text.empty() && text[0] == '['; }
};

// The section of the settings.
inline constexpr char kMainSection[] = "Main";
// The key there that names a file of its own for the registered boxes.
inline constexpr char kRegistryKey[] = "Registry";

// Whether a run rewrites the file (and so locks it), or only reads it.
enum class IniUse { kRewritten, kReadOnly };

class IniFile {
 public:
  explicit IniFile(Platform& platform);
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Locks the file's directory and the file, and reads it; creates it empty when it does not
  // exist. A name that is a symbolic link stands for the file the link leads to. When another
  // process holds the lock, `waiting` is called once before this one waits for it. A name longer
  // than the host takes is refused, and nothing is created. A file that is there but cannot be
  // opened or read to its end is unreadable. A file only read is neither locked nor created, and
  // never rewritten.
  void Init(const std::string& name, const std::function<void()>& waiting = {},
            IniUse use = IniUse::kRewritten);

  // The value of the first line of the key in the section, or the default.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value);
  // The value of the next line of the key after the one read last, or the default at the end;
  // after that, the search begins at the top again.
  std::string ReadNext(const std::string& section, const std::string& key,
                       const std::string& default_value);
  // The number of the first line of the key in the section, from 1; 0 for none.
  size_t LineOf(const std::string& section, const std::string& key) const;
  // The values of every line of the key in the section, empty ones included, in file order.
  std::vector<std::string> ReadAll(const std::string& section, const std::string& key);
  // Replaces every line of the key in the section with one line per value, in one rewrite of
  // the file as it is then: what others changed in it since it was read stays. The new lines go
  // where the first of them went when the old ones are gone: at the end of the section's first
  // stretch, before the next line that begins with '['. The latch.
  Result ReplaceKey(const std::string& section, const std::string& key,
                    const std::vector<std::string>& values);
  // The same with the values that `merge` makes of those the key has in the file then.
  using Merge = std::function<std::vector<std::string>(const std::vector<std::string>& now)>;
  Result ReplaceKey(const std::string& section, const std::string& key, const Merge& merge);
  // Puts these lines in place of the file's, each whole and ended with CR LF; nothing is written
  // when that gives the bytes the file has. Only the file as it was read is ever replaced: one
  // changed or gone meanwhile, up to the rename, latches a failure. The latch.
  Result Rewrite(const std::vector<std::string>& lines);
  // From here on the file is only read: its locks go, for other runs to take, and it is never
  // rewritten.
  void EndLock();

  // How often ReplaceKey reads and merges again when the file changes under a rewrite.
  static constexpr int kMergeTries = 50;
  // How long it waits, when another process has the file open, before it reads it again.
  static constexpr int kWriterPauseMs = 10;

  // The lines as read, or as the last rewrite left them; none after a failure.
  const std::vector<IniLine>& lines() const { return lines_; }
  // The first failure, or kOk.
  Result error() const { return error_; }
  // The name as Init was given it.
  const std::string& Name() const { return name_; }
  // Whether the file was opened but could not be read to its end: what was read of it says
  // nothing about the file, and nothing is to be done on it.
  bool unreadable() const { return unreadable_; }
  // Whether Init made the file, empty, since there was none.
  bool created() const { return created_; }
  // Whether Init refused the name as longer than the host takes.
  bool name_too_long() const { return name_.size() > kPathMax; }

 private:
  Result Open(const std::string& name, const std::function<void()>& waiting);
  Result Lock(const std::string& name, const std::function<void()>& waiting);
  void Load(std::string contents);
  // Rewrite of the bytes; a file found changed right before the rename sets `changed` instead of
  // latching a failure, and `writing` when someone has it open meanwhile.
  Result Replace(const std::string& out, bool* changed, bool* writing);
  // The file's lines with the key's lines replaced by what `merge` makes of them.
  std::string Merged(const std::string& section, const std::string& key, const Merge& merge);
  static std::string Joined(const std::vector<std::string>& lines);
  // Reads the file again when it changed since it was read; false, latched, when it is gone.
  bool Reread();
  std::string FindFrom(const std::string& section, const std::string& key,
                       const std::string& default_value);
  // Keeps the first failure; true while nothing has failed.
  bool Note(Result code);

  Platform& platform_;
  std::string name_;
  IniUse use_ = IniUse::kRewritten;
  std::string path_;      // the file the name leads to, which every operation uses
  File dir_lock_;         // its directory, locked unless it is only read
  File lock_;             // the file while it is read; kept open only when it is only read
  std::string contents_;  // its bytes
  FileStamp read_;        // and its stamp when they were read
  std::vector<IniLine> lines_;
  size_t next_ = 0;  // where ReadNext goes on
  bool at_end_ = false;
  bool unreadable_ = false;
  bool created_ = false;
  Result error_;
};

// The key's value as 16 bits: decimal or $hex within 32 bits; anything else gives the default.
uint16_t ReadInteger(const std::string& section, const std::string& key, uint16_t default_value,
                     IniFile& file);

}  // namespace sackkpr
