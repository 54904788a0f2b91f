#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "fake_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::Exists;
using testing::IsDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class PlatformTest : public ::testing::Test {
 protected:
  PosixPlatform platform;
  TempDir dir;
};

TEST(Arguments, AreSplitAtBlanksAndControlCharacters) {
  std::string a0 = "sackkpr", a1 = "-A2:5020/52 -D7", a2 = "", a3 = "x\ty\001z", a4 = "  ",
              a5 = "\xFE\xE0";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
  EXPECT_EQ(SplitArguments(6, argv),
            (std::vector<std::string>{"-A2:5020/52", "-D7", "x", "y", "z", "\xFE\xE0"}));
  PosixPlatform platform(6, argv);
  EXPECT_EQ(platform.Arguments().size(), 6u);
}

TEST_F(PlatformTest, ResultCodesOfOpen) {
  Handle h;
  EXPECT_EQ(platform.Open(dir / "missing", kOpenRead, &h), kFileNotFound);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(platform.Open(dir / "nodir/missing", kOpenRead, &h), kPathNotFound);
  WriteFile(dir / "file", "x");
  EXPECT_EQ(platform.Open(dir / "file/below", kOpenRead, &h), kPathNotFound);
  EXPECT_EQ(platform.Open(dir.path(), kOpenRead, &h), kAccessDenied);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(platform.Open(dir / "fifo", kOpenReadWrite, &h), kAccessDenied);
}

TEST_F(PlatformTest, ReadOnlyBindsEvenRoot) {
  WriteFile(dir / "ro", "keep");
  testing::SetReadOnly(dir / "ro", true);
  Handle h;
  EXPECT_EQ(platform.Open(dir / "ro", kOpenReadWrite, &h), kAccessDenied);
  EXPECT_EQ(platform.Open(dir / "ro", kOpenWrite, &h), kAccessDenied);
  EXPECT_EQ(platform.Create(dir / "ro", &h), kAccessDenied);
  EXPECT_EQ(platform.Erase(dir / "ro"), kAccessDenied);
  WriteFile(dir / "new", "new");
  EXPECT_EQ(platform.Replace(dir / "new", dir / "ro"), kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "ro"), "keep");
  ASSERT_EQ(platform.Open(dir / "ro", kOpenRead, &h), kOk);
  (void)platform.Close(h);
}

TEST_F(PlatformTest, ReadWriteSeekSizeTruncate) {
  Handle h;
  ASSERT_EQ(platform.Create(dir / "f", &h), kOk);
  size_t done = 0;
  ASSERT_EQ(platform.Write(h, "hello world", 11, &done), kOk);
  EXPECT_EQ(done, 11u);
  int64_t size = 0;
  EXPECT_EQ(platform.FileSize(h, &size), kOk);
  EXPECT_EQ(size, 11);
  EXPECT_EQ(platform.Sync(h), kOk);
  EXPECT_EQ(platform.Close(h), kOk);

  ASSERT_EQ(platform.Open(dir / "f", kOpenReadWrite, &h), kOk);
  char block[32];
  ASSERT_EQ(platform.Seek(h, 6), kOk);
  ASSERT_EQ(platform.Read(h, block, sizeof block, &done), kOk);
  EXPECT_EQ(std::string(block, done), "world");
  ASSERT_EQ(platform.Read(h, block, sizeof block, &done), kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(platform.Truncate(h, 5), kOk);
  (void)platform.Close(h);
  EXPECT_EQ(ReadFile(dir / "f"), "hello");

  // Create truncates what exists.
  ASSERT_EQ(platform.Create(dir / "f", &h), kOk);
  (void)platform.Close(h);
  EXPECT_EQ(ReadFile(dir / "f"), "");
  EXPECT_NE(platform.Read(12345, block, 1, &done), kOk);
}

TEST_F(PlatformTest, CreateNewNeverReplaces) {
  Handle h;
  ASSERT_EQ(platform.CreateNew(dir / "n", &h), kOk);
  (void)platform.Close(h);
  EXPECT_NE(platform.CreateNew(dir / "n", &h), kOk);
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  EXPECT_NE(platform.CreateNew(dir / "link", &h), kOk);
  EXPECT_FALSE(Exists(dir / "target"));
  EXPECT_EQ(platform.CreateNew(dir / "nodir/n", &h), kPathNotFound);
}

// Each test runs with every feature of the file system, and again as on file systems without
// unnamed files or without RENAME_NOREPLACE.
enum class Features { kAll, kNoUnnamedFiles, kNoRenameNoReplace };

class FeaturesTest : public ::testing::TestWithParam<Features> {
 protected:
  FeaturesTest() {
    if (GetParam() == Features::kNoUnnamedFiles) platform.DisableUnnamedFiles();
    if (GetParam() != Features::kAll) platform.DisableRenameNoReplace();
  }
  testing::FakeHost platform;
  TempDir dir;
};

INSTANTIATE_TEST_SUITE_P(AllFileSystems, FeaturesTest,
                         ::testing::Values(Features::kAll, Features::kNoUnnamedFiles,
                                           Features::kNoRenameNoReplace));

TEST_P(FeaturesTest, TemporaryFilesAreUnseenUntilNamed) {
  std::string temp;
  Handle h;
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0666, &temp, &h), kOk);
  if (GetParam() == Features::kNoUnnamedFiles) {
    EXPECT_EQ(temp.rfind(dir / ".sackkpr.", 0), 0u) << temp;
  }
  size_t done;
  ASSERT_EQ(platform.Write(h, "abc", 3, &done), kOk);
  const auto before = testing::ListDirectory(dir.path());
  EXPECT_EQ(before.size(), temp.empty() ? 0u : 1u);  // nothing, or one hidden name
  if (!temp.empty()) {
    EXPECT_EQ(before[0][0], '.');
  }
  WriteFile(dir / "taken", "mine");
  EXPECT_NE(platform.NameTemporary(h, temp, dir / "taken"), kOk);
  EXPECT_EQ(ReadFile(dir / "taken"), "mine");
  ASSERT_EQ(platform.NameTemporary(h, temp, dir / "new"), kOk);
  (void)platform.Close(h);
  EXPECT_EQ(ReadFile(dir / "new"), "abc");
  EXPECT_EQ(testing::ListDirectory(dir.path()), (std::vector<std::string>{"new", "taken"}));
  EXPECT_EQ(platform.CreateTemporary(dir / "missing/", 0666, &temp, &h), kPathNotFound);
  // The hidden-name form, as file systems without unnamed files get it.
  WriteFile(dir / ".hidden", "h");
  ASSERT_EQ(platform.Open(dir / ".hidden", kOpenReadWrite, &h), kOk);
  EXPECT_NE(platform.NameTemporary(h, dir / ".hidden", dir / "new"), kOk);
  EXPECT_EQ(platform.NameTemporary(h, dir / ".hidden", dir / "other"), kOk);
  (void)platform.Close(h);
  EXPECT_EQ(ReadFile(dir / "other"), "h");
}

TEST_P(FeaturesTest, RenameRefusesAnExistingNameAndReplaceDoesNot) {
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  EXPECT_NE(platform.Rename(dir / "a", dir / "b"), kOk);
  EXPECT_EQ(ReadFile(dir / "b"), "B");
  EXPECT_EQ(platform.Rename(dir / "a", dir / "c"), kOk);
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_EQ(platform.Replace(dir / "c", dir / "b"), kOk);
  EXPECT_EQ(ReadFile(dir / "b"), "A");
  EXPECT_FALSE(Exists(dir / "c"));
  EXPECT_EQ(platform.Erase(dir / "b"), kOk);
  EXPECT_EQ(platform.Erase(dir / "b"), kFileNotFound);
  EXPECT_EQ(platform.Erase(dir / "x/b"), kPathNotFound);
}

TEST_F(PlatformTest, DirectoryCodes) {
  EXPECT_EQ(platform.MakeDir(dir / "box"), kOk);
  EXPECT_EQ(platform.MakeDir(dir / "box"), kAlreadyExists);
  WriteFile(dir / "file", "");
  const Result on_file = platform.MakeDir(dir / "file");
  EXPECT_EQ(on_file, kAccessDenied);
  const Result no_parent = platform.MakeDir(dir / "none/box");
  EXPECT_EQ(no_parent, kPathNotFound);
  WriteFile(dir / "box/x", "");
  EXPECT_EQ(platform.RemoveDir(dir / "box"), kAccessDenied);
  EXPECT_EQ(platform.RemoveDir(dir / "file"), kPathNotFound);
  EXPECT_EQ(platform.RemoveDir(dir / "gone"), kPathNotFound);
  unlink((dir / "box/x").c_str());
  EXPECT_EQ(platform.RemoveDir(dir / "box"), kOk);
  EXPECT_FALSE(IsDirectory(dir / "box"));
  // A backslash is a character of the name, as every name is taken byte for byte.
  EXPECT_EQ(platform.MakeDir(dir / "a\\back"), kOk);
  EXPECT_TRUE(IsDirectory(dir / "a\\back"));
  EXPECT_FALSE(testing::Exists(dir / "a"));
}

TEST_F(PlatformTest, CurrentDirectoryAndFullPath) {
  std::string saved;
  ASSERT_EQ(platform.CurrentDir(&saved), kOk);
  testing::MakeDirectory(dir / "sub");
  ASSERT_EQ(platform.ChangeDir(dir / "sub"), kOk);
  std::string now;
  ASSERT_EQ(platform.CurrentDir(&now), kOk);
  char real[4096];
  ASSERT_NE(realpath((dir / "sub").c_str(), real), nullptr);
  EXPECT_EQ(now, real);
  EXPECT_EQ(platform.FullPath("../x/./A.ZIP"),
            std::string(real).substr(0, std::string(real).rfind('/')) + "/x/A.ZIP");
  EXPECT_EQ(platform.ChangeDir(dir / "missing"), kPathNotFound);
  ASSERT_EQ(platform.ChangeDir(saved), kOk);
}

TEST_F(PlatformTest, FindFilesReturnsRegularFilesInByteOrder) {
  for (const char* name : {"b.zip", "A.ZIP", "c.ZiP", ".hidden.zip", "a.txt", "readme"}) {
    WriteFile(dir / name, name);
  }
  testing::MakeDirectory(dir / "d.zip");
  ASSERT_EQ(mkfifo((dir / "f.zip").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "b.zip").c_str(), (dir / "l.zip").c_str()), 0);
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "m.zip").c_str()), 0);
  testing::SetReadOnly(dir / "c.ZiP", true);
  std::vector<std::string> names;
  EXPECT_EQ(platform.FindFiles(dir / "*.zip", kAttrReadOnly | kAttrSystem | kAttrArchive, &names),
            kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"A.ZIP", "b.zip", "c.ZiP", "l.zip"}));
  EXPECT_EQ(platform.FindFiles(dir / "*.ZIP", 0x27, &names), kOk);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden.zip", "A.ZIP", "b.zip", "c.ZiP", "l.zip"}));
  EXPECT_EQ(platform.FindFiles(dir / "*.*", 0x25, &names), kOk);
  EXPECT_EQ(names.size(), 6u);  // readme has no '.' and still matches
  EXPECT_NE(platform.FindFiles(dir / "*.arj", 0x25, &names), kOk);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(platform.FindFiles(dir / "nodir/*.*", 0x25, &names), kPathNotFound);
}

TEST_F(PlatformTest, OpenTextTakesPipesButNoDirectory) {
  Handle h;
  EXPECT_EQ(platform.OpenText(dir.path(), &h), kAccessDenied);
  EXPECT_EQ(platform.OpenText(dir / "missing", &h), kFileNotFound);
  if (fcntl(0, F_GETFD) == -1) return;        // no standard input to open here
  ASSERT_EQ(platform.OpenText("", &h), kOk);  // standard input
  EXPECT_NE(h, 0);                            // a copy: closing it leaves standard input open
  (void)platform.Close(h);
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

TEST_F(PlatformTest, CopyOwnership) {
  WriteFile(dir / "a", "");
  chmod((dir / "a").c_str(), 0640);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "a").c_str(), 12345, 23456), 0);
  }
  Handle h;
  ASSERT_EQ(platform.Create(dir / "b", &h), kOk);
  EXPECT_EQ(platform.CopyOwnership(dir / "a", h), kOk);
  (void)platform.Close(h);
  struct stat st;
  ASSERT_EQ(stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (root) {
    EXPECT_TRUE(st.st_uid == 12345 && st.st_gid == 23456);
  }
}

TEST_F(PlatformTest, EmptyAndRemoveDirTouchesOnlyADirectoryOfItsOwn) {
  testing::MakeDirectory(dir / "box");
  WriteFile(dir / "box/a", "a");
  WriteFile(dir / "box/.hidden", "h");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "box/link").c_str()), 0);
  WriteFile(dir / "outside", "keep");
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "box"), kOk);
  EXPECT_FALSE(Exists(dir / "box"));
  EXPECT_EQ(ReadFile(dir / "outside"), "keep");  // the link went, not what it points to
  // A link to a directory, a file, nothing: never emptied.
  testing::MakeDirectory(dir / "real");
  WriteFile(dir / "real/x", "x");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "linked").c_str()), 0);
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "linked"), kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "real/x"), "x");
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "outside"), kAccessDenied);
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "none"), kPathNotFound);
  // A read-only file and a subdirectory stay, and so does the box.
  WriteFile(dir / "real/ro", "r");
  testing::SetReadOnly(dir / "real/ro", true);
  testing::MakeDirectory(dir / "real/sub");
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "real"), kAccessDenied);
  EXPECT_EQ(testing::ListDirectory(dir / "real"), (std::vector<std::string>{"ro", "sub"}));
}

TEST_F(PlatformTest, OpenOwnNeverGoesThroughALink) {
  Handle h;
  ASSERT_EQ(platform.OpenOwn(dir / "list", &h), kOk);
  (void)platform.Close(h);
  EXPECT_TRUE(Exists(dir / "list"));
  WriteFile(dir / "target", "t");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_NE(platform.OpenOwn(dir / "link", &h), kOk);
  EXPECT_NE(platform.OpenOwn(dir / "dangling", &h), kOk);
  EXPECT_FALSE(Exists(dir / "nowhere"));
  EXPECT_EQ(platform.OpenOwn(dir.path(), &h), kAccessDenied);
}

TEST_F(PlatformTest, StampsAndKernelCopies) {
  WriteFile(dir / "src", std::string(100000, 's'));
  chmod((dir / "src").c_str(), 0640);
  Handle in, out;
  ASSERT_EQ(platform.Open(dir / "src", kOpenReadWrite, &in), kOk);
  std::string temp;
  const mode_t mask = umask(027);
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0664, &temp, &out), kOk);
  umask(mask);
  FileStamp by_handle, by_name;
  ASSERT_EQ(platform.Stamp(in, &by_handle), kOk);
  ASSERT_EQ(platform.StampOf(dir / "src", &by_name), kOk);
  EXPECT_EQ(by_handle, by_name);
  EXPECT_EQ(by_handle.size, 100000);
  EXPECT_EQ(by_handle.permissions, 0640u);
  int64_t copied = 0;
  const Result code = platform.CopyRange(in, out, 60000, &copied);
  if (code != kNotSupported) {
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(copied, 60000);
  }
  ASSERT_EQ(platform.NameTemporary(out, temp, dir / "dst"), kOk);
  (void)platform.Close(out);
  if (code == kOk) {
    EXPECT_EQ(ReadFile(dir / "dst"), std::string(60000, 's'));
  }
  FileStamp other;
  ASSERT_EQ(platform.StampOf(dir / "dst", &other), kOk);
  EXPECT_NE(other, by_handle);
  EXPECT_EQ(other.permissions, 0640u);  // 0664 less the umask 027
  (void)platform.Close(in);
}

TEST_F(PlatformTest, DiscardRemovesAFileWhateverItsMode) {
  WriteFile(dir / "ours", "x");
  testing::SetReadOnly(dir / "ours", true);
  EXPECT_EQ(platform.Erase(dir / "ours"), kAccessDenied);
  EXPECT_EQ(platform.Discard(dir / "ours"), kOk);
  EXPECT_FALSE(Exists(dir / "ours"));
  EXPECT_EQ(platform.Discard(dir / "ours"), kFileNotFound);
}

TEST_F(PlatformTest, OpenLockedFollowsTheLinksToTheirEnd) {
  testing::MakeDirectory(dir / "etc");
  WriteFile(dir / "etc/real.ini", "");
  ASSERT_EQ(symlink("etc/real.ini", (dir / "one").c_str()), 0);  // relative to its directory
  ASSERT_EQ(symlink((dir / "one").c_str(), (dir / "two").c_str()), 0);
  ASSERT_EQ(symlink("missing.ini", (dir / "etc/dangling").c_str()), 0);
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  struct Case {
    std::string name, target;
  } cases[] = {{dir / "two", dir / "etc/real.ini"},
               {dir / "etc/real.ini", dir / "etc/real.ini"},
               {dir / "none", dir / "none"},
               {dir / "etc/dangling", dir / "etc/missing.ini"}};
  for (const Case& c : cases) {
    Handle h;
    std::string target;
    ASSERT_EQ(platform.OpenLocked(c.name, false, &h, &target), kOk) << c.name;
    EXPECT_EQ(target, c.target);
    EXPECT_TRUE(Exists(c.target));
    (void)platform.Close(h);
  }
  EXPECT_TRUE(testing::IsDirectory(dir / "etc"));
  Handle h;
  std::string target;
  EXPECT_EQ(platform.OpenLocked(dir / "loop", false, &h, &target), kPathNotFound);
}

TEST_F(PlatformTest, OpenLockedCreatesAndLocksOneAtATime) {
  Handle first, second;
  std::string target;
  ASSERT_EQ(platform.OpenLocked(dir / "c.ini", false, &first, &target), kOk);
  EXPECT_EQ(ReadFile(dir / "c.ini"), "");
  EXPECT_EQ(platform.OpenLocked(dir / "c.ini", false, &second, &target), kLockBusy);
  EXPECT_EQ(second, kNoHandle);
  (void)platform.Close(first);
  ASSERT_EQ(platform.OpenLocked(dir / "c.ini", false, &second, &target), kOk);
  (void)platform.Close(second);
  // Never a directory.
  EXPECT_EQ(platform.OpenLocked(dir.path(), false, &first, &target), kAccessDenied);
  EXPECT_EQ(platform.OpenLocked(dir / "nodir/c.ini", false, &first, &target), kPathNotFound);
}

// A run that waited while the holder renamed a new file over the old one must lock the new one.
TEST_F(PlatformTest, OpenLockedWaitsAndTakesTheFileThatReplacedTheLockedOne) {
  WriteFile(dir / "c.ini", "old");
  Handle held;
  std::string target;
  ASSERT_EQ(platform.OpenLocked(dir / "c.ini", false, &held, &target), kOk);
  Handle got = kNoHandle;
  Result code = kGeneralFailure;
  std::thread waiter([&] {
    PosixPlatform other;
    std::string other_target;
    code = other.OpenLocked(dir / "c.ini", true, &got, &other_target);
  });
  // Only once the waiter waits on the old file does the swap test anything.
  struct stat old;
  ASSERT_EQ(stat((dir / "c.ini").c_str(), &old), 0);
  const std::string waiting = ":" + std::to_string(old.st_ino) + " ";
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    std::istringstream locks(ReadFile("/proc/locks"));
    for (std::string line; std::getline(locks, line);) {
      if (line.find("->") != std::string::npos && line.find(waiting) != std::string::npos) {
        seen = true;
      }
    }
    if (!seen) usleep(1000);
  }
  ASSERT_TRUE(seen) << "the waiter never waited";
  WriteFile(dir / "new", "new");
  ASSERT_EQ(rename((dir / "new").c_str(), (dir / "c.ini").c_str()), 0);
  (void)platform.Close(held);
  waiter.join();
  ASSERT_EQ(code, kOk);
  struct stat locked, named;
  ASSERT_EQ(fstat(got, &locked), 0);
  ASSERT_EQ(stat((dir / "c.ini").c_str(), &named), 0);
  EXPECT_EQ(locked.st_ino, named.st_ino);
  Handle again;
  EXPECT_EQ(platform.OpenLocked(dir / "c.ini", false, &again, &target), kLockBusy);
  (void)platform.Close(got);
}

TEST(PlatformServices, ClockMemoryAndExecutable) {
  PosixPlatform platform;
  const int day = platform.DayOfMonth();
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
  EXPECT_GT(platform.FreeMemory(), 0u);
  const std::string exe = platform.ExecutablePath();
  EXPECT_EQ(exe.front(), '/');
  EXPECT_NE(exe.find("sackkpr_tests"), std::string::npos);
}

}  // namespace
}  // namespace sackkpr
