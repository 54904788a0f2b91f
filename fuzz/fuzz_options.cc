// The command-line walk over any arguments, and the run of what it asks for. The input's pieces
// between NUL bytes are the program's arguments, as the shell hands them over; its last byte
// also picks the configuration (style of box names, outbound, day). The run acts: it makes
// boxes, copies, erases and lists files, runs batch lists, expires and shows boxes, all in a
// scene that is made anew for every input, through a host that keeps every name inside it. A
// refused command line does nothing at all.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desk_scene.h"
#include "fuzz_support.h"
#include "shell/main_sequence.h"
#include "shell/parse_options.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

// More arguments only repeat what fewer do, more slowly.
constexpr size_t kMostArguments = 64;

std::vector<std::string> Arguments(std::string_view input) {
  if (input.empty()) return {};
  std::vector<std::string> arguments = Split(input, '\0');
  if (arguments.size() > kMostArguments) arguments.resize(kMostArguments);
  return arguments;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStandardInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Scene scene(size > 0 ? data[size - 1] : 0);
  const Snapshot before = TakeSnapshot(scene);
  Desk desk(scene);
  const CommandLine line = ParseOptions(Arguments(input));
  Require((line.kind == CommandLine::Kind::kRefused) == !line.refusal.empty(),
          "a refused command line, and only that, says why");
  if (line.kind == CommandLine::Kind::kRun) RunRequest(*desk.desk, desk.console, line.options);
  if (line.kind != CommandLine::Kind::kRun) {
    Require(TakeSnapshot(scene) == before, "a command line that is not run changes nothing");
  }
  CheckScene(desk, input, false);
  CheckNothingLost(scene, before, false);
  desk.Finish();
  return 0;
}
