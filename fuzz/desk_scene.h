// The scene of the harnesses that make boxes and send files: a directory tree of the process's
// own, made anew for every input, a desk on it, and the checks that hold after any run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "boxes/box_desk.h"
#include "boxes/box_names.h"
#include "boxes/registry.h"
#include "config/ini_file.h"
#include "fuzz_support.h"
#include "io/console.h"
#include "io/reporter.h"

namespace sackkpr::fuzz {

// Below the process's directory (names from the input that lead outside it land inside it):
//   etc/sackkpr.ini   the configuration, with a few registered boxes
//   boxes/            the box root, with three boxes waiting
//   outb/             the outbound, when the configuration names it
//   work/             the current directory: sources, a batch list and a mask list
//   var/spool/out/    the sources of the README's examples ("/var/spool/out/*.PKT" leads here)
//   sentinel/         a directory that only a name with "sentinel" in it may reach; the
//                     configuration registers "../sentinel", which -M must never empty
struct Scene {
  // `pick` chooses the style of box names, the outbound, the copy buffer and the date.
  explicit Scene(uint8_t pick);

  std::string root, config, boxes, outbound, work;
  bool has_outbound = false;
  Date today;
};

// The objects of a run, as the main sequence makes them, on the scene's configuration.
struct Desk {
  explicit Desk(const Scene& scene);
  // Writes the registered boxes back as a run does at its end, and checks what was written.
  void Finish();

  const Scene& scene;
  FuzzHost host;
  WorkingDirectory cwd;
  Console console{host};
  Reporter reporter{console};
  IniFile config{host};
  Registry registry;
  std::unique_ptr<BoxDesk> desk;
};

// Every file of the scene outside the box root, with its bytes.
using Snapshot = std::map<std::string, std::string>;
Snapshot TakeSnapshot(const Scene& scene);

// Nothing a run erases or truncates is lost: a file of the snapshot whose bytes are gone has a
// copy of that name with those bytes in some box. With `untouched`, no file of the snapshot
// changed at all, as in list mode.
void CheckNothingLost(const Scene& scene, const Snapshot& before, bool untouched);

// What holds after any run: every entry of the box root is a box, no box holds a hidden file
// (a copy that never got its name), the sentinel is whole unless the input names it, and every
// line of a list of files to send (TOBESENT.$$$, a flow file) is a full path, maybe behind '#'
// or '^', without control characters; with `listed_exist`, each names a file that exists.
void CheckScene(Desk& desk, std::string_view input, bool listed_exist);

}  // namespace sackkpr::fuzz
