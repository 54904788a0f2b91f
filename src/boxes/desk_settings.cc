#include "boxes/desk_settings.h"

#include "config/ini_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {
constexpr uint16_t kDefaultCopyBuffer = 32000;
// The keys that say how the mailer reads boxes and its outbound.
void LoadMailerKeys(IniFile& config, DeskSettings* settings) {
  const std::string style = TrimBlanks(config.ReadString(kMainSection, "BoxNames", ""));
  if (const auto known = ParseBoxStyle(style)) {
    settings->box_style = *known;
  } else if (!style.empty()) {
    settings->unknown_style = style;
  }
  const std::string domain = TrimBlanks(config.ReadString(kMainSection, "Domain", ""));
  // The domain becomes part of a directory name: one word, or a blank, "." or "/" in it would
  // make a name no mailer reads, or a path out of the box root.
  if (IsDomainWord(domain)) {
    settings->domain = domain;
  } else if (!domain.empty()) {
    settings->unknown_domain = domain;
  }
  settings->outbound = UserPath(TrimBlanks(config.ReadString(kMainSection, "Outbound", "")));
  int32_t zone = 0;
  if (ParseNumber32(config.ReadString(kMainSection, "OutboundZone", ""), &zone)) {
    settings->outbound_zone = zone;
  } else if (settings->own_addresses.Count() > 0) {
    settings->outbound_zone = ParseAddress(settings->own_addresses.At(0))->zone;
  }
}

}  // namespace

DeskSettings LoadSettings(IniFile& config) {
  DeskSettings settings;
  settings.box_root = UserPath(config.ReadString(kMainSection, "FileBoxes", ""));
  if (!settings.box_root.empty() && !EndsInSeparator(settings.box_root)) {
    settings.box_root += kSeparator;
  }
  settings.copy_buffer_size = ReadInteger(kMainSection, "CopyBuffer", kDefaultCopyBuffer, config);
  for (std::string value = config.ReadString(kMainSection, "Address", ""); !value.empty();
       value = config.ReadNext(kMainSection, "Address", "")) {
    // One that is no address would complete destinations with parts it does not have.
    if (!ParseAddress(value)) {
      settings.no_addresses.push_back(value);
    } else if (settings.own_addresses.Insert(value) == StringList::InsertResult::kFull) {
      break;
    }
  }
  LoadMailerKeys(config, &settings);
  return settings;
}

}  // namespace sackkpr
