#include "boxes/desk_settings.h"

#include "config/locate_config.h"
#include "text/path.h"

namespace sackkpr {

namespace {
constexpr uint16_t kDefaultCopyBuffer = 32000;
}  // namespace

DeskSettings LoadSettings(IniFile& config) {
  DeskSettings settings;
  settings.box_root = config.ReadString(kMainSection, "FileBoxes", "");
  if (!settings.box_root.empty() && !EndsInSeparator(settings.box_root)) {
    settings.box_root += kSeparator;
  }
  settings.copy_buffer_size = ReadInteger(kMainSection, "CopyBuffer", kDefaultCopyBuffer, config);
  for (std::string value = config.ReadString(kMainSection, "Address", ""); !value.empty();
       value = config.ReadNext(kMainSection, "Address", "")) {
    if (settings.own_addresses.Insert(value) == StringList::InsertResult::kFull) break;
  }
  return settings;
}

}  // namespace sackkpr
