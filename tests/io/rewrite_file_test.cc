/*
 * Checks that replacing a file's contents gives either the whole new file or the untouched old
 * one, with no stray file beside it. The host is mostly the one in memory, whose tree, permissions
 * and locks can be looked at afterwards; one test forks and drops root, since it needs the real
 * system's refusal. A second run is played by opening the same name again through another handle.
 * The last test covers reading a whole file back as raw bytes.
 */
#include "io/rewrite_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_host.h"
#include "io/read_file.h"
#include "memory_host.h"
#include "platform/posix_platform.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::MemoryHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Opens the file and takes its lock, as a second run would.
Result OpenLocked(Platform& platform, const std::string& name, File* file) {
  // When only the lock fails, the file stays open in `file`, unlocked.
  const Result opened = platform.Open(name, Access::kRead, file);
  return opened.ok() ? platform.Lock(file->handle()) : opened;
}

TEST(RewriteFile, ReplacesTheFileAndHandsTheLockToTheNewOne) {
  MemoryHost platform;
  // 0604 is an unlikely default, so finding it on the new file shows that the mode was taken from
  // the old one.
  platform.PutFile("/d/c.ini", "old", 0604);
  File lock;
  ASSERT_EQ(OpenLocked(platform, "/d/c.ini", &lock), kOk);
  Rewritten rewritten = RewriteFile(platform, "/d/c.ini", "new");
  ASSERT_EQ(rewritten.result, kOk);
  ASSERT_TRUE(rewritten.file.is_open());
  // The new file comes already locked; moving it in here lets go of the old one, so the name is
  // covered throughout.
  lock = std::move(rewritten.file);
  ASSERT_NE(platform.Data("/d/c.ini"), nullptr);
  EXPECT_EQ(*platform.Data("/d/c.ini"), "new");
  EXPECT_EQ(platform.Tree("/d"), std::vector<std::string>{"/d/c.ini"});
  FileStamp stamp;
  ASSERT_EQ(platform.StampOf("/d/c.ini", &stamp), kOk);
  EXPECT_EQ(stamp.permissions & 0777, 0604u);
  // Nobody can take the new file from under this run.
  File other;
  EXPECT_EQ(OpenLocked(platform, "/d/c.ini", &other), kLockBusy);
  // Assigning an empty File closes the handle, and the lock goes with it.
  lock = File();
  ASSERT_EQ(OpenLocked(platform, "/d/c.ini", &other), kOk);
}

// Read-only binds root too: the program's own refusal, without an errno.
TEST(RewriteFile, MayReplaceNoReadOnlyFile) {
  MemoryHost platform;
  platform.PutFile("/d/ro", "keep", 0444);
  platform.PutFile("/d/rw", "free");
  EXPECT_EQ(MayReplace(platform, "/d/ro"), Result(kAccessDenied));
  EXPECT_EQ(MayReplace(platform, "/d/ro").error(), 0);
  EXPECT_EQ(MayReplace(platform, "/d/rw"), kOk);
  EXPECT_EQ(MayReplace(platform, "/d/none"), kOk);
}

TEST(RewriteFile, AFailureLeavesTheFileAndNothingElse) {
  MemoryHost platform;
  platform.PutFile("/d/ro.ini", "old", 0444);
  const Rewritten read_only = RewriteFile(platform, "/d/ro.ini", "new");
  EXPECT_EQ(read_only.result, kAccessDenied);
  EXPECT_FALSE(read_only.file.is_open());
  EXPECT_EQ(*platform.Data("/d/ro.ini"), "old");
  const Rewritten no_dir = RewriteFile(platform, "/d/nodir/x.ini", "new");
  EXPECT_EQ(no_dir.result, kNotFound);
  EXPECT_EQ(no_dir.result.reason(), "No such file or directory");
  EXPECT_FALSE(no_dir.file.is_open());
  EXPECT_EQ(platform.Tree("/d"), std::vector<std::string>{"/d/ro.ini"});
}

// A file made read-only while its new copy is written and synced is not replaced either.
TEST(RewriteFile, AFileMadeReadOnlyMeanwhileIsNotReplaced) {
  MemoryHost memory;
  memory.PutFile("/d/c.ini", "old");
  testing::FaultHost host(memory);
  // A check of the mode made only before the sync would miss this change, so the refusal shows
  // that it is looked at again later.
  host.before_change = [&](const char* operation, const std::string&) {
    if (std::string(operation) == "sync") memory.SetPermissions("/d/c.ini", 0444);
  };
  const Rewritten rewritten = RewriteFile(host, "/d/c.ini", "new");
  EXPECT_EQ(rewritten.result, kAccessDenied);
  EXPECT_FALSE(rewritten.file.is_open());
  EXPECT_EQ(*memory.Data("/d/c.ini"), "old");
  EXPECT_EQ(memory.Tree("/d"), std::vector<std::string>{"/d/c.ini"});
}

// The new file waits under a name made from the old one, unless that name would be too long.
TEST(RewriteFile, ALongNameStillGetsItsNewFile) {
  MemoryHost platform;
  // 250 bytes are a legal name, since a part may have 255, but a suffix of six or more would not
  // fit.
  const std::string name = "/d/" + std::string(250, 'c');
  platform.PutFile(name, "old");
  File lock;
  ASSERT_EQ(OpenLocked(platform, name, &lock), kOk);
  EXPECT_EQ(RewriteFile(platform, name, "new").result, kOk);
  EXPECT_EQ(*platform.Data(name), "new");
  EXPECT_EQ(platform.Tree("/d"), std::vector<std::string>{name});
}

// Whoever may write the directory but not the file must not replace the file and own it.
TEST(RewriteFile, OnlyWhoMayWriteTheFileReplacesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  // With the directory open to everybody, only the file's own mode and owner can be the reason for
  // a refusal.
  chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "c.ini", "old");
  chmod((dir / "c.ini").c_str(), 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the user is no longer root, it could not be changed. The child
    // leaves with _exit, so it neither runs the remaining tests nor removes the parent's
    // directory.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    PosixPlatform platform;
    _exit(RewriteFile(platform, dir / "c.ini", "new").result == kAccessDenied ? 0 : 1);
  }
  // If fork or waitpid fails this stays -1, which WIFEXITED does not take for an exit, and the
  // test fails.
  int status = -1;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir / "c.ini"), "old");
  struct stat st;
  ASSERT_EQ(stat((dir / "c.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"c.ini"});
}

TEST(ReadWholeFile, ReadsEveryByte) {
  MemoryHost platform;
  // Ctrl-Z ends a text for TextReader; here each one must come through as a plain byte.
  const std::string big(200000, '\x1a');
  platform.PutFile("/d/f", big);
  std::string got;
  EXPECT_EQ(ReadWholeFile(platform, "/d/f", &got), kOk);
  EXPECT_EQ(got, big);
  EXPECT_EQ(ReadWholeFile(platform, "/d/none", &got), kNotFound);
}

}  // namespace
}  // namespace sackkpr
