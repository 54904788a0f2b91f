#include "shell/main_sequence.h"

#include <string>

#include "boxes/box_desk.h"
#include "boxes/registry.h"
#include "config/locate_config.h"
#include "shell/banner.h"
#include "shell/integrity.h"
#include "shell/parse_options.h"

namespace sackkpr {

namespace {

void LoadRegistry(Registry& registry, IniFile& config, Reporter& reporter) {
  if (!registry.Load(config)) reporter.TooManyBoxes(kFileBoxKey, StringList::kMaxItems);
}

// A failure matters only when there was something to save. A name that was refused has been
// reported already.
void SaveRegistry(Registry& registry, IniFile& config, Reporter& reporter) {
  if (registry.Save(config) == kOk || !registry.changed()) return;
  if (config.Name().size() <= kPathMax) reporter.NotSaved(config.Name());
}

}  // namespace

int RunMainSequence(Platform& platform, Console& console, IniFile& config) {
  console.EndLine();
  WriteBanner(console);
  WriteInitMemory(console, platform.FreeMemory());
  console.SetColour(kLightGrey);
  std::string failure;
  if (CheckIntegrity(platform, platform.ExecutablePath(), &failure)) {
    Reporter reporter(console);
    Registry registry;
    BoxDesk desk(platform, reporter, config, registry);
    LoadRegistry(registry, config, reporter);
    ParseOptions(desk, console, platform.Arguments());
    CloseConfig(config);
    SaveRegistry(registry, config, reporter);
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
