// Write-backs while someone edits the file by hand, and the lock that keeps runs apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "config/locate_config.h"
#include "fault_host.h"
#include "io/reporter.h"
#include "memory_host.h"
#include "shell/main_sequence.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::MemoryHost;
using testing::TempDir;
using testing::WriteFile;

constexpr char kBefore[] =
    "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 7 1\r\n";

// An editor that writes a new file and renames it over the old one, as `sed -i` does.
void RenameOver(const std::string& name, const std::string& text) {
  WriteFile(name + ".new", text);
  ASSERT_EQ(std::rename((name + ".new").c_str(), name.c_str()), 0);
}

// The run's registrations added to whatever entries the file holds then.
IniFile::Merge AddC() {
  return [](const std::vector<std::string>& now) {
    std::vector<std::string> out = now;
    out.push_back("C 7 1");
    return out;
  };
}

// The same editor in memory.
void RenameOver(MemoryHost& memory, const std::string& name, const std::string& text) {
  memory.PutFile(name + ".new", text);
  ASSERT_EQ(memory.Rename(name + ".new", name, true), kOk);
}

std::string Contents(const MemoryHost& memory, const std::string& name) {
  const std::string* data = memory.Data(name);
  return data ? *data : "(none)";
}

// A hand edit that lands while the new file is written, after the run read the file and before
// the rename: it stays, and the run's entry goes into the file as the edit left it.
TEST(WriteBack, AnEditBeforeTheRenameIsReadAndMergedAgain) {
  struct Case {
    const char* what;
    std::function<void(MemoryHost&, const std::string&)> edit;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"appended",
       [](MemoryHost& memory, const std::string& n) {
         File file;
         ASSERT_EQ(memory.OpenAppend(n, &file), kOk);
         ASSERT_EQ(file.Write("[Hand]\r\nk=1\r\n", 13), kOk);
       },
       "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 7 1\r\n"
       "File Box=C 7 1\r\n[Hand]\r\nk=1\r\n"},
      {"renamed over",
       [](MemoryHost& memory, const std::string& n) {
         RenameOver(memory, n,
                    "[Main]\r\nFileBoxes=/new\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\n"
                    "File Box=B 7 1\r\n");
       },
       "[Main]\r\nFileBoxes=/new\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 7 1\r\n"
       "File Box=C 7 1\r\n"},
      {"an entry removed",
       [](MemoryHost& memory, const std::string& n) {
         RenameOver(memory, n, "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=B 7 1\r\n");
       },
       "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=B 7 1\r\nFile Box=C 7 1\r\n"},
      // In place and of the same size: only the time of the change tells it.
      {"an entry changed in place",
       [](MemoryHost& memory, const std::string& n) {
         File file;
         ASSERT_EQ(memory.Open(n, Access::kReadWrite, &file), kOk);
         std::string head(std::string(kBefore).find("B 7") + 2, '\0');
         size_t done = 0;
         ASSERT_EQ(file.Read(head.data(), head.size(), &done), kOk);
         ASSERT_EQ(done, head.size());
         ASSERT_EQ(file.Write("9", 1), kOk);
       },
       "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 9 1\r\n"
       "File Box=C 7 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "/d/t.ini";
    MemoryHost memory;
    memory.PutFile(name, kBefore);
    testing::FaultHost host(memory);
    IniFile ini(host);
    ini.Init(name);
    int edits = 0, temporaries = 0;
    // The new file's sync: after the read and the merge, before the check and the rename.
    host.before_change = [&](const char* operation, const std::string&) {
      if (std::string(operation) == "temporary") ++temporaries;
      if (std::string(operation) == "sync" && edits++ == 0) c.edit(memory, name);
    };
    EXPECT_EQ(ini.ReplaceKey("SackHold keeper", "File Box", AddC()), kOk);
    EXPECT_EQ(Contents(memory, name), c.after);
    EXPECT_EQ(temporaries, 2);  // the copy that came too late, and the one in place
    EXPECT_EQ(memory.Tree("/d"), std::vector<std::string>{name});
  }
}

// A file that changes before every rename is never replaced: the run says it could not save,
// and the last edit stays.
TEST(WriteBack, AFileThatKeepsChangingIsLeftAsTheEditsLeaveIt) {
  const std::string name = "/d/t.ini";
  MemoryHost memory;
  memory.PutFile(name, kBefore);
  testing::FaultHost host(memory);
  IniFile ini(host);
  ini.Init(name);
  int edits = 0;
  host.before_change = [&](const char* operation, const std::string&) {
    if (std::string(operation) != "sync") return;
    RenameOver(memory, name, std::string(kBefore) + "x=" + std::to_string(++edits) + "\r\n");
  };
  const Result saved = ini.ReplaceKey("SackHold keeper", "File Box", AddC());
  EXPECT_EQ(saved, kFailed);
  EXPECT_EQ(saved.reason(), Result(kFailed, EAGAIN).reason());
  EXPECT_EQ(edits, IniFile::kMergeTries);
  EXPECT_EQ(Contents(memory, name), std::string(kBefore) + "x=" + std::to_string(edits) + "\r\n");
  EXPECT_EQ(memory.Tree("/d"), std::vector<std::string>{name});
}

// Locks between processes: two runs on the real host.
// Whether a lock on the directory could be taken now, from outside.
bool DirLocked(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return !free;
}

// An editor's rename gives the name a new file, but the lock stays on the directory: a second
// run waits for the first one, says so once, and then goes on with the file as it is then.
TEST(WriteBack, TheLockOutlivesAnEditorsRename) {
  TempDir dir;
  const std::string name = dir / "t.ini";
  WriteFile(name, kBefore);
  testing::TestHost first_host, second_host;
  auto first = std::make_unique<IniFile>(first_host);
  first->Init(name);
  RenameOver(name, "[Main]\r\nk=new\r\n");
  EXPECT_TRUE(DirLocked(dir.path()));
  std::atomic<int> waited = 0;
  std::atomic<bool> done = false;
  IniFile second(second_host);
  std::thread other([&] {
    second.Init(name, [&] { ++waited; });
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done);
  EXPECT_EQ(first->ReplaceKey("SackHold keeper", "File Box", AddC()), kOk);
  first.reset();
  other.join();
  EXPECT_EQ(waited, 1);
  EXPECT_EQ(second.ReadString("SackHold keeper", "File Box", ""), "C 7 1");
  EXPECT_EQ(second.ReadString("Main", "k", ""), "new");
}

// A run that holds the lock of its registrations may still lock that very directory for a list
// or a busy flag there, as a box or an outbound: it never waits for itself.
TEST(WriteBack, TheRunThatHoldsTheDirectoryLocksItAgainAtOnce) {
  TempDir dir;
  WriteFile(dir / "t.ini", kBefore);
  testing::TestHost host, other_host;
  IniFile ini(host);
  ini.Init(dir / "t.ini");
  ASSERT_EQ(ini.error(), kOk);
  File again;
  ASSERT_EQ(host.LockDir(dir.path(), &again), kOk);
  again = File();
  EXPECT_TRUE(DirLocked(dir.path()));  // the run's own lock is still held
  std::atomic<bool> got = false;
  std::thread other([&] {
    File theirs;
    EXPECT_EQ(other_host.LockDir(dir.path(), &theirs), kOk);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got);  // another host is kept out
  ini.EndLock();
  other.join();
  EXPECT_TRUE(got);
}

// A configuration that is there but cannot be opened is never taken for one without a
// Registry: the run does nothing, and neither file is written.
TEST(WriteBack, AConfigurationThatCannotBeOpenedIsRefused) {
  for (const Result fault : {Result(kFailed, EIO), Result(kAccessDenied, EACCES)}) {
    SCOPED_TRACE(fault.reason());
    const std::string config = "/d/c.ini", registry = "/d/reg.ini";
    const std::string text = "[Main]\r\nRegistry=" + registry + "\r\n";
    MemoryHost memory;
    memory.PutFile(memory.process.executable, "x");
    memory.PutFile(config, text);
    memory.PutFile(registry, "[SackHold keeper]\r\n");
    testing::FaultHost host(memory);
    host.faults = {{"open", config, fault}};
    Console console(host);
    Reporter reporter(console);
    IniFile settings(host), registrations(host);
    IniFile& kept = LocateConfig(host, reporter, settings, registrations, config);
    EXPECT_EQ(&kept, &settings);
    EXPECT_TRUE(settings.unreadable());
    EXPECT_EQ(settings.error().reason(), fault.reason());
    RunOptions options;
    options.quiet = true;
    EXPECT_EQ(RunMainSequence(host, console, reporter, settings, kept, options), 1);
    EXPECT_EQ(memory.out,
              "\u25A0 Can't read '" + config + "': " + fault.reason() + " - nothing is done.\n");
    EXPECT_EQ(kept.ReplaceKey("SackHold keeper", "File Box", {"X 7 1"}), fault);
    EXPECT_EQ(Contents(memory, config), text);
    EXPECT_EQ(Contents(memory, registry), "[SackHold keeper]\r\n");
  }
  // A name that nothing has is a configuration yet to be made.
  MemoryHost memory;
  memory.PutDir("/d");
  testing::FaultHost host(memory);
  host.faults = {{"open", "/d/none.ini"}};
  IniFile missing(host);
  missing.Init("/d/none.ini");
  EXPECT_FALSE(missing.unreadable());
}

}  // namespace
}  // namespace sackkpr
