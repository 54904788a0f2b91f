#include "boxes/registry.h"

#include "text/text.h"

namespace sackkpr {

bool Registry::Load(IniFile& config) {
  for (const std::string& value : config.ReadAll(kBoxesSection, kFileBoxKey)) {
    if (value.empty()) continue;
    if (!Add(value)) {
      overflowed_ = true;
      return false;
    }
  }
  return true;
}

bool Registry::Register(const std::string& name, uint8_t lifetime, int today) {
  for (size_t i = 0; i < entries_.Count();) {
    if (ExtractWord(entries_.At(i), ' ', 1) == name) {
      Forget(i);
    } else {
      ++i;
    }
  }
  changed_ = true;
  return Add(name + " " + IntToStr(lifetime) + " " + WordToStr(static_cast<uint16_t>(today)));
}

bool Registry::Add(const std::string& entry) {
  return entries_.Insert(entry) != StringList::InsertResult::kFull;
}

void Registry::Forget(size_t index) {
  entries_.RemoveAt(index);
  changed_ = true;
}

bool Registry::Expired(uint16_t lifetime, uint16_t registered, uint16_t today) {
  // In a later month today + registered > registered + lifetime comes down to today > lifetime.
  uint16_t day = today;
  if (day < registered) day = static_cast<uint16_t>(day + registered);
  return day > static_cast<uint16_t>(registered + lifetime);
}

Result Registry::Save(IniFile& config) {
  if (overflowed_) return kOk;
  if (!config.error().ok()) return config.error();
  return config.ReplaceKey(kBoxesSection, kFileBoxKey, entries_.Items());
}

}  // namespace sackkpr
