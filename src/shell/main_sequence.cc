#include "shell/main_sequence.h"

#include <optional>
#include <string>

#include "boxes/box_desk.h"
#include "shell/banner.h"
#include "shell/integrity.h"
#include "shell/parse_options.h"

namespace sackkpr {

int RunMainSequence(Platform& platform, Console& console, IniFile& config) {
  console.EndLine();
  WriteBanner(console);
  WriteInitMemory(console, platform.FreeMemory());
  console.SetColour(kLightGrey);
  std::string failure;
  if (CheckIntegrity(platform, platform.ExecutablePath(), &failure)) {
    BoxDesk desk(platform, console, config);
    ParseOptions(desk, console, platform.Arguments());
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
