#include <cstdio>
#include <cstdlib>
#include <new>

#include "config/ini_file.h"
#include "config/locate_config.h"
#include "io/console.h"
#include "io/reporter.h"
#include "platform/posix_platform.h"
#include "shell/main_sequence.h"

namespace {

// Running out of memory is the one fatal error: nothing after it runs, nothing is written back.
[[noreturn]] void OutOfMemory() {
  std::fputs("sackkpr: out of memory\n", stderr);
  std::fflush(stdout);
  std::_Exit(2);  // a status of its own: 1 says that something asked was not done
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  sackkpr::PosixPlatform platform(argc, argv);
  sackkpr::Console console(platform);
  if (sackkpr::AnswerInfoOption(platform, console)) return 0;
  // The configuration is read, and the file of the registrations open, or created empty, before
  // anything is shown.
  sackkpr::IniFile config(platform), registry(platform);
  sackkpr::Reporter reporter(console);
  sackkpr::IniFile& registrations = sackkpr::LocateConfig(platform, reporter, config, registry);
  return sackkpr::RunMainSequence(platform, console, reporter, config, registrations);
}
