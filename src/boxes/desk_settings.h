// The settings the box operations work with, read once from the configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxes/box_names.h"
#include "config/ini_file.h"
#include "text/string_list.h"

namespace sackkpr {

// A line of [Main] whose key the program does not read: its number, its key, and the key it
// may have meant (one written with blanks around it, or within two letters of it), or "".
struct UnknownKey {
  size_t line = 0;
  std::string key;
  std::string meant;
  bool blanks = false;  // the key meant, with blanks around it
};

struct DeskSettings {
  std::string box_root;  // where the boxes are made; ends in a separator unless empty
  uint16_t copy_buffer_size = 0;
  StringList own_addresses;
  std::vector<std::string> no_addresses;  // Address lines that are no address, for the console
  BoxStyle box_style = BoxStyle::kTMail;
  std::string unknown_style;  // a BoxNames value that names no style, for the console
  std::string domain = "fidonet";
  std::string unknown_domain;  // a Domain value that is no single word, for the console
  std::string outbound;        // a Binkley-style outbound for list mode; empty: TOBESENT.$$$
  int32_t outbound_zone = 0;
  bool outbound_zone_known = false;  // set, or taken from an own address
  std::vector<UnknownKey> unknown_keys;
};

// FileBoxes, CopyBuffer (32000 when missing or no number) and the Address lines that are
// addresses, up to the first empty one; BoxNames (TMail when missing or unknown), Domain, Outbound
// and OutboundZone (the zone of the first own address when missing).
DeskSettings LoadSettings(IniFile& config);

}  // namespace sackkpr
