#include <cstdio>
#include <cstdlib>
#include <new>

#include "config/ini_file.h"
#include "config/locate_config.h"
#include "io/console.h"
#include "io/reporter.h"
#include "platform/posix_platform.h"
#include "shell/main_sequence.h"
#include "shell/parse_options.h"

namespace {

// Running out of memory is the one fatal error: nothing after it runs, nothing is written back.
[[noreturn]] void OutOfMemory() {
  std::fputs("sackkpr: out of memory\n", stderr);
  std::fflush(stdout);
  std::_Exit(3);  // a status of its own: 1 says that something asked was not done, 2 that the
                  // command line was refused
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(OutOfMemory);
  sackkpr::PosixPlatform platform(argc, argv);
  sackkpr::Console console(platform);
  // A command line that does not say what it means does nothing at all.
  sackkpr::CommandLine line = sackkpr::ParseOptions(platform.Process().arguments);
  sackkpr::RefuseMissingConfig(platform, &line);
  switch (line.kind) {
    case sackkpr::CommandLine::Kind::kRefused:
      std::fprintf(stderr, "%s\nTry 'sackkpr --help'.\n", line.refusal.c_str());
      return 2;
    case sackkpr::CommandLine::Kind::kHelp:
      sackkpr::ShowHelp(console);
      console.Flush();
      return 0;
    case sackkpr::CommandLine::Kind::kVersion:
      sackkpr::ShowVersion(platform, console);
      return 0;
    case sackkpr::CommandLine::Kind::kRun:
      break;
  }
  // The configuration is read, and the file of the registrations open, or created empty, before
  // anything is shown.
  sackkpr::IniFile config(platform), registry(platform);
  sackkpr::Reporter reporter(console, line.options.quiet || line.options.show.json);
  // Beside a JSON document, what the run has to say goes into the document.
  if (line.options.show.json) reporter.KeepOffConsole();
  sackkpr::IniFile& registrations =
      sackkpr::LocateConfig(platform, reporter, config, registry, line.options.config_name);
  return sackkpr::RunMainSequence(platform, console, reporter, config, registrations, line.options);
}
