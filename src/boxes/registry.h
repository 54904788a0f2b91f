// The registered boxes, kept as the "File Box" lines of "SackHold keeper" in the configuration
// file or in a registry file of their own: "024SS01K.00 7 24 2026-12-24", the box, its lifetime
// in days, the day of the month and the date of registration. The first three words are the
// older form, without the date.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/ini_file.h"
#include "text/string_list.h"

namespace sackkpr {

inline constexpr char kBoxesSection[] = "SackHold keeper";
inline constexpr char kFileBoxKey[] = "File Box";

using Date = std::chrono::year_month_day;

// "2026-12-24".
std::string DateText(Date date);

// One entry, read word by word; a missing or non-numeric number is 0.
struct BoxEntry {
  std::string name;
  uint16_t lifetime = 0;
  uint16_t day = 0;
  std::optional<Date> registered;  // none in the older form

  // The box lives through the day `registered + lifetime` and has expired from the day after it.
  Date ExpiresOn() const;
  bool Expired(Date today) const { return registered && today >= ExpiresOn(); }
};
BoxEntry ParseEntry(std::string_view text);

class Registry {
 public:
  Registry() = default;
  // The index holds positions in the entries.
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Loads every non-empty entry, dated as Add does. False when the file holds more than the list
  // takes; Save then leaves the file's entries as they are, since writing the list back would
  // drop the rest.
  bool Load(IniFile& config, Date today);
  // Records the box for `lifetime` days from `today`, in place of any earlier entry of that name;
  // false when the list is full.
  bool Register(const std::string& name, uint8_t lifetime, Date today);
  // Writes the entries back, sorted and without duplicates, in one rewrite of the file. A file
  // that could not be opened gives its failure, and so does a write-back that failed.
  Result Save(IniFile& config);

  // Adds an entry as it stands in the file. One without a date gets the latest date up to
  // `today` that has its day of the month, which counts as a change. False when the list is full.
  bool Add(const std::string& entry, Date today);
  void Forget(size_t index);
  // Forgets the entries at the ascending `indices` at once.
  void ForgetAll(const std::vector<size_t>& indices);
  size_t Count() const { return entries_.size(); }
  const std::string& At(size_t index) const { return Order()[index]->first; }
  BoxEntry Entry(size_t index) const { return Order()[index]->second; }
  // The entry of the box, if it is registered.
  std::optional<BoxEntry> Find(const std::string& name) const;
  const std::vector<std::string>& Items() const;
  // Whether the entries differ from those the file held: a box registered anew on the day of
  // its registration for the same lifetime, or entries only in another order, change nothing;
  // an older entry given its date does.
  bool changed() const { return Items() != loaded_; }

 private:
  // By their text, in byte order, each read once.
  using Entries = std::map<std::string, BoxEntry>;

  // The entries to write into a file whose entries are `values` now.
  std::vector<std::string> MergedWith(const std::vector<std::string>& values) const;
  // Adds the text unless it is there already; false when the list is full.
  bool Insert(std::string text);
  void Erase(Entries::iterator at);
  // The entries by position, made again after a change.
  const std::vector<Entries::const_iterator>& Order() const;

  Entries entries_;
  // The texts of the entries of each box name.
  std::unordered_map<std::string, std::vector<std::string>> names_;
  mutable std::vector<Entries::const_iterator> order_;
  mutable std::vector<std::string> items_;
  mutable bool order_stale_ = false, items_stale_ = false;
  std::vector<std::string> loaded_;  // as the file held them, sorted and without duplicates
  bool overflowed_ = false;
};

}  // namespace sackkpr
