// The program as main() runs it, on a host of the tests.
#pragma once

#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/locate_config.h"
#include "io/console.h"
#include "io/reporter.h"
#include "shell/main_sequence.h"
#include "shell/parse_options.h"

namespace sackkpr::testing {

// The exit status; 2 for a command line refused, as main() gives it.
inline int RunProgram(Platform& host, const std::vector<std::string>& args) {
  Console console(host);
  CommandLine line = ParseOptions(args);
  RefuseMissingConfig(host, &line);
  if (line.kind != CommandLine::Kind::kRun) return 2;
  // The hosts in memory serve one thread, and a crash at the N-th change needs one order of them.
  if (line.options.jobs == 0) line.options.jobs = 1;
  IniFile config(host), registry(host);
  Reporter reporter(console, line.options.quiet || line.options.show.json);
  if (line.options.show.json) reporter.KeepOffConsole();
  IniFile& registrations = LocateConfig(host, reporter, config, registry, line.options.config_name);
  return RunMainSequence(host, console, reporter, config, registrations, line.options);
}

}  // namespace sackkpr::testing
