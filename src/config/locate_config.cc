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

IniFile& LocateConfig(Platform& platform, EventSink& sink, IniFile& config, IniFile& registry,
                      const std::string& named) {
  const std::string name = ConfigName(named, platform.Process().executable);
  // Read once, under the lock of a run that writes it back: the Registry key comes from the very
  // lines the run goes by. A missing configuration is created here.
  // Its directory is held: it is the registry's as well unless the Registry key names another.
  if (!config.name_too_long()) (void)platform.HoldTree(DirectoryPart(name));
  config.Init(name, [&] { sink.Report(events::WaitingForConfig{name}); });
  if (config.name_too_long()) sink.Report(events::ConfigNameTooLong{name.size()});
  // One that exists but could not be read may have the key: it is refused as it is, never read
  // again in the hope of a better read, nor taken for one without the key.
  if (config.unreadable()) return config;
  const std::string registry_name = UserPath(config.ReadString(kMainSection, kRegistryKey, ""));
  if (registry_name.empty()) return config;
  // Only read from now on; the registry file's lock is taken alone, so that no run holds one
  // lock while it waits for another.
  config.EndLock();
  (void)platform.HoldTree(DirectoryPart(registry_name));
  registry.Init(registry_name, [&] { sink.Report(events::WaitingForConfig{registry_name}); });
  return registry;
}

}  // namespace sackkpr
