#include "shell/main_sequence.h"

#include <optional>
#include <string>

#include "boxes/box_desk.h"
#include "boxes/registry.h"
#include "config/locate_config.h"
#include "shell/banner.h"
#include "shell/integrity.h"
#include "shell/parse_options.h"

namespace sackkpr {

namespace {

void LoadRegistry(Registry& registry, IniFile& config, Console& console) {
  if (registry.Load(config)) return;
  console.Write("\xFE Too many '" + std::string(kFileBoxKey) + "' lines: the first " +
                std::to_string(StringList::kMaxItems) +
                " are used and the configuration file keeps its own");
  console.EndLine();
}

void SaveRegistry(Registry& registry, IniFile& config, Console& console) {
  if (registry.Save(config) == kOk) return;
  console.Write("\xFE Can't write '" + config.Name() +
                "' - the registrations of this run are not saved.");
  console.EndLine();
}

}  // namespace

int RunMainSequence(Platform& platform, Console& console, IniFile& config) {
  console.EndLine();
  WriteBanner(console);
  WriteInitMemory(console, platform.FreeMemory());
  console.SetColour(kLightGrey);
  std::string failure;
  if (CheckIntegrity(platform, platform.ExecutablePath(), &failure)) {
    Registry registry;
    BoxDesk desk(platform, console, config, registry);
    LoadRegistry(registry, config, console);
    ParseOptions(desk, console, platform.Arguments());
    CloseConfig(config);
    SaveRegistry(registry, config, console);
  } else {
    console.Write(failure);
    console.EndLine();
  }
  WriteDoneMemory(console, platform.FreeMemory());
  console.RestoreColour();
  console.Write(" ");
  console.EndLine();
  console.Flush();
  return 0;
}

}  // namespace sackkpr
