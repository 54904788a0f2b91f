#include "boxes/registry.h"

#include <algorithm>
#include <set>

#include "text/text.h"

namespace sackkpr {

namespace {

using std::chrono::sys_days;

std::string Digits(int value, size_t width) {
  std::string text = std::to_string(value);
  return std::string(width - std::min(width, text.size()), '0') + text;
}

// Only the exact form that DateText writes, and only a date that exists.
std::optional<Date> ParseDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  for (size_t i = 0, part = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++part;
    } else if (text[i] >= '0' && text[i] <= '9') {
      parts[part] = parts[part] * 10 + (text[i] - '0');
    } else {
      return std::nullopt;
    }
  }
  const Date date{std::chrono::year{parts[0]}, std::chrono::month(static_cast<unsigned>(parts[1])),
                  std::chrono::day(static_cast<unsigned>(parts[2]))};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The day of the month `day` in that month, or its last day where it has fewer.
Date DayIn(std::chrono::year_month month, uint16_t day) {
  const unsigned last = static_cast<unsigned>((month / std::chrono::last).day());
  return month / std::chrono::day(std::min<unsigned>(day, last));
}

// The latest date up to `today` with the day of the month `day`; today for day 0.
Date LatestWithDay(uint16_t day, Date today) {
  if (day == 0) return today;
  const std::chrono::year_month month = today.year() / today.month();
  const Date date = DayIn(month, day);
  return date <= today ? date : DayIn(month - std::chrono::months{1}, day);
}

// The entry with its date after the first three words, which stay as they are for readers of
// the older form; missing numbers are written as 0.
std::string WithDate(std::string_view entry, Date date) {
  std::string text = ExtractWord(entry, ' ', 1);
  for (int16_t i = 2; i <= 3; ++i) {
    const std::string word = ExtractWord(entry, ' ', i);
    text.append(" ").append(word.empty() ? "0" : word);
  }
  text.append(" ").append(DateText(date));
  for (int16_t i = 4; i <= WordCount(entry, ' '); ++i) {
    text.append(" ").append(ExtractWord(entry, ' ', i));
  }
  return text;
}

}  // namespace

std::string DateText(Date date) {
  return Digits(static_cast<int>(date.year()), 4) + "-" +
         Digits(static_cast<int>(static_cast<unsigned>(date.month())), 2) + "-" +
         Digits(static_cast<int>(static_cast<unsigned>(date.day())), 2);
}

Date BoxEntry::ExpiresOn() const {
  return Date{sys_days{registered.value_or(Date{})} + std::chrono::days{lifetime + 1}};
}

BoxEntry ParseEntry(std::string_view text) {
  BoxEntry entry;
  entry.name = ExtractWord(text, ' ', 1);
  entry.lifetime = StrToInt(ExtractWord(text, ' ', 2));
  entry.day = StrToInt(ExtractWord(text, ' ', 3));
  entry.registered = ParseDate(ExtractWord(text, ' ', 4));
  return entry;
}

namespace {

// The entries of the file, sorted and without duplicates; `full` when they are more than the
// list takes. Written by hand, the words may stand apart by tabs, as in the lists.
StringList Entries(const std::vector<std::string>& values, bool* full) {
  StringList entries;
  *full = false;
  for (std::string value : values) {
    if (value.empty()) continue;
    std::replace(value.begin(), value.end(), '\t', ' ');
    *full = *full || entries.Insert(value) == StringList::InsertResult::kFull;
  }
  return entries;
}

}  // namespace

bool Registry::Load(IniFile& config, Date today) {
  bool full = false;
  const StringList read = Entries(config.ReadAll(kBoxesSection, kFileBoxKey), &full);
  for (const std::string& value : read.Items()) {
    if (!Add(value, today)) full = true;
  }
  if (full) {
    overflowed_ = true;
    return false;
  }
  loaded_ = read.Items();
  return true;
}

std::vector<std::string> Registry::MergedWith(const std::vector<std::string>& values) const {
  bool full = false;
  const StringList now = Entries(values, &full);
  if (now.Items() == loaded_ || full) return entries_.Items();
  // Someone changed the entries by hand meanwhile: what this run changed goes into the file as
  // it is now, and the rest of it stays.
  const std::set<std::string> read(loaded_.begin(), loaded_.end());
  const std::set<std::string> kept(entries_.Items().begin(), entries_.Items().end());
  StringList merged;
  for (const std::string& entry : now.Items()) {
    if (!read.count(entry) || kept.count(entry)) (void)merged.Insert(entry);
  }
  for (const std::string& entry : entries_.Items()) {
    if (!read.count(entry)) (void)merged.Insert(entry);
  }
  return merged.Items();
}

bool Registry::Register(const std::string& name, uint8_t lifetime, Date today) {
  for (size_t i = 0; i < entries_.Count();) {
    if (ExtractWord(entries_.At(i), ' ', 1) == name) {
      Forget(i);
    } else {
      ++i;
    }
  }
  return Add(name + " " + IntToStr(lifetime) + " " +
                 WordToStr(static_cast<uint16_t>(static_cast<unsigned>(today.day()))) + " " +
                 DateText(today),
             today);
}

bool Registry::Add(const std::string& entry, Date today) {
  const BoxEntry parsed = ParseEntry(entry);
  if (parsed.registered) return entries_.Insert(entry) != StringList::InsertResult::kFull;
  return entries_.Insert(WithDate(entry, LatestWithDay(parsed.day, today))) !=
         StringList::InsertResult::kFull;
}

void Registry::Forget(size_t index) { entries_.RemoveAt(index); }

std::optional<BoxEntry> Registry::Find(const std::string& name) const {
  for (const std::string& text : entries_.Items()) {
    if (ExtractWord(text, ' ', 1) == name) return ParseEntry(text);
  }
  return std::nullopt;
}

Result Registry::Save(IniFile& config) {
  if (overflowed_) return kOk;
  if (!config.error().ok()) return config.error();
  return config.ReplaceKey(kBoxesSection, kFileBoxKey,
                           [this](const std::vector<std::string>& now) { return MergedWith(now); });
}

}  // namespace sackkpr
