#include "boxes/box_desk.h"

namespace sackkpr {

BoxDesk::BoxDesk(Platform& platform, Console& console, IniFile& config)
    : platform_(platform), console_(console), config_(config) {}

BoxDesk::~BoxDesk() = default;

bool BoxDesk::MakeBox(const std::string&, bool) { return false; }

void BoxDesk::SendFiles(const std::string&, const std::string&) {}

void BoxDesk::RunList(const std::string&) {}

void BoxDesk::ExpireBoxes() {}

}  // namespace sackkpr
