#include "boxes/desk_settings.h"

#include <algorithm>
#include <iterator>

#include "config/ini_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {
constexpr uint16_t kDefaultCopyBuffer = 32000;
// Every key of [Main] that is read.
constexpr const char* kMainKeys[] = {"FileBoxes", "CopyBuffer", "Address",
                                     "Registry",  "LogFile",    "BoxNames",
                                     "Domain",    "Outbound",   "OutboundZone"};

// Letters to insert, erase or change to make one text the other, in any letter case.
size_t Distance(std::string_view a, std::string_view b) {
  const std::string x = UpperCase866(a), y = UpperCase866(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The lines of [Main] that nothing reads, so that a mistyped key is not a silent default. Lines
// that begin with ';' or '#' are a sysop's remarks, and lines without '=' are no key lines.
std::vector<UnknownKey> FindUnknownKeys(const IniFile& config) {
  std::vector<UnknownKey> unknown;
  const std::vector<IniLine>& lines = config.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const IniLine& line = lines[i];
    const std::string first = TrimBlanks(line.text).substr(0, 1);
    if (!SameUpperCase866(line.section, kMainSection) || line.text.find('=') == std::string::npos ||
        first == ";" || first == "#" || line.OpensBracket()) {
      continue;
    }
    const auto known = std::find_if(std::begin(kMainKeys), std::end(kMainKeys),
                                    [&](const char* key) { return line.Is(kMainSection, key); });
    if (known != std::end(kMainKeys)) continue;
    UnknownKey key{i + 1, line.key, "", false};
    const std::string trimmed = TrimBlanks(line.key);
    size_t best = 3;
    for (const char* name : kMainKeys) {
      if (SameUpperCase866(trimmed, name)) {
        key.meant = name;
        key.blanks = true;
        break;
      }
      if (const size_t d = Distance(trimmed, name); d < best) {
        best = d;
        key.meant = name;
      }
    }
    unknown.push_back(key);
  }
  return unknown;
}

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
  settings->outbound_zone_known = true;
  if (ParseNumber32(config.ReadString(kMainSection, "OutboundZone", ""), &zone)) {
    settings->outbound_zone = zone;
  } else if (settings->own_addresses.Count() > 0) {
    settings->outbound_zone = ParseAddress(settings->own_addresses.At(0))->zone;
  } else {
    settings->outbound_zone_known = false;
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
  settings.unknown_keys = FindUnknownKeys(config);
  return settings;
}

}  // namespace sackkpr
