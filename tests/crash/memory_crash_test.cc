// Every writing path of the program, crashed at each of its changes in turn on the in-memory host,
// then rebooted (what was not synced is gone): each file the run touched must then be as it was
// or as the run leaves it, a list only longer by whole lines, and no source erased or truncated
// unless its copy is whole in the box.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fault_host.h"
#include "memory_host.h"
#include "memory_run.h"
#include "text/path.h"

namespace sackkpr {
namespace {

using testing::FaultHost;
using testing::MemoryHost;
using testing::RunProgram;
using Tree = std::map<std::string, std::string>;  // a file's name and its data

constexpr char kConfig[] = "/etc/ftn/sackkpr.ini";
constexpr char kSources[] = "/srv/out/";
constexpr char kBoxRoot[] = "/var/spool/ftn/boxes/";

Tree Files(const MemoryHost& host) {
  Tree files;
  for (const std::string& name : host.Tree()) {
    if (name.back() != '/') files[name] = *host.Data(name);
  }
  return files;
}

// A source's data: many blocks of the copy buffer, no line ends, so that a part is no line.
std::string SourceData(int n, size_t size) {
  std::string data(size, 'a');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('A' + (i * 7 + n) % 26);
  return data;
}

struct Path {
  const char* name;
  std::string config;  // the [Main] section's lines after FileBoxes
  std::vector<std::string> args;
  std::function<void(MemoryHost&)> more;  // the rest of the fixture
  // Whether what it makes is synced before it is named: plain copies are not (only the sources
  // of ^ and # wait for their copies), so entries that reach the disk early may name an empty one.
  bool synced_before_named = true;
};

void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

void Fixture(MemoryHost& host, const Path& path) {
  host.PutFile(host.process.executable,
               "\x7f"
               "ELF");
  host.PutDir("/var/spool/ftn/boxes");
  host.PutDir("/var/spool/ftn/outb");
  host.PutFile(kConfig,
               "[Main]\r\nFileBoxes=/var/spool/ftn/boxes\r\nAddress=2:5020/52\r\n" + path.config);
  for (int i = 0; i < 3; ++i) {
    host.PutFile(kSources + std::string("0000000") + std::to_string(i) + ".PKT",
                 SourceData(i, 100000 + 3000 * i));
  }
  if (path.more) path.more(host);
}

std::string BaseName(const std::string& name) { return name.substr(DirectoryPart(name).size()); }
bool Hidden(const std::string& name) { return BaseName(name).starts_with("."); }
// The log only grows, by whole lines, and is never synced: lists and flow files are rewritten.
bool Appended(const std::string& name) { return name.ends_with(".log"); }
bool WholeLinesOn(const std::string& got, const std::string& before, const std::string& after) {
  return got.starts_with(before) && after.starts_with(got) &&
         (got.size() == before.size() || got.back() == '\n');
}

// What is wrong with the files after a crash; empty when nothing is.
std::vector<std::string> Broken(const Tree& before, const Tree& after, const Tree& got) {
  std::vector<std::string> broken;
  const auto copy_whole = [&](const std::string& source, const std::string& data) {
    for (const auto& [name, held] : got) {
      if (!name.starts_with(kSources) && BaseName(name) == BaseName(source) && held == data) {
        return true;
      }
    }
    return false;
  };
  for (const auto& [name, data] : got) {
    const auto old = before.find(name);
    const auto now = after.find(name);
    if (old != before.end() && old->second == data) continue;
    if (now != after.end() && now->second == data) continue;
    if (Hidden(name) || name.ends_with(".bsy")) continue;  // left for the next run
    // A rewrite's whole copy, named in the instant before its rename.
    if (name.ends_with(".swp")) {
      const auto of = after.find(name.substr(0, name.rfind('.', name.size() - 5)));
      if (of != after.end() && of->second == data) continue;
    }
    const std::string was = old == before.end() ? "" : old->second;
    // Made empty before it is filled, as a registry file is; never a copy.
    if (old == before.end() && data.empty() && !name.starts_with(kBoxRoot)) continue;
    if (Appended(name) && now != after.end() && WholeLinesOn(data, was, now->second)) continue;
    broken.push_back(name + ": " + std::to_string(data.size()) + " bytes, neither old nor new");
  }
  for (const auto& [name, data] : before) {
    const auto kept = got.find(name);
    if (kept != got.end() && kept->second == data) continue;
    if (name.starts_with(kSources)) {
      if (!copy_whole(name, data)) broken.push_back(name + ": changed without a whole copy");
    } else if (kept == got.end() && after.count(name) != 0) {
      broken.push_back(name + ": lost");
    }
  }
  return broken;
}

class EveryCrash : public ::testing::TestWithParam<std::tuple<Path, bool>> {};

// The last crash comes after every change: the power goes as the run ends.
TEST_P(EveryCrash, LeavesEveryFileOldOrNewAndNoSourceWithoutItsCopy) {
  const auto& [path, eager] = GetParam();
  if (eager && !path.synced_before_named) GTEST_SKIP() << "its copies are named unsynced";
  MemoryHost clean;
  clean.eager_entries = eager;
  Fixture(clean, path);
  const Tree before = Files(clean);
  FaultHost whole(clean);
  ASSERT_EQ(RunProgram(whole, path.args), 0) << clean.out;
  const Tree after = Files(clean);
  ASSERT_FALSE(before == after) << "the run changes nothing";
  ASSERT_GT(whole.changes(), 0);
  for (int64_t n = 0; n <= whole.changes(); ++n) {
    MemoryHost memory;
    memory.eager_entries = eager;
    Fixture(memory, path);
    FaultHost host(memory, n);
    (void)RunProgram(host, path.args);
    host.Reboot();
    for (const std::string& broken : Broken(before, after, Files(memory))) {
      ADD_FAILURE() << "crash at change " << n << ", after: " << host.trail() << "\n" << broken;
    }
  }
}

std::vector<std::string> Run(std::vector<std::string> args) {
  args.insert(args.begin(), std::string("-P") + kConfig);
  return args;
}

const std::string kAll = std::string(kSources) + "*.PKT";

const Path kPaths[] = {
    Path{"Registration", "", Run({"-A2:5020/77", "-D7"}), {}},
    Path{"RegistrationInARegistry", "Registry=/var/lib/sackkpr/registry.ini\r\n",
         Run({"-A2:5020/77", "-D7"}), [](MemoryHost& host) { host.PutDir("/var/lib/sackkpr"); }},
    Path{"Copy", "", Run({"-A2:5020/77", "-F" + kAll}), {}, false},
    Path{"CopyThenErase", "", Run({"-A2:5020/77", "-F^" + kAll}), {}},
    Path{"CopyThenTruncate", "", Run({"-A2:5020/77", "-F#" + kAll}), {}},
    Path{"List", "", Run({"-A2:5020/77", "-T", "-F^" + kAll}), {}},
    Path{"FlowFile",
         "Outbound=/var/spool/ftn/outb\r\nOutboundZone=2\r\n",
         Run({"-A2:5020/77", "-T", "-F^" + kAll}),
         {}},
    Path{"Log", "LogFile=/var/log/sackkpr.log\r\n", Run({"-A2:5020/77", "-D7"}),
         [](MemoryHost& host) { host.PutFile("/var/log/sackkpr.log", "an earlier run\n"); }},
    Path{"Expiry", "", Run({"-M"}),
         [](MemoryHost& host) {
           // A box registered for a day, a week ago, with a file that still waits in it.
           const auto today = host.today;
           host.today = std::chrono::sys_days(today) - std::chrono::days(7);
           ASSERT_EQ(RunProgram(host, Run({"-A2:5020/77", "-D1"})), 0) << host.out;
           host.today = today;
           for (const std::string& name : host.Tree("/var/spool/ftn/boxes")) {
             host.PutFile(name + "A.PKT", "waiting");
           }
           host.out.clear();
         }},
    Path{"Batch", "", Run({"-L/srv/batch.lst"}),
         [](MemoryHost& host) {
           host.PutFile("/srv/batch.lst", "2:5020/77 ^" + std::string(kSources) +
                                              "00000000.PKT\r\n2:5020/78 #" + kSources +
                                              "00000001.PKT\r\n2:5020/79 ^" + kSources +
                                              "00000002.PKT\r\n");
         }},
};

INSTANTIATE_TEST_SUITE_P(Paths, EveryCrash,
                         ::testing::Combine(::testing::ValuesIn(kPaths), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "EntriesAtOnce" : "EntriesAtSync");
                         });

}  // namespace
}  // namespace sackkpr
