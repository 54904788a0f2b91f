#include "config/locate_config.h"

#include "config/split_path.h"
#include "text/text.h"

namespace sackkpr {

namespace {
constexpr size_t kOptionMax = 255;
}  // namespace

std::string ConfigName(const std::vector<std::string>& arguments,
                       const std::string& executable_path) {
  std::string name;
  for (const std::string& whole : arguments) {
    const std::string argument = Cut(whole, kOptionMax);
    if (argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/') &&
        (argument[1] == 'P' || argument[1] == 'p')) {
      name = argument.substr(2);
    }
  }
  if (!name.empty()) return name;
  PathParts parts;
  parts.Path = Cut(executable_path, PathParts::kPathMax);
  SplitPath(parts);
  return parts.Dir + parts.Name + ".INI";
}

void LocateConfig(Platform& platform, IniFile& config) {
  config.Init(ConfigName(platform.Arguments(), platform.ExecutablePath()));
}

void CloseConfig(IniFile& config) { config.Done(); }

uint16_t ReadInteger(const std::string& section, const std::string& key, uint16_t default_value,
                     IniFile& file) {
  int32_t value = 0;
  if (!ParseNumber32(file.ReadString(section, key, ""), &value)) return default_value;
  return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFF);
}

}  // namespace sackkpr
