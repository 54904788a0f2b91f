// The settings the box operations work with, read once from the configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boxes/box_names.h"
#include "boxes/networks.h"
#include "config/ini_file.h"
#include "platform/platform.h"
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

// A setting in force, its value, and where it comes from: a line of a file, or the default.
struct SettingSource {
  std::string key;
  std::string value;
  std::string where;
};

struct DeskSettings {
  std::string box_root;  // where the boxes are made; ends in a separator unless empty
  uint16_t copy_buffer_size = 0;
  StringList own_addresses;
  std::string first_own_address;  // the first one as written, whose domain binkd falls back on
  std::vector<std::string> no_addresses;  // Address lines that are no address, for the console
  BoxStyle box_style = BoxStyle::kTMail;
  std::string unknown_style;  // a BoxNames value that names no style, for the console
  std::string domain = "fidonet";
  std::string unknown_domain;  // a Domain value that is no single word, for the console
  std::string outbound;        // a Binkley-style outbound for list mode; empty: TOBESENT.$$$
  int32_t outbound_zone = 0;
  bool outbound_zone_known = false;  // set, or taken from an own address
  std::vector<UnknownKey> unknown_keys;
  Networks networks;                     // every Outbound network, or those of binkd's file
  std::vector<std::string> own_domains;  // the main domain of each own address, in their order
  std::string binkd;                     // binkd's configuration file (Binkd); empty for none
  bool binkd_failed = false;             // it, or a line of it the run needs, cannot be read
  std::string binkd_file, binkd_why;     // which file and why
  size_t binkd_line = 0;                 // 0: the whole file
  std::vector<std::string> overridden;   // keys whose value differs from binkd's
  std::vector<SettingSource> sources;    // for --settings
};

// The main domain of a destination and the network whose outbound it goes into (none without
// one), by binkd's rule; nullopt for a domain that no network names, where domains are known.
struct Destination {
  std::string domain;
  std::optional<size_t> network;
};
std::optional<Destination> DestinationOf(const DeskSettings& settings, const NodeAddress& address,
                                         std::string_view given_domain);

// FileBoxes, CopyBuffer (32000 when missing or no number) and the Address lines that are
// addresses, up to the first empty one; BoxNames (TMail when missing or unknown), Domain, Outbound
// and OutboundZone (the zone of the first own address when missing).
// With `platform`, the Binkd key names binkd's configuration, whose values stand where the
// program's own keys give none.
DeskSettings LoadSettings(IniFile& config, Platform* platform = nullptr);

}  // namespace sackkpr
