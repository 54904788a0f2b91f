// The registered boxes: a name, a lifetime in days and the day of the month of registration
// each, kept in the configuration file as the "File Box" lines of "SackHold keeper".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "text/string_list.h"

namespace sackkpr {

inline constexpr char kBoxesSection[] = "SackHold keeper";
inline constexpr char kFileBoxKey[] = "File Box";

class Registry {
 public:
  // Loads every non-empty entry. False when the file holds more than the list takes; Save then
  // leaves the file's entries as they are, since writing the list back would drop the rest.
  bool Load(IniFile& config);
  // Records the box for `lifetime` days from the day `today`, in place of any earlier entry of
  // that name; false when the list is full.
  bool Register(const std::string& name, uint8_t lifetime, int today);
  // Whether an entry registered on the day `registered` for `lifetime` days has expired on the
  // day `today`. Only the day of the month is kept, so a day before the registration day
  // belongs to a later month.
  static bool Expired(uint16_t lifetime, uint16_t registered, uint16_t today);
  // Writes the entries back, sorted and without duplicates, in one rewrite of the file. A file
  // that could not be opened gives its failure, and so does a write-back that failed.
  Result Save(IniFile& config);

  // Adds an entry as it stands in the file; false when the list is full.
  bool Add(const std::string& entry);
  void Forget(size_t index);
  size_t Count() const { return entries_.Count(); }
  const std::string& At(size_t index) const { return entries_.At(index); }
  const std::vector<std::string>& Items() const { return entries_.Items(); }
  // Whether this run registered or forgot a box.
  bool changed() const { return changed_; }

 private:
  StringList entries_;
  bool overflowed_ = false;
  bool changed_ = false;
};

}  // namespace sackkpr
