#include "io/rewrite_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "io/read_file.h"
#include "platform/posix_platform.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Opens the file and takes its lock, as a second run would.
Result OpenLocked(Platform& platform, const std::string& name, File* file) {
  const Result opened = platform.Open(name, Access::kRead, file);
  return opened.ok() ? platform.Lock(file->handle()) : opened;
}

TEST(RewriteFile, ReplacesTheFileAndHandsTheLockToTheNewOne) {
  PosixPlatform platform;
  TempDir dir;
  WriteFile(dir / "c.ini", "old");
  chmod((dir / "c.ini").c_str(), 0604);
  File lock;
  ASSERT_EQ(OpenLocked(platform, dir / "c.ini", &lock), kOk);
  Rewritten rewritten = RewriteFile(platform, dir / "c.ini", "new");
  ASSERT_EQ(rewritten.result, kOk);
  ASSERT_TRUE(rewritten.file.is_open());
  lock = std::move(rewritten.file);
  EXPECT_EQ(ReadFile(dir / "c.ini"), "new");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"c.ini"});
  struct stat st;
  ASSERT_EQ(stat((dir / "c.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  // Nobody can take the new file from under this run.
  File other;
  EXPECT_EQ(OpenLocked(platform, dir / "c.ini", &other), kLockBusy);
  lock = File();
  ASSERT_EQ(OpenLocked(platform, dir / "c.ini", &other), kOk);
}

// Read-only binds root too: the program's own refusal, without an errno.
TEST(RewriteFile, MayReplaceNoReadOnlyFile) {
  PosixPlatform platform;
  TempDir dir;
  WriteFile(dir / "ro", "keep");
  WriteFile(dir / "rw", "free");
  testing::SetReadOnly(dir / "ro", true);
  EXPECT_EQ(MayReplace(platform, dir / "ro"), Result(kAccessDenied));
  EXPECT_EQ(MayReplace(platform, dir / "ro").error(), 0);
  EXPECT_EQ(MayReplace(platform, dir / "rw"), kOk);
  EXPECT_EQ(MayReplace(platform, dir / "none"), kOk);
}

TEST(RewriteFile, AFailureLeavesTheFileAndNothingElse) {
  PosixPlatform platform;
  TempDir dir;
  WriteFile(dir / "ro.ini", "old");
  testing::SetReadOnly(dir / "ro.ini", true);
  const Rewritten read_only = RewriteFile(platform, dir / "ro.ini", "new");
  EXPECT_EQ(read_only.result, kAccessDenied);
  EXPECT_FALSE(read_only.file.is_open());
  EXPECT_EQ(ReadFile(dir / "ro.ini"), "old");
  const Rewritten no_dir = RewriteFile(platform, dir / "nodir/x.ini", "new");
  EXPECT_EQ(no_dir.result, kNotFound);
  EXPECT_EQ(no_dir.result.reason(), "No such file or directory");
  EXPECT_FALSE(no_dir.file.is_open());
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"ro.ini"});
}

// A file made read-only while its new copy is written and synced is not replaced either.
TEST(RewriteFile, AFileMadeReadOnlyMeanwhileIsNotReplaced) {
  testing::TestHost host;
  TempDir dir;
  WriteFile(dir / "c.ini", "old");
  host.on_sync = [&] { testing::SetReadOnly(dir / "c.ini", true); };
  const Rewritten rewritten = RewriteFile(host, dir / "c.ini", "new");
  EXPECT_EQ(rewritten.result, kAccessDenied);
  EXPECT_FALSE(rewritten.file.is_open());
  EXPECT_EQ(ReadFile(dir / "c.ini"), "old");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"c.ini"});
}

// The new file waits under a name made from the old one, unless that name would be too long.
TEST(RewriteFile, ALongNameStillGetsItsNewFile) {
  PosixPlatform platform;
  TempDir dir;
  const std::string name = dir / std::string(250, 'c');
  WriteFile(name, "old");
  File lock;
  ASSERT_EQ(OpenLocked(platform, name, &lock), kOk);
  EXPECT_EQ(RewriteFile(platform, name, "new").result, kOk);
  EXPECT_EQ(ReadFile(name), "new");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{std::string(250, 'c')});
}

// Whoever may write the directory but not the file must not replace the file and own it.
TEST(RewriteFile, OnlyWhoMayWriteTheFileReplacesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  WriteFile(dir / "c.ini", "old");
  chmod((dir / "c.ini").c_str(), 0644);
  const pid_t pid = fork();
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    PosixPlatform platform;
    _exit(RewriteFile(platform, dir / "c.ini", "new").result == kAccessDenied ? 0 : 1);
  }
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
  PosixPlatform platform;
  TempDir dir;
  const std::string big(200000, '\x1a');
  WriteFile(dir / "f", big);
  std::string got;
  EXPECT_EQ(ReadWholeFile(platform, dir / "f", &got), kOk);
  EXPECT_EQ(got, big);
  EXPECT_EQ(ReadWholeFile(platform, dir / "none", &got), kNotFound);
}

}  // namespace
}  // namespace sackkpr
