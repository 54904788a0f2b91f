#include "boxes/box_desk.h"

#include "config/locate_config.h"
#include "text/path.h"

namespace sackkpr {

namespace {
constexpr uint16_t kDefaultCopyBuffer = 32000;
}  // namespace

BoxDesk::BoxDesk(Platform& platform, Console& console, IniFile& config, Registry& registry)
    : platform_(platform), console_(console), registry_(registry) {
  BoxRoot = config.ReadString(kMainSection, "FileBoxes", "");
  if (!BoxRoot.empty() && !EndsInSeparator(BoxRoot)) BoxRoot += kSeparator;
  CopyBufSize = ReadInteger(kMainSection, "CopyBuffer", kDefaultCopyBuffer, config);
  CopyBuf.resize(CopyBufSize);
  // The first empty value ends the list.
  for (std::string value = config.ReadString(kMainSection, "Address", ""); !value.empty();
       value = config.ReadNext(kMainSection, "Address", "")) {
    if (OwnAddresses.Insert(value) == StringList::InsertResult::kFull) break;
  }
}

}  // namespace sackkpr
