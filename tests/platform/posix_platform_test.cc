/*
 * Checks the POSIX host against the real kernel: the tests build files, links, pipes and child
 * processes, call the platform, and compare both the result code and what is then on disk. A plain
 * fixture gives a fresh host and directory, and a parameterised one repeats its tests with file
 * system features switched off, so the fallbacks must meet the same expectations. The umask, the
 * current directory and standard output belong to the whole process, so a test that changes one
 * saves it first and puts it back. Forked children report through their exit status or the signal
 * that ends them, and the parent does the checking. Tests that need files of another owner skip,
 * or check less, without root.
 */
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "io/read_only.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::Exists;
using testing::IsDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// gtest builds the fixture anew for each test, so no file or platform state passes from one to the
// next. A File local to a test body closes before the directory goes.
class PlatformTest : public ::testing::Test {
 protected:
  PosixPlatform platform;
  TempDir dir;
};

// The program's own name is dropped and the rest kept byte for byte: spaces, a wildcard, a tab, a
// control byte and bytes that are not UTF-8. With a count of 1 or 0 the list is empty; 0 needs
// care, because a range from argv + 1 to argv + 0 would run backwards.
TEST(Arguments, AreTakenAsTheShellHandsThemOver) {
  std::string a0 = "sackkpr", a1 = "-F/srv/My Files/*.ZIP", a2 = "", a3 = "x\ty\001z", a4 = "  ",
              a5 = "\xFE\xE0";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data()};
  EXPECT_EQ(PosixPlatform(6, argv).Process().arguments,
            (std::vector<std::string>{a1, a2, a3, a4, a5}));
  EXPECT_EQ(PosixPlatform(1, argv).Process().arguments, std::vector<std::string>{});
  EXPECT_EQ(PosixPlatform(0, argv).Process().arguments, std::vector<std::string>{});
}

// A Result compares equal to its broad code while error() and reason() keep the system's own
// cause, so two failures with one code can still be told apart.
TEST_F(PlatformTest, ResultsOfOpenCarryTheirReason) {
  File f;
  const Result missing = platform.Open(dir / "missing", Access::kRead, &f);
  EXPECT_EQ(missing, kNotFound);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.reason(), "No such file or directory");
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(platform.Open(dir / "nodir/missing", Access::kRead, &f), kNotFound);
  WriteFile(dir / "file", "x");
  // A path that goes through a regular file fails with ENOTDIR, not ENOENT. Both become kNotFound,
  // and the text alone shows the difference.
  const Result below = platform.Open(dir / "file/below", Access::kRead, &f);
  EXPECT_EQ(below, kNotFound);
  EXPECT_EQ(below.reason(), "Not a directory");
  // The system lets a directory be opened for reading, so this refusal has to come from looking at
  // the type of what was opened.
  const Result directory = platform.Open(dir.path(), Access::kRead, &f);
  EXPECT_EQ(directory, kAccessDenied);
  EXPECT_EQ(directory.reason(), "Is a directory");
  // A FIFO is not a regular file either, so it is refused by its type and the File stays closed.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(platform.Open(dir / "fifo", Access::kReadWrite, &f), kAccessDenied);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(Result().reason(), "");
  // A Result made from a code alone has no errno from a call, yet it still gives the system's text
  // that suits the code.
  EXPECT_EQ(Result(kDiskFull).reason(), "No space left on device");
}

// Read-only is the owner's write bit, which the callers that erase, truncate or replace files
// ask for; the operations themselves do what the system allows.
TEST_F(PlatformTest, ReadOnlyIsTheCallersToAsk) {
  WriteFile(dir / "ro", "keep");
  WriteFile(dir / "rw", "free");
  testing::SetReadOnly(dir / "ro", true);
  FileStamp ro, rw;
  // Stamps are compared instead of trying to write, because a write by root succeeds whatever the
  // mode says.
  ASSERT_EQ(platform.StampOf(dir / "ro", &ro), kOk);
  ASSERT_EQ(platform.StampOf(dir / "rw", &rw), kOk);
  EXPECT_TRUE(ReadOnly(ro));
  EXPECT_FALSE(ReadOnly(rw));
  // The host says what the system allows: root may write a read-only file.
  EXPECT_EQ(platform.MayWrite(dir / "ro"), geteuid() == 0 ? kOk : kAccessDenied);
  EXPECT_EQ(platform.MayWrite(dir / "rw"), kOk);
  EXPECT_EQ(platform.MayWrite(dir / "none"), kNotFound);
  File f;
  // Without the owner's write bit a file can still be opened for reading.
  ASSERT_EQ(platform.Open(dir / "ro", Access::kRead, &f), kOk);
}

// Follows one file of 11 bytes through its life: made by an append, measured, synced, read at an
// offset and in sequence, then cut to 5 bytes.
TEST_F(PlatformTest, ReadWriteStampTruncate) {
  File f;
  ASSERT_EQ(platform.OpenAppend(dir / "f", &f), kOk);
  ASSERT_EQ(platform.Write(f.handle(), "hello world", 11), kOk);
  FileStamp stamp;
  EXPECT_EQ(platform.Stamp(f.handle(), &stamp), kOk);
  EXPECT_EQ(stamp.size, 11);
  EXPECT_EQ(platform.Sync(f.handle(), SyncOp::kFile), kOk);
  EXPECT_EQ(f.Close(), kOk);
  EXPECT_FALSE(f.is_open());

  ASSERT_EQ(platform.Open(dir / "f", Access::kReadWrite, &f), kOk);
  char block[32];
  size_t done = 0;
  // A read at an offset leaves the file where it stands.
  ASSERT_EQ(platform.Read(f.handle(), block, sizeof block, &done, 6), kOk);
  EXPECT_EQ(std::string(block, done), "world");
  // This read starts at 0 although the one before it began at 6. It takes 5 bytes, and the next
  // asks for 32 and gets the 6 that are left: a short read is kOk, with the count in `done`.
  ASSERT_EQ(platform.Read(f.handle(), block, 5, &done), kOk);
  EXPECT_EQ(std::string(block, done), "hello");
  ASSERT_EQ(platform.Read(f.handle(), block, sizeof block, &done), kOk);
  EXPECT_EQ(std::string(block, done), " world");
  // The end of the file is no error: the read gives kOk and a count of 0, so a caller's loop must
  // stop on the count.
  ASSERT_EQ(platform.Read(f.handle(), block, sizeof block, &done), kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(platform.Truncate(f.handle(), 5), kOk);
  // Assigning an empty File closes the one held before. The file is then read back by name, and 5
  // of its 11 bytes remain.
  f = File();
  EXPECT_EQ(ReadFile(dir / "f"), "hello");
  // No descriptor has this number, so the read must come back as a failure.
  EXPECT_NE(platform.Read(12345, block, 1, &done), kOk);
  // A write goes whole or fails, with the reason.
  ASSERT_EQ(platform.Open("/dev/null", Access::kWrite, &f), kAccessDenied);  // no regular file
  ASSERT_EQ(platform.Open(dir / "f", Access::kRead, &f), kOk);
  // The file is open for reading only, so the kernel refuses the write with EBADF, which has no
  // code of its own and becomes kFailed.
  const Result refused = platform.Write(f.handle(), "x", 1);
  EXPECT_EQ(refused, kFailed);
  EXPECT_EQ(refused.reason(), "Bad file descriptor");
}

// An owned file closes itself when it goes, and moves without closing.
TEST_F(PlatformTest, FilesCloseThemselves) {
  File f;
  ASSERT_EQ(platform.OpenAppend(dir / "f", &f), kOk);
  const Handle handle = f.handle();
  // The move hands over the descriptor itself: the number stays the same, and the source no longer
  // owns it, so it is closed once and not twice.
  File moved = std::move(f);
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(moved.handle(), handle);
  // F_GETFD changes nothing and fails just when the descriptor is not open, which makes it a probe
  // for whether the file was closed.
  EXPECT_NE(fcntl(handle, F_GETFD), -1);
  { File gone = std::move(moved); }
  // Nothing is opened between the close and this probe, so the number cannot have been given to
  // another file.
  EXPECT_EQ(fcntl(handle, F_GETFD), -1);
  EXPECT_EQ(moved.Close(), kOk);  // nothing left to close
}

// Each test runs with every feature of the file system, and again as on file systems without
// unnamed files or without RENAME_NOREPLACE.
enum class Features { kAll, kNoUnnamedFiles, kNoRenameNoReplace };

// The switches add up: kNoRenameNoReplace turns off only that rename, kNoUnnamedFiles turns off
// both features, and kAll leaves the host as it is.
class FeaturesTest : public ::testing::TestWithParam<Features> {
 protected:
  FeaturesTest() {
    if (GetParam() == Features::kNoUnnamedFiles) platform.DisableUnnamedFiles();
    if (GetParam() != Features::kAll) platform.DisableRenameNoReplace();
  }
  testing::TestHost platform;
  TempDir dir;
};

// Runs every TEST_P of this fixture three times, once for each value.
INSTANTIATE_TEST_SUITE_P(AllFileSystems, FeaturesTest,
                         ::testing::Values(Features::kAll, Features::kNoUnnamedFiles,
                                           Features::kNoRenameNoReplace));

// An empty `temp` means the file has no name at all; otherwise it holds the hidden name.
// NameTemporary needs both the handle and `temp`, since either may be what identifies the file.
TEST_P(FeaturesTest, TemporaryFilesAreUnseenUntilNamed) {
  std::string temp;
  File h;
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0666, &temp, &h), kOk);
  // Only with unnamed files switched off is a hidden name certain. In the other runs the file
  // system under the temporary directory decides, so the later checks go by whether `temp` is
  // empty.
  if (GetParam() == Features::kNoUnnamedFiles) {
    EXPECT_EQ(temp.rfind(dir / ".sackkpr.", 0), 0u) << temp;
  }
  ASSERT_EQ(platform.Write(h.handle(), "abc", 3), kOk);
  const auto before = testing::ListDirectory(dir.path());
  EXPECT_EQ(before.size(), temp.empty() ? 0u : 1u);  // nothing, or one hidden name
  if (!temp.empty()) {
    EXPECT_EQ(before[0][0], '.');
  }
  WriteFile(dir / "taken", "mine");
  // A taken name is refused without harm to either file: the temporary one can still be named, as
  // the next call to NameTemporary does.
  EXPECT_EQ(platform.NameTemporary(h.handle(), temp, dir / "taken"), kAlreadyExists);
  EXPECT_EQ(ReadFile(dir / "taken"), "mine");
  ASSERT_EQ(platform.NameTemporary(h.handle(), temp, dir / "new"), kOk);
  h = File();
  EXPECT_EQ(ReadFile(dir / "new"), "abc");
  // Where there was a hidden name it is gone as well, so the naming left no second entry behind.
  EXPECT_EQ(testing::ListDirectory(dir.path()), (std::vector<std::string>{"new", "taken"}));
  EXPECT_EQ(platform.CreateTemporary(dir / "missing/", 0666, &temp, &h), kNotFound);
  // The hidden-name form, as file systems without unnamed files get it.
  WriteFile(dir / ".hidden", "h");
  ASSERT_EQ(platform.Open(dir / ".hidden", Access::kReadWrite, &h), kOk);
  // The refusal must keep the hidden name, or the next call would have nothing left to move.
  EXPECT_EQ(platform.NameTemporary(h.handle(), dir / ".hidden", dir / "new"), kAlreadyExists);
  EXPECT_EQ(platform.NameTemporary(h.handle(), dir / ".hidden", dir / "other"), kOk);
  h = File();
  EXPECT_EQ(ReadFile(dir / "other"), "h");
}

// What a run makes goes to the users of the directory it is made in, so that a mailer running as
// that group (or, after a run as root, as that owner) can send and delete it.
TEST_P(FeaturesTest, WhatIsMadeIsSharedWithItsDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another owner needs root";
  // This umask takes the group's write bit from whatever is made, so the 0664 and 0775 expected
  // below show that the host puts it back after creation.
  const mode_t old_umask = umask(022);
  // One way of making an entry. `make` takes the parent with its trailing slash and adds the name,
  // and `directory` picks which of the two expected modes applies.
  struct Make {
    const char* what;
    std::function<Result(const std::string& dir)> make;  // makes dir/"it"
    bool directory;
  };
  const std::vector<Make> makes = {
      {"MakeDir", [&](const std::string& d) { return platform.MakeDir(d + "it"); }, true},
      {"OpenAppend",
       [&](const std::string& d) {
         File f;
         return platform.OpenAppend(d + "it", &f);
       },
       false},
      {"CreateTemporary",
       [&](const std::string& d) {
         // The File must stay open until the name is given: an unnamed file exists only as long as
         // something holds it.
         File f;
         std::string temp;
         const Result made = platform.CreateTemporary(d, 0644, &temp, &f);
         return made == kOk ? platform.NameTemporary(f.handle(), temp, d + "it") : made;
       },
       false},
  };
  // parent mode | what a file gets | what a directory gets
  const std::vector<std::tuple<mode_t, mode_t, mode_t>> parents = {
      {02775, 0664, 02775}, {0755, 0664, 0775}, {0700, 0664, 0775}};
  for (const Make& make : makes) {
    // Only the set-group-ID bit of the parent passes on, and only to a directory: 02775 gives
    // 02775, while 0755 and 0700 both give 0775. A file gets 0664 in all three.
    for (const auto& [parent_mode, file_mode, dir_mode] : parents) {
      SCOPED_TRACE(std::string(make.what) + " in a directory of mode " +
                   std::to_string(parent_mode));
      // The mode is written in decimal here, so 02775 becomes 1533. Each pair of maker and mode
      // has a parent of its own, and the name "it" is free every time.
      const std::string parent = dir / (std::string(make.what) + std::to_string(parent_mode));
      testing::MakeDirectory(parent);
      // The kernel takes owner and group as plain numbers, so no such account has to exist on the
      // machine.
      ASSERT_EQ(chown(parent.c_str(), 64123, 64124), 0);
      ASSERT_EQ(chmod(parent.c_str(), parent_mode), 0);
      ASSERT_EQ(make.make(parent + "/"), kOk);
      struct stat st;
      ASSERT_EQ(stat((parent + "/it").c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 64123u);
      EXPECT_EQ(st.st_gid, 64124u);
      // The mask 07777 keeps the set-id bits in the comparison; with 0777 an inherited
      // set-group-ID bit would go unnoticed.
      EXPECT_EQ(st.st_mode & 07777, make.directory ? dir_mode : file_mode);
    }
  }
  umask(old_umask);
}

// A private source gives a copy for its owner and the directory's group only, others never get to
// write, whatever the umask lets through, and what exists already is opened as it is.
TEST_P(FeaturesTest, OthersNeverWriteWhatIsMadeAndWhatExistsStaysAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another owner need root";
  // With a umask of 0 nothing is masked off, so a missing write bit for others below is the host's
  // own doing.
  const mode_t old_umask = umask(0);
  std::string temp;
  File f;
  // The mode asked for is widened for the group only: 0600 becomes 0660, and others get nothing.
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0600, &temp, &f), kOk);
  ASSERT_EQ(platform.NameTemporary(f.handle(), temp, dir / "private"), kOk);
  ASSERT_EQ(platform.OpenAppend(dir / "open", &f), kOk);
  ASSERT_EQ(platform.MakeDir(dir / "sub"), kOk);
  struct stat st;
  ASSERT_EQ(stat((dir / "private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  ASSERT_EQ(stat((dir / "open").c_str(), &st), 0);
  // 0664 and not 0666: others may read a file made by an append but not write it.
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ASSERT_EQ(stat((dir / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0775u);
  WriteFile(dir / "kept", "");
  ASSERT_EQ(chmod((dir / "kept").c_str(), 0600), 0);
  ASSERT_EQ(chown((dir / "kept").c_str(), 64125, 64126), 0);
  // Neither way of opening may chmod or chown a file that was there before, even though this run,
  // as root, could.
  ASSERT_EQ(platform.OpenOwn(dir / "kept", &f), kOk);
  ASSERT_EQ(platform.OpenAppend(dir / "kept", &f), kOk);
  ASSERT_EQ(stat((dir / "kept").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(st.st_uid == 64125u && st.st_gid == 64126u);
  umask(old_umask);
}

TEST_F(PlatformTest, ReplaceAndErase) {
  WriteFile(dir / "a", "A");
  WriteFile(dir / "b", "B");
  // With `replace` true the old contents of "b" are lost and the name "a" is gone, as with a plain
  // rename.
  EXPECT_EQ(platform.Rename(dir / "a", dir / "b", true), kOk);
  EXPECT_EQ(ReadFile(dir / "b"), "A");
  EXPECT_FALSE(Exists(dir / "a"));
  EXPECT_EQ(platform.Erase(dir / "b"), kOk);
  EXPECT_EQ(platform.Erase(dir / "b"), kNotFound);
  // A missing parent directory gives the same code as a missing file, so a caller that erases can
  // treat both as already gone.
  EXPECT_EQ(platform.Erase(dir / "x/b"), kNotFound);
  // Erase is for files: a directory is refused and stays.
  EXPECT_EQ(platform.Erase(dir.path()), kAccessDenied);
}

TEST_F(PlatformTest, DirectoryCodes) {
  EXPECT_EQ(platform.MakeDir(dir / "box"), kOk);
  // kAlreadyExists says that a directory has the name and can be used. For a file at the name,
  // mkdir gives the same EEXIST, but the host reports kFailed and keeps the reason, so a caller
  // does not take the file for a box.
  EXPECT_EQ(platform.MakeDir(dir / "box"), kAlreadyExists);
  WriteFile(dir / "file", "");
  const Result on_file = platform.MakeDir(dir / "file");
  EXPECT_EQ(on_file, kFailed);
  EXPECT_EQ(on_file.reason(), "File exists");
  // Only the last part of the path is made; missing parents are not filled in.
  EXPECT_EQ(platform.MakeDir(dir / "none/box"), kNotFound);
  // A backslash is a character of the name, as every name is taken byte for byte.
  EXPECT_EQ(platform.MakeDir(dir / "a\\back"), kOk);
  EXPECT_TRUE(IsDirectory(dir / "a\\back"));
  EXPECT_FALSE(testing::Exists(dir / "a"));
}

TEST_F(PlatformTest, CurrentDirectoryAndFullPath) {
  testing::TestHost host;
  std::string saved;
  // The current directory belongs to the whole process, and the temporary one is about to be
  // deleted, so the old one has to be restored at the end.
  ASSERT_EQ(host.CurrentDir(&saved), kOk);
  testing::MakeDirectory(dir / "sub");
  ASSERT_EQ(host.ChangeDir(dir / "sub"), kOk);
  char real[4096];
  // The system reports the current directory with its links resolved, while the temporary path may
  // go through one. The expected path is therefore built from the resolved form.
  ASSERT_NE(realpath((dir / "sub").c_str(), real), nullptr);
  // From <real>/sub the path "../x/./A.ZIP" becomes <real>/x/A.ZIP. Nothing called x exists, so
  // the path is worked out from its text and not looked up on disk.
  EXPECT_EQ(host.FullPath("../x/./A.ZIP"),
            std::string(real).substr(0, std::string(real).rfind('/')) + "/x/A.ZIP");
  EXPECT_EQ(host.FullPath("/abs//B.ZIP"), "/abs/B.ZIP");
  EXPECT_EQ(host.ChangeDir(dir / "missing"), kNotFound);
  ASSERT_EQ(host.ChangeDir(saved), kOk);
}

// The system lists a directory in no set order, so the order checked here is the host's. By bytes
// '.' comes before 'A', and 'A' before 'a'; the entries "." and ".." are left out.
TEST_F(PlatformTest, ListDirTellsEveryEntryInByteOrder) {
  for (const char* name : {"b.zip", "A.ZIP", ".hidden.zip", "readme"}) WriteFile(dir / name, name);
  testing::MakeDirectory(dir / "d.zip");
  ASSERT_EQ(mkfifo((dir / "f.zip").c_str(), 0644), 0);
  ASSERT_EQ(symlink((dir / "b.zip").c_str(), (dir / "l.zip").c_str()), 0);
  // The target does not exist, yet the entry is listed as a link: the kind is that of the entry
  // itself and not of what it leads to.
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "m.zip").c_str()), 0);
  WriteFile(dir / "a\\b.zip", "a name with a backslash");
  std::vector<DirEntry> entries;
  EXPECT_EQ(platform.ListDir(dir.path(), &entries), kOk);
  using Kind = DirEntry::Kind;
  const std::vector<std::pair<std::string, Kind>> expected = {
      {".hidden.zip", Kind::kFile}, {"A.ZIP", Kind::kFile},      {"a\\b.zip", Kind::kFile},
      {"b.zip", Kind::kFile},       {"d.zip", Kind::kDirectory}, {"f.zip", Kind::kOther},
      {"l.zip", Kind::kLink},       {"m.zip", Kind::kLink},      {"readme", Kind::kFile}};
  std::vector<std::pair<std::string, Kind>> got;
  for (const DirEntry& entry : entries) got.emplace_back(entry.name, entry.kind);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(platform.ListDir(dir / "nodir", &entries), kNotFound);
  // A regular file has no entries to list and gives the same code as a name that is not there.
  EXPECT_EQ(platform.ListDir(dir / "b.zip", &entries), kNotFound);
}

TEST_F(PlatformTest, OpenTextTakesPipesButNoDirectory) {
  File h;
  EXPECT_EQ(platform.OpenText(dir.path(), &h), kAccessDenied);
  EXPECT_EQ(platform.OpenText(dir / "missing", &h), kNotFound);
  if (fcntl(0, F_GETFD) == -1) return;        // no standard input to open here
  ASSERT_EQ(platform.OpenText("", &h), kOk);  // standard input
  EXPECT_NE(h.handle(), 0);                   // a copy: closing it leaves standard input open
  h = File();
  EXPECT_NE(fcntl(0, F_GETFD), -1);
}

// The mode comes from the file named and not from the 0600 passed beside it, and it is not widened
// for the group: 0640 stays 0640, where a file made without a model would get the group's write
// bit.
TEST_F(PlatformTest, CreateTemporaryLikeAnotherFile) {
  WriteFile(dir / "a", "");
  chmod((dir / "a").c_str(), 0640);
  const bool root = geteuid() == 0;
  // Only root may give a file to another owner, so a run by anyone else checks the mode alone.
  if (root) {
    ASSERT_EQ(chown((dir / "a").c_str(), 12345, 23456), 0);
  }
  File h;
  std::string temp;
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0600, dir / "a", &temp, &h), kOk);
  struct stat st;
  ASSERT_EQ(fstat(h.handle(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  if (root) {
    EXPECT_TRUE(st.st_uid == 12345 && st.st_gid == 23456);
  }
}

// ReadOnly is passed as the test for what to keep. Files and links are erased and reported, a
// directory inside is never entered, and the box goes only once it is empty.
TEST_F(PlatformTest, EmptyAndRemoveDirTouchesOnlyADirectoryOfItsOwn) {
  testing::MakeDirectory(dir / "box");
  WriteFile(dir / "box/a", "a");
  WriteFile(dir / "box/.hidden", "h");
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "box/link").c_str()), 0);
  WriteFile(dir / "outside", "keep");
  WriteFile(dir / "box/big", std::string(50000, 'n'));
  std::vector<ErasedFile> erased;
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "box", ReadOnly, &erased), kOk);
  EXPECT_FALSE(Exists(dir / "box"));
  // Every file erased, hidden ones and links too, with the bytes it held.
  std::vector<std::string> seen;
  for (const ErasedFile& file : erased) seen.push_back(file.name + " " + std::to_string(file.size));
  // The list comes in byte order of the names, and a link counts as 0 bytes whatever it points to.
  EXPECT_EQ(seen, (std::vector<std::string>{".hidden 1", "a 1", "big 50000", "link 0"}));
  EXPECT_EQ(ReadFile(dir / "outside"), "keep");  // the link went, not what it points to
  // A link to a directory, a file, nothing: never emptied.
  testing::MakeDirectory(dir / "real");
  WriteFile(dir / "real/x", "x");
  ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "linked").c_str()), 0);
  // Cleared so that the check for an empty list below speaks only of the three refused calls,
  // which must not report anything.
  erased.clear();
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "linked", ReadOnly, &erased), kAccessDenied);
  EXPECT_EQ(ReadFile(dir / "real/x"), "x");
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "outside", ReadOnly, &erased), kAccessDenied);
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "none", ReadOnly, &erased), kNotFound);
  EXPECT_TRUE(erased.empty());
  // A read-only file and a subdirectory stay, and so does the box.
  WriteFile(dir / "real/ro", "r");
  testing::SetReadOnly(dir / "real/ro", true);
  testing::MakeDirectory(dir / "real/sub");
  // Of three entries only "x" goes: "ro" is kept by the test passed in, and "sub" is a directory.
  // The box is then not empty, so the call is refused although a file was erased.
  EXPECT_EQ(platform.EmptyAndRemoveDir(dir / "real", ReadOnly, &erased), kAccessDenied);
  EXPECT_EQ(testing::ListDirectory(dir / "real"), (std::vector<std::string>{"ro", "sub"}));
  ASSERT_EQ(erased.size(), 1u);  // what went, also when the box stays
  EXPECT_EQ(erased[0].name, "x");
}

// A link at the name is refused and not followed, whether or not its target exists, so what it
// points to is neither opened nor made.
TEST_F(PlatformTest, OpenOwnNeverGoesThroughALink) {
  File h;
  // Nothing is made: a list appears only whole.
  EXPECT_EQ(platform.OpenOwn(dir / "list", &h), kNotFound);
  EXPECT_FALSE(Exists(dir / "list"));
  WriteFile(dir / "list", "l");
  ASSERT_EQ(platform.OpenOwn(dir / "list", &h), kOk);
  h = File();
  WriteFile(dir / "target", "t");
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  EXPECT_EQ(platform.OpenOwn(dir / "link", &h), kAccessDenied);
  // An open that creates files and follows links would have made "nowhere" through this link; the
  // check after it shows that nothing appeared.
  EXPECT_EQ(platform.OpenOwn(dir / "dangling", &h), kAccessDenied);
  EXPECT_FALSE(Exists(dir / "nowhere"));
  EXPECT_EQ(platform.OpenOwn(dir.path(), &h), kAccessDenied);
}

TEST_F(PlatformTest, StampsAndKernelCopies) {
  WriteFile(dir / "src", std::string(100000, 's'));
  chmod((dir / "src").c_str(), 0640);
  File in_file, out_file;
  ASSERT_EQ(platform.Open(dir / "src", Access::kReadWrite, &in_file), kOk);
  std::string temp;
  // The umask is in force only while the file is created and is put back before it is named, so
  // the mode checked at the end comes from the creation.
  const mode_t mask = umask(027);
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0664, &temp, &out_file), kOk);
  umask(mask);
  const Handle in = in_file.handle(), out = out_file.handle();
  FileStamp by_handle, by_name;
  ASSERT_EQ(platform.Stamp(in, &by_handle), kOk);
  ASSERT_EQ(platform.StampOf(dir / "src", &by_name), kOk);
  // One unchanged file gives equal stamps by handle and by name, which lets a caller tell whether
  // a name still leads to the file it holds.
  EXPECT_EQ(by_handle, by_name);
  EXPECT_EQ(by_handle.size, 100000);
  EXPECT_EQ(by_handle.permissions, 0640u);
  int64_t copied = 0;
  // Not every file system can copy inside the kernel, so kNotSupported is accepted and the
  // contents are then not checked. Otherwise 60000 of the 100000 bytes must go over, and the count
  // must say so.
  const Result code = platform.CopyRange(in, out, 60000, &copied);
  if (code != kNotSupported) {
    EXPECT_EQ(code, kOk);
    EXPECT_EQ(copied, 60000);
  }
  ASSERT_EQ(platform.NameTemporary(out, temp, dir / "dst"), kOk);
  out_file = File();
  if (code == kOk) {
    EXPECT_EQ(ReadFile(dir / "dst"), std::string(60000, 's'));
  }
  FileStamp other;
  ASSERT_EQ(platform.StampOf(dir / "dst", &other), kOk);
  // The two files differ in size and in mode at the least, so their stamps cannot be equal.
  EXPECT_NE(other, by_handle);
  EXPECT_EQ(other.permissions, 0660u);  // 0664 less the umask 027, and the group's read and write
}

// Times beyond what 64 bits of nanoseconds hold are held at the ends, never wrapped around.
TEST_F(PlatformTest, StampsOfFarTimes) {
  WriteFile(dir / "f", "x");
  // The limit is about 9.22e18 ns. 1798329600 s is about 1.80e18 ns and fits; 10413792000 s is
  // about 1.04e19 ns and is held at INT64_MAX.
  struct Case {
    int64_t seconds;
    int64_t expected_ns;
  } cases[] = {
      {1798329600, int64_t{1798329600} * 1000000000},  // 2026-12-27
      {10413792000, INT64_MAX},                        // 2300-01-01
  };
  for (const Case& c : cases) {
    const struct timespec times[2] = {{c.seconds, 0}, {c.seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f").c_str(), times, 0), 0);
    FileStamp stamp;
    ASSERT_EQ(platform.StampOf(dir / "f", &stamp), kOk);
    EXPECT_EQ(stamp.modified_ns, c.expected_ns) << c.seconds;
  }
}

TEST_F(PlatformTest, EraseRemovesAFileWhateverItsMode) {
  WriteFile(dir / "ours", "x");
  testing::SetReadOnly(dir / "ours", true);
  // Removing a name needs the right to write its directory, not the file, so the read-only mode
  // does not stop it.
  EXPECT_EQ(platform.Erase(dir / "ours"), kOk);
  EXPECT_FALSE(Exists(dir / "ours"));
  EXPECT_EQ(platform.Erase(dir / "ours"), kNotFound);
}

TEST_F(PlatformTest, RenameNeverReplaces) {
  for (const bool noreplace : {true, false}) {
    SCOPED_TRACE(noreplace ? "renameat2" : "link and unlink");
    // The second value chooses between the two ways of renaming without replacing, and both must
    // give the same codes and leave the same files.
    platform.SetFeatures({true, noreplace});
    const std::string a = dir / "a", b = dir / "b", c = dir / "c";
    WriteFile(a, "a");
    WriteFile(c, "c");
    ASSERT_EQ(platform.Rename(a, b, false), kOk);
    EXPECT_FALSE(Exists(a));
    EXPECT_EQ(ReadFile(b), "a");
    // A refused rename must leave both files as they were, the source under its old name too.
    EXPECT_EQ(platform.Rename(c, b, false), kAlreadyExists);
    EXPECT_EQ(ReadFile(b), "a");
    EXPECT_EQ(ReadFile(c), "c");
    // The source is gone and the target is taken, and the missing source is what gets reported.
    EXPECT_EQ(platform.Rename(a, b, false), kNotFound);
    // Both names have to be free again for the second round, which starts with the same renames.
    unlink(b.c_str());
    unlink(c.c_str());
  }
}

TEST_F(PlatformTest, ALeaseBreaksWhenAnotherProcessOpensTheFile) {
  WriteFile(dir / "f", "f");
  File f;
  ASSERT_EQ(platform.Open(dir / "f", Access::kRead, &f), kOk);
  // While the lease is held, the kernel stops another process that opens the file for writing
  // until the holder lets go. HoldOff with kCheckLease gives kOk until such an open comes, and
  // kLockBusy from then on.
  ASSERT_EQ(platform.HoldOff(f.handle(), HoldOp::kLease), kOk);
  EXPECT_EQ(platform.HoldOff(f.handle(), HoldOp::kCheckLease), kOk);
  const pid_t opener = fork();
  if (opener == 0) {
    // Waits here until the lease ends.
    const int fd = open((dir / "f").c_str(), O_WRONLY | O_APPEND);
    // _exit leaves without running destructors or the rest of the tests, so the child cannot
    // delete the directory its parent still uses.
    _exit(fd >= 0 && write(fd, "+", 1) == 1 ? 0 : 1);
  }
  bool broken = false;
  // Polls for about two seconds at most, one millisecond at a time, because nothing says when the
  // child will reach its open.
  for (int i = 0; i < 2000 && !broken; ++i) {
    broken = platform.HoldOff(f.handle(), HoldOp::kCheckLease) == kLockBusy;
    if (!broken) usleep(1000);
  }
  EXPECT_TRUE(broken);
  FileStamp stamp;  // through the leased file: an open of our own would break the lease too
  ASSERT_EQ(platform.Stamp(f.handle(), &stamp), kOk);
  EXPECT_EQ(stamp.size, 1) << "the opener did not wait";
  // The lease must end before the wait below: the child is stopped until then, and the parent
  // would wait for it in vain.
  EXPECT_EQ(platform.HoldOff(f.handle(), HoldOp::kEndLease), kOk);
  int status = 0;
  ASSERT_EQ(waitpid(opener, &status, 0), opener);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir / "f"), "f+");
}

TEST_F(PlatformTest, ADirectoryLockHoldsOffOthersAndFollowsTheName) {
  const std::string box = dir / "box";
  testing::MakeDirectory(box);
  File held;
  ASSERT_EQ(platform.LockDir(box + "/", &held), kOk);
  const pid_t other = fork();
  if (other == 0) {
    // A flock belongs to the open file description, and the child shares the one it inherited. It
    // has to open the directory again, or it would be asking for a lock it already holds.
    const int fd = open(box.c_str(), O_RDONLY | O_DIRECTORY);
    _exit(fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(other, &status, 0), other);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another process took the lock";
  // A box removed and made again while a run waits is another one: the waiter locks that.
  File got;
  Result code;
  std::thread waiter([&] { code = platform.LockDir(box, &got); });
  // Gives the waiter time to open the old directory and block on its lock before that directory is
  // removed.
  usleep(20000);
  ASSERT_EQ(rmdir(box.c_str()), 0);
  testing::MakeDirectory(box);
  // Closing the file frees the lock, so the waiter gets one on a directory that no longer has a
  // name. It has to compare what it locked with what the name leads to now, and try again.
  held = File();
  waiter.join();
  ASSERT_EQ(code, kOk);
  struct stat locked, named;
  ASSERT_EQ(fstat(got.handle(), &locked), 0);
  ASSERT_EQ(stat(box.c_str(), &named), 0);
  // The new directory was made while the old one was still held open, so the two cannot share an
  // inode number, and equality here proves that the new one is locked.
  EXPECT_EQ(locked.st_ino, named.st_ino);
  EXPECT_EQ(platform.LockDir(dir / "none", &got), kNotFound);
}

// The lock of a file's directory is taken where the links from its name end, and the file's own
// name comes back.
TEST_F(PlatformTest, TheDirectoryOfAFileIsLockedWhereItsLinksLead) {
  testing::MakeDirectory(dir / "real");
  WriteFile(dir / "real/f.ini", "x");
  // A relative target counts from the directory of the link, not from the current one, so "one"
  // leads to real/f.ini below the temporary directory.
  ASSERT_EQ(symlink("real/f.ini", (dir / "one").c_str()), 0);
  ASSERT_EQ(symlink((dir / "one").c_str(), (dir / "two").c_str()), 0);
  // The file at the end need not exist: its directory does, and that is what gets locked, with the
  // name the file would have.
  ASSERT_EQ(symlink("real/none.ini", (dir / "dangling").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir / "real/f.ini", dir / "real/f.ini"},
      {dir / "one", dir / "real/f.ini"},
      {dir / "two", dir / "real/f.ini"},
      {dir / "dangling", dir / "real/none.ini"},
  };
  for (const auto& [name, file] : cases) {
    File held;
    std::string target;
    ASSERT_EQ(platform.LockDirOf(name, false, &held, &target), kOk) << name;
    EXPECT_EQ(target, file);
    struct stat locked, real;
    ASSERT_EQ(fstat(held.handle(), &locked), 0);
    ASSERT_EQ(stat((dir / "real").c_str(), &real), 0);
    EXPECT_EQ(locked.st_ino, real.st_ino) << name;
    File again;
    // A second open of the directory meets the lock even in the same process, and with `false` the
    // call reports that instead of waiting. `held` closes at the end of each round, which frees
    // the lock for the next name.
    EXPECT_EQ(platform.LockDirOf(name, false, &again, &target), kLockBusy) << name;
  }
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  File held;
  std::string target;
  // A link to itself never ends, so no directory is reached. The call may wait here, yet it
  // returns at once, because there is nothing to wait for.
  const Result looped = platform.LockDirOf(dir / "loop", true, &held, &target);
  EXPECT_EQ(looped, kNotFound);
  EXPECT_EQ(looped.error(), ELOOP);
  EXPECT_FALSE(held.is_open());
}

// Makes `name`, guarded by EraseAtEnd, as a busy flag is made; kAlreadyExists where it is taken.
Result MakeGuarded(Platform& platform, const std::string& name) {
  // The file is made under a second name and then renamed without replacing, so the flag appears
  // in one step and of two runs only one can get it. EraseAtEnd passes on the result of the
  // change.
  return platform.EraseAtEnd(name, [&] {
    File file;
    const Result made = platform.OpenAppend(name + ".new", &file);
    if (!made.ok()) return made;
    const Result named = platform.Rename(name + ".new", name, false);
    // The leftover is erased and the outcome of that ignored, so the caller sees why the rename
    // failed.
    if (!named.ok()) (void)platform.Erase(name + ".new");
    return named;
  });
}

// Drops the guard and erases the name, as a busy flag goes.
Result DropGuarded(Platform& platform, const std::string& name) {
  // The erase is handed over as the change, so the guard is dropped and the name removed in one
  // call, whose result is that of the erase.
  return platform.EraseAtEnd("", [&] { return platform.Erase(name); });
}

TEST_F(PlatformTest, ANameGuardedGoesWithTheProcess) {
  const std::string flag = dir / "139c0034.bsy";
  ASSERT_EQ(MakeGuarded(platform, flag), kOk);
  EXPECT_EQ(MakeGuarded(platform, flag), kAlreadyExists);
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"139c0034.bsy"});
  EXPECT_EQ(DropGuarded(platform, flag), kOk);
  EXPECT_FALSE(Exists(flag));
  EXPECT_EQ(MakeGuarded(platform, dir / "none/x.bsy"), kNotFound);
  // The change given here would succeed, so kNotFound can only come from the guard refusing a name
  // that is too long to hold.
  EXPECT_EQ(platform.EraseAtEnd(dir / std::string(kPathMax, 'x'), [] { return Result(); }),
            kNotFound);
  // Each signal is tried in a child of its own, since it has to end the process. The name must be
  // gone by the time the parent has collected it.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const pid_t holder = fork();
    if (holder == 0) {
      PosixPlatform own;
      if (MakeGuarded(own, flag) != kOk) _exit(1);
      raise(signal);
      // Reached only if the signal did not end the child; the parent would then see an ordinary
      // exit.
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    // The child must still die of the signal it was sent, and not exit in some other way after the
    // cleanup, so that whoever waits for it sees the true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(Exists(flag));
  }
  // A flag that was dropped is not erased by a later signal.
  const pid_t holder = fork();
  if (holder == 0) {
    PosixPlatform own;
    if (MakeGuarded(own, flag) != kOk || DropGuarded(own, flag) != kOk) _exit(1);
    // The same name made again by other means stands for the flag of another run, which the
    // dropped guard must leave alone.
    WriteFile(flag, "another's");
    raise(SIGTERM);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadFile(flag), "another's");
}

TEST(PlatformServices, WhichProcessesRun) {
  PosixPlatform platform;
  EXPECT_TRUE(platform.ProcessAlive(getpid()));
  // A signal to this process may be refused for lack of rights, and a refusal still proves that it
  // runs.
  EXPECT_TRUE(platform.ProcessAlive(1));  // whoever's it is
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  // A child that has ended keeps its number until it is waited for, and would count as running
  // before that.
  waitpid(gone, nullptr, 0);
  EXPECT_FALSE(platform.ProcessAlive(gone));
  // To kill(), 0 and -1 mean groups of processes and not one, so passing them through would find
  // something alive.
  EXPECT_FALSE(platform.ProcessAlive(0));
  EXPECT_FALSE(platform.ProcessAlive(-1));
}

// A descriptor of its own: closing the file leaves the process's standard output open.
TEST(PlatformServices, TheConsoleIsAFileOfItsOwn) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(pipe_fds[1], STDOUT_FILENO), STDOUT_FILENO);
  PosixPlatform platform;
  File out;
  FileStamp stamp;
  // Set beforehand so that the check below shows that the call overwrites it for a pipe.
  stamp.terminal = true;
  // The results are kept and checked only after standard output is back, because a failure printed
  // by gtest now would go into the pipe.
  const Result given = platform.Open("", Access::kConsole, &out, &stamp);
  const Result written = out.Write("ab", 2);
  const Result closed = out.Close();
  const bool still_open = write(STDOUT_FILENO, "c", 1) == 1;
  dup2(saved, STDOUT_FILENO);
  close(saved);
  // The other write ends are closed by now, so with this one gone the read below meets the end of
  // the pipe and cannot hang, even if nothing was written.
  close(pipe_fds[1]);
  // Zeroed so that the three bytes read end as a string.
  char got[8] = {};
  EXPECT_EQ(read(pipe_fds[0], got, sizeof got), 3);
  close(pipe_fds[0]);
  EXPECT_EQ(given, kOk);
  EXPECT_FALSE(stamp.terminal);
  EXPECT_FALSE(stamp.regular);
  EXPECT_EQ(written, kOk);
  EXPECT_EQ(closed, kOk);
  EXPECT_TRUE(still_open);
  EXPECT_EQ(std::string(got), "abc");
}

// A terminal, and no other device or file, is one; a stamp of anything else never says so.
TEST(PlatformServices, TheConsoleSaysWhetherItIsATerminal) {
  // O_NOCTTY keeps the new terminal from becoming the controlling one of the test process. Its
  // other side can be opened only after grantpt and unlockpt.
  const int pty = posix_openpt(O_RDWR | O_NOCTTY);
  if (pty < 0 || grantpt(pty) != 0 || unlockpt(pty) != 0) GTEST_SKIP() << "no terminals here";
  testing::TempDir dir;
  WriteFile(dir / "f", "");
  const std::pair<std::string, bool> cases[] = {
      {ptsname(pty), true}, {"/dev/null", false}, {dir / "f", false}};
  PosixPlatform platform;
  for (const auto& [name, terminal] : cases) {
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(fd, 0) << name;
    const int saved = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    File out;
    FileStamp stamp;
    const Result given = platform.Open("", Access::kConsole, &out, &stamp);
    out = File();
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(fd);
    EXPECT_EQ(given, kOk) << name;
    EXPECT_EQ(stamp.terminal, terminal) << name;
    FileStamp by_name;
    ASSERT_EQ(platform.StampOf(name, &by_name), kOk);
    // Even the terminal itself is not called one when it is looked up by name: only an open of the
    // console sets that mark.
    EXPECT_FALSE(by_name.terminal) << name;
  }
  // The master side stays open until here, because the terminal works only as long as it does.
  close(pty);
}

TEST(PlatformServices, ClockMemoryAndExecutable) {
  PosixPlatform platform;
  const auto local_date = [] {
    const time_t now = time(nullptr);
    struct tm local;
    EXPECT_NE(localtime_r(&now, &local), nullptr);
    // struct tm counts years from 1900 and months from 0, while the calendar types take both as
    // they are written.
    return std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday;
  };
  const std::chrono::year_month_day before = local_date();
  const std::chrono::year_month_day today = platform.Today();
  EXPECT_TRUE(today == before || today == local_date());  // midnight may pass in between
  EXPECT_GT(platform.FreeMemory(), 0u);
  const std::string exe = platform.Process().executable;
  EXPECT_EQ(exe.front(), '/');
  // The path must be that of this test binary, which runs the host, and the check before it makes
  // sure it is absolute.
  EXPECT_NE(exe.find("sackkpr_unit_tests"), std::string::npos);
  EXPECT_EQ(platform.Process().id, getpid());
  EXPECT_EQ(platform.Process().Variable("PATH"), std::getenv("PATH"));
  EXPECT_EQ(platform.Process().Variable("SACKKPR_NOT_SET"), "");
}

}  // namespace
}  // namespace sackkpr
