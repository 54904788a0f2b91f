#include "boxes/box_desk.h"

#include "config/locate_config.h"
#include "platform/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {
constexpr uint16_t kDefaultCopyBuffer = 32000;
}  // namespace

BoxDesk::BoxDesk(Platform& platform, Console& console, IniFile& config)
    : platform_(platform), console_(console), config_(config) {
  BoxRoot = config_.ReadString(kMainSection, "FileBoxes", "");
  if (!BoxRoot.empty() && !EndsInSeparator(BoxRoot)) {
    BoxRoot = Cut(BoxRoot + kSeparator, kShortStringMax);
  }
  CopyBufSize = ReadInteger(kMainSection, "CopyBuffer", kDefaultCopyBuffer, config_);
  CopyBuf.resize(CopyBufSize);
  LoadList(kMainSection, "Address", OwnAddresses);
  LoadList(kBoxesSection, kFileBoxKey, RegisteredBoxes);
}

void BoxDesk::LoadList(const std::string& section, const std::string& key, StringList& list) {
  for (std::string value = config_.ReadString(section, key, ""); !value.empty();
       value = config_.ReadNext(section, key, "")) {
    if (list.Insert(value) != StringList::InsertResult::kFull) continue;
    if (&list == &RegisteredBoxes) {
      boxes_overflowed_ = true;
      console_.Write("\xFE Too many '" + key + "' lines: the first " +
                     std::to_string(StringList::kMaxItems) +
                     " are used and the configuration file keeps its own");
      console_.EndLine();
    }
    return;
  }
}

BoxDesk::~BoxDesk() {
  CloseConfig(config_);
  if (boxes_overflowed_) return;
  config_.DeleteKey(kBoxesSection, kFileBoxKey, "**ALL**");
  for (size_t i = 0; i < RegisteredBoxes.Count(); ++i) {
    if (i == 0) {
      config_.WriteString(kBoxesSection, kFileBoxKey, RegisteredBoxes.At(0));
    } else {
      config_.AddString(kBoxesSection, kFileBoxKey, RegisteredBoxes.At(i));
    }
  }
}

}  // namespace sackkpr
