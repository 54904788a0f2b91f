// A desk with its console caught and the date set: in memory (DeskFixture), or on a real
// temporary directory (RealDeskFixture) for what needs a kernel.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boxes/box_desk.h"
#include "boxes/registry.h"
#include "config/ini_file.h"
#include "io/reporter.h"
#include "memory_host.h"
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

// The directory of a desk in memory: always the same, named as a temporary one is.
class MemoryDir {
 public:
  explicit MemoryDir(std::string path = "/t") : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Files put and read through the host of the fixture, whichever it is.
struct MemoryFiles {
  static void Put(MemoryHost& host, const std::string& name, const std::string& data) {
    host.PutFile(name, data);
  }
  static std::string Get(MemoryHost& host, const std::string& name) {
    const std::string* data = host.Data(name);
    return data != nullptr ? *data : std::string();
  }
  static void MakeDir(MemoryHost& host, const std::string& name) { host.PutDir(name); }
  static bool Has(MemoryHost& host, const std::string& name) {
    return host.Data(name) != nullptr || host.IsDir(name);
  }
  static bool IsDir(MemoryHost& host, const std::string& name) { return host.IsDir(name); }
  // Names in the directory, sorted.
  static std::vector<std::string> List(MemoryHost& host, const std::string& dir) {
    std::vector<std::string> names;
    std::vector<DirEntry> entries;
    if (!host.ListDir(dir, &entries).ok()) return names;
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct RealFiles {
  static void Put(TestHost&, const std::string& name, const std::string& data) {
    WriteFile(name, data);
  }
  static std::string Get(TestHost&, const std::string& name) { return ReadFile(name); }
  static void MakeDir(TestHost&, const std::string& name) { MakeDirectory(name); }
  static bool Has(TestHost&, const std::string& name) { return Exists(name); }
  static bool IsDir(TestHost&, const std::string& name) { return IsDirectory(name); }
  static std::vector<std::string> List(TestHost&, const std::string& dir) {
    return ListDirectory(dir);
  }
};

template <typename Host, typename Dir, typename Files>
class BasicDeskFixture {
 public:
  // Writes the configuration and builds the desk on it, on the day `today`. The box root is
  // `boxes` in the fixture's directory unless the configuration says otherwise.
  explicit BasicDeskFixture(const std::string& config_text = "", bool default_root = true,
                            std::chrono::year_month_day today = kTestToday)
      : BasicDeskFixture([](BasicDeskFixture&) {}, config_text, default_root, today) {}
  // The same, with `prepare` called first, for the files the desk reads as it is built.
  explicit BasicDeskFixture(const std::function<void(BasicDeskFixture&)>& prepare,
                            const std::string& config_text = "", bool default_root = true,
                            std::chrono::year_month_day today = kTestToday) {
    prepare(*this);
    host.today = today;
    std::string text = config_text;
    if (default_root) text = "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\n" + text;
    MakeDir(dir.path());
    Put(config_path(), text);
    MakeDir(dir / "boxes");
    config.Init(config_path());
    desk = std::make_unique<BoxDesk>(host, reporter, config, registry);
    loaded = registry.Load(config, today);
  }
  std::string config_path() const { return dir / "t.ini"; }
  // Destroys the desk, writes the registered boxes back and gives the configuration file.
  std::string Finish() {
    desk.reset();
    EXPECT_EQ(registry.Save(config), kOk);
    return Get(config_path());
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

  // Files and directories, made and read as a user would beside the program.
  void Put(const std::string& name, const std::string& data) { Files::Put(host, name, data); }
  std::string Get(const std::string& name) { return Files::Get(host, name); }
  void MakeDir(const std::string& name) { Files::MakeDir(host, name); }
  bool Has(const std::string& name) { return Files::Has(host, name); }
  bool IsDir(const std::string& name) { return Files::IsDir(host, name); }
  std::vector<std::string> List(const std::string& name) { return Files::List(host, name); }

  Dir dir;
  Host host;
  Console console{host};
  Reporter reporter{console};
  IniFile config{host};
  Registry registry;
  bool loaded = false;
  std::unique_ptr<BoxDesk> desk;
};

using DeskFixture = BasicDeskFixture<MemoryHost, MemoryDir, MemoryFiles>;
using RealDeskFixture = BasicDeskFixture<TestHost, TempDir, RealFiles>;

}  // namespace sackkpr::testing
