/*
 * Runs RewriteFile and ReadWholeFile on real files in a temporary directory, checking the
 * contents, mode, lock and directory listing they leave, and the error when they fail.
 */
#include "config/rewrite_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/posix_platform.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(RewriteFile, ReplacesTheFileAndHandsTheLockToTheNewOne) {
  PosixPlatform platform;
  TempDir dir;
  WriteFile(dir / "c.ini", "old");
  // A new file under the common umask 022 would get 0644, so finding 0604 later shows the mode
  // came from the old file.
  chmod((dir / "c.ini").c_str(), 0604);
  Handle lock;
  std::string target;
  ASSERT_EQ(platform.OpenLocked(dir / "c.ini", false, &lock, &target), kOk);
  // RewriteFile overwrites the handle it is given, so the old value is kept for comparison.
  const Handle old_lock = lock;
  ASSERT_EQ(RewriteFile(platform, dir / "c.ini", "new", &lock), kOk);
  EXPECT_NE(lock, old_lock);
  EXPECT_EQ(ReadFile(dir / "c.ini"), "new");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"c.ini"});
  struct stat st;
  ASSERT_EQ(stat((dir / "c.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  // Nobody can take the new file from under this run.
  Handle other;
  EXPECT_EQ(platform.OpenLocked(dir / "c.ini", false, &other, &target), kLockBusy);
  (void)platform.Close(lock);
  ASSERT_EQ(platform.OpenLocked(dir / "c.ini", false, &other, &target), kOk);
  (void)platform.Close(other);
}

TEST(RewriteFile, AFailureLeavesTheFileAndNothingElse) {
  PosixPlatform platform;
  TempDir dir;
  WriteFile(dir / "ro.ini", "old");
  testing::SetReadOnly(dir / "ro.ini", true);
  // A POSIX rename needs write permission on the directory only, so the file's own mode would not
  // stop a replacement.
  EXPECT_EQ(RewriteFile(platform, dir / "ro.ini", "new", nullptr), kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "ro.ini"), "old");
  EXPECT_NE(RewriteFile(platform, dir / "nodir/x.ini", "new", nullptr), kOk);
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"ro.ini"});
}

TEST(ReadWholeFile, ReadsEveryByte) {
  PosixPlatform platform;
  TempDir dir;
  // Ctrl-Z ends a text file by DOS convention; here all 200000 must come back as data.
  const std::string big(200000, '\x1a');
  WriteFile(dir / "f", big);
  std::string got;
  EXPECT_EQ(ReadWholeFile(platform, dir / "f", &got), kOk);
  EXPECT_EQ(got, big);
  EXPECT_EQ(ReadWholeFile(platform, dir / "none", &got), kFileNotFound);
}

}  // namespace
}  // namespace sackkpr
