// The command-line walk over any arguments. The input's pieces between NUL bytes are the
// program's arguments, split again at blanks and control characters as the real ones are; its
// last byte also picks the configuration (style of box names, outbound, day). The walk acts: it
// makes boxes, copies, erases and lists files, runs batch lists, expires and shows boxes, all in
// a scene that is made anew for every input, through a host that keeps every name inside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "desk_scene.h"
#include "fuzz_support.h"
#include "platform/posix_platform.h"
#include "shell/parse_options.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

// More arguments only repeat what fewer do, more slowly.
constexpr size_t kMostArguments = 64;

std::vector<std::string> Arguments(std::string_view input) {
  std::vector<std::string> pieces = Split(input, '\0');
  pieces.insert(pieces.begin(), "sackkpr");
  std::vector<char*> argv;
  for (std::string& piece : pieces) argv.push_back(piece.data());
  std::vector<std::string> arguments = SplitArguments(static_cast<int>(argv.size()), argv.data());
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
  (void)ParseOptions(*desk.desk, desk.console, Arguments(input));
  CheckScene(desk, input, false);
  CheckNothingLost(scene, before, false);
  desk.Finish();
  return 0;
}
