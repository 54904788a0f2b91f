// The settings the box operations work with, read once from the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "config/ini_file.h"
#include "text/string_list.h"

namespace sackkpr {

inline constexpr char kMainSection[] = "Main";

struct DeskSettings {
  std::string box_root;  // where the boxes are made; ends in a separator unless empty
  uint16_t copy_buffer_size = 0;
  StringList own_addresses;
};

// FileBoxes, CopyBuffer (32000 when missing or no number) and the Address lines, up to the first
// empty one.
DeskSettings LoadSettings(IniFile& config);

}  // namespace sackkpr
