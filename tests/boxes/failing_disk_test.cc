// Copies on a disk that fails one operation at a time, on the in-memory host: what each failure
// does to the copy, its source and the run's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "fault_host.h"
#include "memory_host.h"
#include "memory_run.h"

namespace sackkpr::testing {
namespace {

constexpr char kConfig[] = "/etc/ftn/sackkpr.ini";
constexpr char kSource[] = "/srv/out/A.PKT";
constexpr char kBox[] = "/var/spool/ftn/boxes/024SS02D.00/";
constexpr char kCopy[] = "/var/spool/ftn/boxes/024SS02D.00/A.PKT";
constexpr char kLog[] = "/var/log/sackkpr.log";
constexpr size_t kLarge = 3 << 19;  // 1.5 MiB: a copy watched on its own
constexpr size_t kSmall = 5000;
const std::string kBoxDir = kBox;

struct Site {
  explicit Site(size_t source_size) {
    memory.PutFile(memory.process.executable,
                   "\x7f"
                   "ELF");
    memory.PutDir(kBox);
    memory.PutDir("/var/log");
    memory.PutFile(kConfig,
                   "[Main]\r\nFileBoxes=/var/spool/ftn/boxes\r\nAddress=2:5020/52\r\nLogFile=" +
                       std::string(kLog) + "\r\n");
    source.resize(source_size);
    for (size_t i = 0; i < source_size; ++i) source[i] = static_cast<char>('A' + i % 23);
    memory.PutFile(kSource, source);
  }
  int Send(const std::string& prefix) {
    return RunProgram(host, {std::string("-P") + kConfig, "-A2:5020/77", "-F" + prefix + kSource});
  }
  // The lines of the run between the banner and its end.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = memory.out.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = memory.out.substr(start, end - start);
      if (line.starts_with("\xE2\x96\xA0 ") && line.find("memory size") == std::string::npos) {
        lines.push_back(line.substr(4));
      }
    }
    return lines;
  }

  MemoryHost memory;
  FaultHost host{memory};
  std::string source;
};

std::string Copying(const std::string& outcome) {
  return std::string("Copying '") + kSource + "' to '" + kBox + "' - " + outcome;
}

struct Failing {
  const char* name;
  const char* operation;  // of the host that fails, on a name that holds `on`
  const char* on;
  const char* prefix;
  size_t size;
  std::string line;
  bool source_kept;
  bool copy_kept;
};

void PrintTo(const Failing& failing, std::ostream* os) { *os << failing.name; }

class FailingDisk : public ::testing::TestWithParam<Failing> {};

TEST_P(FailingDisk, KeepsTheSourceUnlessItsCopyIsWhole) {
  const Failing& c = GetParam();
  Site site(c.size);
  site.host.faults.push_back({c.operation, c.on});
  EXPECT_EQ(site.Send(c.prefix), 1);
  EXPECT_EQ(site.Lines(), (std::vector<std::string>{"Make filebox '024SS02D.00' - Ok.", c.line}));
  EXPECT_NE(site.host.struck, "") << "the fault never came";
  const std::string* source = site.memory.Data(kSource);
  const std::string* copy = site.memory.Data(kCopy);
  EXPECT_EQ(source != nullptr && *source == site.source, c.source_kept);
  EXPECT_EQ(copy != nullptr && *copy == site.source, c.copy_kept);
  // Nothing else in the box: no part of a copy under its name, no temporary left.
  EXPECT_EQ(site.memory.Tree(kBox),
            c.copy_kept ? std::vector<std::string>{kCopy} : std::vector<std::string>{});
}

const std::string kIoError = "Input/output error.";

INSTANTIATE_TEST_SUITE_P(
    Operations, FailingDisk,
    ::testing::Values(Failing{"SyncOfACopy", "sync", kBox, "^", kSmall,
                              Copying("Don't copying: " + kIoError), true, false},
                      Failing{"SyncOfAWatchedCopy", "sync", kBox, "#", kLarge,
                              Copying("Don't copying: " + kIoError), true, false},
                      Failing{"SyncOfTheBox", "syncdir", kBox, "^", kSmall,
                              Copying("Don't copying: " + kIoError), true, false},
                      Failing{"RenameAside", "rename", kSource, "^", kSmall,
                              Copying("Ok, source kept: " + kIoError), true, true},
                      Failing{"CloseOfACopy", "close", kBox, "", kSmall,
                              Copying("Don't copying: " + kIoError), true, false},
                      Failing{"CloseOfACopyBeforeItsSourceGoes", "close", kBox, "^", kSmall,
                              Copying("Don't copying: " + kIoError), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy of 1 MiB or more goes on its own: its source is gone before the next copy starts, where
// small ones are made together first.
TEST(WatchedCopy, GoesOnItsOwn) {
  for (const size_t size : {kLarge, kSmall}) {
    Site site(size);
    site.memory.PutFile("/srv/out/B.PKT", "the next one");
    std::vector<std::string> changes;
    site.host.before_change = [&](const char* operation, const std::string& name) {
      changes.push_back(operation + (" " + name));
    };
    EXPECT_EQ(RunProgram(site.host, {std::string("-P") + kConfig, "-A2:5020/77", "-F^/srv/out/*"}),
              0);
    const auto erased = std::find_if(changes.begin(), changes.end(), [](const std::string& c) {
      return c.starts_with("erase ") && c.find("A.PKT") != std::string::npos;
    });
    const auto second =
        std::find(std::find(changes.begin(), changes.end(), "temporary " + kBoxDir) + 1,
                  changes.end(), "temporary " + kBoxDir);
    ASSERT_NE(erased, changes.end());
    ASSERT_NE(second, changes.end());
    EXPECT_EQ(erased < second, size == kLarge) << size;
    EXPECT_EQ(site.Lines(),
              (std::vector<std::string>{"Make filebox '024SS02D.00' - Ok.", Copying("Ok."),
                                        "Copying '/srv/out/B.PKT' to '" + kBoxDir + "' - Ok."}));
    EXPECT_EQ(site.memory.Tree("/srv/out"), std::vector<std::string>{});
    ASSERT_NE(site.memory.Data(kCopy), nullptr);
    EXPECT_EQ(*site.memory.Data(kCopy), site.source);
  }
}

// Its name is looked at before it starts: one taken leaves the copy unmade and the source whole,
// for a small copy as for a large one.
TEST(WatchedCopy, ANameTakenIsSaidAndTheSourceStays) {
  for (const size_t size : {kLarge, kSmall}) {
    Site site(size);
    site.memory.PutFile(kCopy, "another's");
    EXPECT_EQ(site.Send("^"), 1);
    EXPECT_EQ(site.Lines(),
              (std::vector<std::string>{"Make filebox '024SS02D.00' - Ok.",
                                        std::string("File already exist '") + kCopy + "'"}))
        << size;
    EXPECT_EQ(*site.memory.Data(kSource), site.source);
    EXPECT_EQ(*site.memory.Data(kCopy), "another's");
    EXPECT_EQ(site.memory.Tree(kBox), std::vector<std::string>{kCopy});
  }
}

// The log that cannot be written is said once; the run goes on and its work is done.
TEST(FailedLogWrite, IsSaidOnceAndTheRunGoesOn) {
  Site site(kSmall);
  site.memory.PutFile(kLog, "an earlier run\n");
  site.host.faults.push_back({"write", kLog});
  EXPECT_EQ(site.Send(""), 0);
  EXPECT_EQ(site.Lines(),
            (std::vector<std::string>{"Make filebox '024SS02D.00' - Ok.",
                                      std::string("Can't write the log file '") + kLog +
                                          "': " + kIoError.substr(0, kIoError.size() - 1),
                                      Copying("Ok.")}));
  EXPECT_EQ(*site.memory.Data(kLog), "an earlier run\n");
  ASSERT_NE(site.memory.Data(kCopy), nullptr);
  EXPECT_EQ(*site.memory.Data(kCopy), site.source);
}

}  // namespace
}  // namespace sackkpr::testing
