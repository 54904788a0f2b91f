// A desk on a real temporary directory, with its console caught and the date set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "boxes/box_desk.h"
#include "boxes/registry.h"
#include "config/ini_file.h"
#include "io/reporter.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr::testing {

// A box by its directory alone, as the copying tests need it.
inline Box PathBox(const std::string& path) {
  Box box;
  box.path = path;
  return box;
}
// The directory of a box that was made, or "(none)".
inline std::string PathOf(const std::optional<Box>& box) { return box ? box->path : "(none)"; }

class DeskFixture {
 public:
  // Writes the configuration and builds the desk on it, on the day `today`. The box root is
  // `boxes` in the temporary directory unless the configuration says otherwise.
  explicit DeskFixture(const std::string& config_text = "", bool default_root = true,
                       std::chrono::year_month_day today = kTestToday) {
    host.today = today;
    std::string text = config_text;
    if (default_root) text = "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\n" + text;
    WriteFile(config_path(), text);
    MakeDirectory(dir / "boxes");
    config.Init(config_path());
    desk = std::make_unique<BoxDesk>(host, reporter, config, registry);
    loaded = registry.Load(config, today);
  }
  std::string config_path() const { return dir / "t.ini"; }
  // Destroys the desk, writes the registered boxes back and gives the configuration file.
  std::string Finish() {
    desk.reset();
    EXPECT_EQ(registry.Save(config), kOk);
    return ReadFile(config_path());
  }
  // The console lines written so far, and forgets them.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = host.out.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(host.out.substr(start, end - start));
    }
    host.out.clear();
    return lines;
  }
  std::vector<std::string> Entries() const { return registry.Items(); }

  TempDir dir;
  TestHost host;
  Console console{host};
  Reporter reporter{console};
  IniFile config{host};
  Registry registry;
  bool loaded = false;
  std::unique_ptr<BoxDesk> desk;
};

}  // namespace sackkpr::testing
