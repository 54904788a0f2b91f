#include "boxes/registry.h"

#include <algorithm>
#include <string>
#include <unordered_set>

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
// list takes, which then holds the first ones the file gives. Written by hand, the words may
// stand apart by tabs, as in the lists.
std::vector<std::string> FileEntries(const std::vector<std::string>& values, bool* full) {
  std::vector<std::string> entries;
  std::unordered_set<std::string> seen;
  *full = false;
  for (std::string value : values) {
    if (value.empty()) continue;
    std::replace(value.begin(), value.end(), '\t', ' ');
    if (seen.count(value) != 0) continue;
    if (entries.size() >= StringList::kMaxItems) {
      *full = true;
      continue;
    }
    seen.insert(value);
    entries.push_back(std::move(value));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

bool Registry::Load(IniFile& config, Date today) {
  bool full = false;
  std::vector<std::string> read = FileEntries(config.ReadAll(kBoxesSection, kFileBoxKey), &full);
  for (const std::string& value : read) {
    if (!Add(value, today)) full = true;
  }
  if (full) {
    overflowed_ = true;
    return false;
  }
  loaded_ = std::move(read);
  return true;
}

std::vector<std::string> Registry::MergedWith(const std::vector<std::string>& values) const {
  bool full = false;
  const std::vector<std::string> now = FileEntries(values, &full);
  if (now == loaded_ || full) return Items();
  // Someone changed the entries by hand meanwhile: what this run changed goes into the file as
  // it is now, and the rest of it stays.
  const std::unordered_set<std::string> read(loaded_.begin(), loaded_.end());
  std::unordered_set<std::string> taken;
  std::vector<std::string> merged;
  const auto take = [&](const std::string& entry) {
    if (taken.count(entry) != 0 || merged.size() >= StringList::kMaxItems) return;
    taken.insert(entry);
    merged.push_back(entry);
  };
  for (const std::string& entry : now) {
    if (read.count(entry) == 0 || entries_.count(entry) != 0) take(entry);
  }
  for (const auto& [entry, parsed] : entries_) {
    if (read.count(entry) == 0) take(entry);
  }
  std::sort(merged.begin(), merged.end());
  return merged;
}

bool Registry::Register(const std::string& name, uint8_t lifetime, Date today) {
  const auto same = names_.find(name);
  if (same != names_.end()) {
    const std::vector<std::string> texts = same->second;
    for (const std::string& text : texts) Erase(entries_.find(text));
  }
  return Add(name + " " + std::to_string(lifetime) + " " +
                 std::to_string(static_cast<unsigned>(today.day())) + " " + DateText(today),
             today);
}

bool Registry::Add(const std::string& entry, Date today) {
  const BoxEntry parsed = ParseEntry(entry);
  if (parsed.registered) return Insert(entry);
  return Insert(WithDate(entry, LatestWithDay(parsed.day, today)));
}

bool Registry::Insert(std::string text) {
  if (entries_.count(text) != 0) return true;
  if (entries_.size() >= StringList::kMaxItems) return false;
  BoxEntry parsed = ParseEntry(text);
  std::vector<std::string>& same = names_[parsed.name];
  same.push_back(text);
  entries_.emplace(std::move(text), std::move(parsed));
  order_stale_ = items_stale_ = true;
  return true;
}

void Registry::Erase(Entries::iterator at) {
  const auto same = names_.find(at->second.name);
  std::vector<std::string>& texts = same->second;
  texts.erase(std::find(texts.begin(), texts.end(), at->first));
  if (texts.empty()) names_.erase(same);
  entries_.erase(at);
  order_stale_ = items_stale_ = true;
}

void Registry::Forget(size_t index) {
  if (index < Count()) ForgetAll({index});
}

void Registry::ForgetAll(const std::vector<size_t>& indices) {
  const std::vector<Entries::const_iterator>& order = Order();
  size_t next = 0;  // each entry goes once
  for (const size_t index : indices) {
    if (index < next || index >= order.size()) continue;
    Erase(entries_.erase(order[index], order[index]));
    next = index + 1;
  }
}

const std::vector<Registry::Entries::const_iterator>& Registry::Order() const {
  if (order_stale_) {
    order_.clear();
    order_.reserve(entries_.size());
    for (auto at = entries_.begin(); at != entries_.end(); ++at) order_.push_back(at);
    order_stale_ = false;
  }
  return order_;
}

const std::vector<std::string>& Registry::Items() const {
  if (items_stale_) {
    items_.clear();
    items_.reserve(entries_.size());
    for (const auto& [text, parsed] : entries_) items_.push_back(text);
    items_stale_ = false;
  }
  return items_;
}

std::optional<BoxEntry> Registry::Find(const std::string& name) const {
  const auto same = names_.find(name);
  if (same == names_.end()) return std::nullopt;
  // The first in the order of the entries, as a reader of the file finds it.
  return entries_.find(*std::min_element(same->second.begin(), same->second.end()))->second;
}

Result Registry::Save(IniFile& config) {
  if (overflowed_) return kOk;
  if (!config.error().ok()) return config.error();
  return config.ReplaceKey(kBoxesSection, kFileBoxKey,
                           [this](const std::vector<std::string>& now) { return MergedWith(now); });
}

}  // namespace sackkpr
