// Write-backs while someone edits the file by hand, and the lock that keeps runs apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "config/locate_config.h"
#include "io/reporter.h"
#include "shell/main_sequence.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ReadFile;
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

// A hand edit that lands while the new file is written, after the run read the file and before
// the rename: it stays, and the run's entry goes into the file as the edit left it.
TEST(WriteBack, AnEditBeforeTheRenameIsReadAndMergedAgain) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> edit;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"appended",
       [](const std::string& n) {
         const int fd = open(n.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "[Hand]\r\nk=1\r\n", 13), 13);
         close(fd);
       },
       "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 7 1\r\n"
       "File Box=C 7 1\r\n[Hand]\r\nk=1\r\n"},
      {"renamed over",
       [](const std::string& n) {
         RenameOver(n,
                    "[Main]\r\nFileBoxes=/new\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\n"
                    "File Box=B 7 1\r\n");
       },
       "[Main]\r\nFileBoxes=/new\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 7 1\r\n"
       "File Box=C 7 1\r\n"},
      {"an entry removed",
       [](const std::string& n) {
         RenameOver(n, "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=B 7 1\r\n");
       },
       "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=B 7 1\r\nFile Box=C 7 1\r\n"},
      // In place and of the same size: only the time of the change tells it.
      {"an entry changed in place",
       [](const std::string& n) {
         const int fd = open(n.c_str(), O_WRONLY);
         const std::string text = kBefore;
         ASSERT_EQ(pwrite(fd, "9", 1, static_cast<off_t>(text.find("B 7") + 2)), 1);
         close(fd);
       },
       "[Main]\r\nFileBoxes=/b\r\n[SackHold keeper]\r\nFile Box=A 7 1\r\nFile Box=B 9 1\r\n"
       "File Box=C 7 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string name = dir / "t.ini";
    WriteFile(name, kBefore);
    testing::TestHost host;
    IniFile ini(host);
    ini.Init(name);
    int edits = 0;
    // The new file's sync: after the read and the merge, before the check and the rename.
    host.on_sync = [&] {
      if (edits++ == 0) c.edit(name);
    };
    EXPECT_EQ(ini.ReplaceKey("SackHold keeper", "File Box", AddC()), kOk);
    EXPECT_EQ(ReadFile(name), c.after);
    EXPECT_EQ(host.temporaries, 2);  // the copy that came too late, and the one in place
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// A file that changes before every rename is never replaced: the run says it could not save,
// and the last edit stays.
TEST(WriteBack, AFileThatKeepsChangingIsLeftAsTheEditsLeaveIt) {
  TempDir dir;
  const std::string name = dir / "t.ini";
  WriteFile(name, kBefore);
  testing::TestHost host;
  IniFile ini(host);
  ini.Init(name);
  int edits = 0;
  host.on_sync = [&] {
    RenameOver(name, std::string(kBefore) + "x=" + std::to_string(++edits) + "\r\n");
  };
  const Result saved = ini.ReplaceKey("SackHold keeper", "File Box", AddC());
  EXPECT_EQ(saved, kFailed);
  EXPECT_EQ(saved.reason(), Result(kFailed, EAGAIN).reason());
  EXPECT_EQ(edits, IniFile::kMergeTries);
  EXPECT_EQ(ReadFile(name), std::string(kBefore) + "x=" + std::to_string(edits) + "\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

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
    TempDir dir;
    const std::string config = dir / "c.ini", registry = dir / "reg.ini";
    const std::string text = "[Main]\r\nRegistry=" + registry + "\r\n";
    WriteFile(config, text);
    WriteFile(registry, "[SackHold keeper]\r\n");
    testing::TestHost host;
    host.faulty_open = config;
    host.open_fault = fault;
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
    EXPECT_EQ(host.out,
              "\u25A0 Can't read '" + config + "': " + fault.reason() + " - nothing is done.\n");
    EXPECT_EQ(kept.ReplaceKey("SackHold keeper", "File Box", {"X 7 1"}), fault);
    EXPECT_EQ(ReadFile(config), text);
    EXPECT_EQ(ReadFile(registry), "[SackHold keeper]\r\n");
  }
  // A name that nothing has is a configuration yet to be made.
  TempDir dir;
  testing::TestHost host;
  host.faulty_open = dir / "none.ini";
  IniFile missing(host);
  missing.Init(dir / "none.ini");
  EXPECT_FALSE(missing.unreadable());
}

}  // namespace
}  // namespace sackkpr
