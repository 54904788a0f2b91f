#include "config/locate_config.h"

#include "text/path.h"

namespace sackkpr {

#ifdef SACKKPR_DEFAULT_CONFIG
const char kDefaultConfig[] = SACKKPR_DEFAULT_CONFIG;
#else
const char kDefaultConfig[] = "";
#endif

std::string DefaultConfigName(const std::string& executable_path, const std::string& built_in) {
  if (!built_in.empty()) return built_in;
  const PathParts parts = SplitPath(executable_path);
  return parts.dir + parts.name + ".INI";
}

std::string ConfigName(const std::string& named, const std::string& executable_path,
                       const std::string& built_in) {
  return named.empty() ? DefaultConfigName(executable_path, built_in) : UserPath(named);
}

IniFile& LocateConfig(Platform& platform, Reporter& reporter, IniFile& config, IniFile& registry,
                      const std::string& named) {
  const std::string name = ConfigName(named, platform.ExecutablePath());
  config.Init(name, {}, IniUse::kReadOnly);
  // One read only in part may lack the key that names the registry: it is refused as it is,
  // never read again in the hope of a better read.
  if (config.unreadable()) return config;
  const std::string registry_name = UserPath(config.ReadString(kMainSection, kRegistryKey, ""));
  IniFile& kept = registry_name.empty() ? config : registry;
  const std::string& kept_name = registry_name.empty() ? name : registry_name;
  // A missing configuration is created here, and read again under the lock: another run may
  // have rewritten it meanwhile.
  if (!config.name_too_long()) {
    (void)platform.HoldTree(DirectoryPart(kept_name));
    kept.Init(kept_name, [&] { reporter.WaitingFor(kept_name); });
  }
  if (config.name_too_long()) reporter.ConfigNameTooLong(name.size());
  return kept;
}

}  // namespace sackkpr
