// Directories held as trees: nothing below one that others may write goes through a link, the
// directory held is the one worked in whatever is renamed later, and a run as root acts in a tree
// of another user with that user's rights.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "io/read_only.h"
#include "platform/posix_platform.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::Exists;
using testing::ListDirectory;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct StatusOf {
  explicit StatusOf(const std::string& path) { ok = lstat(path.c_str(), &st) == 0; }
  struct stat st {};
  bool ok = false;
};

// A tree that others may write, with a link in it to a directory outside.
class StrictTree : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(root);
    ASSERT_EQ(chmod(root.c_str(), 0777), 0);
    MakeDirectory(victim);
    WriteFile(victim + "/secret", "root's");
    ASSERT_EQ(symlink(victim.c_str(), (root + "/box").c_str()), 0);
    ASSERT_EQ(symlink((victim + "/secret").c_str(), (root + "/file").c_str()), 0);
    ASSERT_EQ(platform.HoldTree(root), kOk);
  }

  PosixPlatform platform;
  TempDir dir;
  const std::string root = dir / "spool", victim = dir / "victim";
};

TEST_F(StrictTree, NothingBelowItGoesThroughALink) {
  std::string unused;
  File file;
  std::vector<ErasedFile> erased;
  const std::pair<const char*, std::function<Result()>> operations[] = {
      {"OpenAppend of a new file", [&] { return platform.OpenAppend(root + "/box/a", &file); }},
      {"OpenAppend", [&] { return platform.OpenAppend(root + "/box/log", &file); }},
      {"OpenAppend of the link", [&] { return platform.OpenAppend(root + "/file", &file); }},
      {"Open", [&] { return platform.Open(root + "/file", Access::kRead, &file); }},
      {"OpenOwn", [&] { return platform.OpenOwn(root + "/file", &file); }},
      {"MakeDir below", [&] { return platform.MakeDir(root + "/box/sub"); }},
      {"MakeDir", [&] { return platform.MakeDir(root + "/box"); }},
      {"CreateTemporary",
       [&] { return platform.CreateTemporary(root + "/box/", 0644, &unused, &file); }},
      {"LockDir", [&] { return platform.LockDir(root + "/box", &file); }},
      {"EmptyAndRemoveDir",
       [&] { return platform.EmptyAndRemoveDir(root + "/box", ReadOnly, &erased); }},
      {"Erase below", [&] { return platform.Erase(root + "/box/secret"); }},
  };
  for (const auto& [what, operation] : operations) {
    EXPECT_NE(operation(), kOk) << what;
    EXPECT_FALSE(file.is_open()) << what;
    EXPECT_EQ(ListDirectory(victim), std::vector<std::string>{"secret"}) << what;
    EXPECT_EQ(ReadFile(victim + "/secret"), "root's") << what;
  }
  EXPECT_TRUE(erased.empty());
  // The box that is a link says so, in the program's own words.
  EXPECT_EQ(platform.MakeDir(root + "/box").error(), ELOOP);
  EXPECT_TRUE(Exists(root + "/box"));
}

TEST_F(StrictTree, TheDirectoryHeldIsTheOneWorkedIn) {
  MakeDirectory(root + "/real");
  ASSERT_EQ(platform.MakeDir(root + "/real/sub"), kOk);
  // The tree's owner renames it away and puts a link to a directory of root's in its place.
  ASSERT_EQ(rename(root.c_str(), (dir / "moved").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), root.c_str()), 0);
  File file;
  ASSERT_EQ(platform.OpenAppend(root + "/real/sub/x", &file), kOk);
  EXPECT_TRUE(Exists(dir / "moved/real/sub/x"));
  EXPECT_EQ(ListDirectory(victim), std::vector<std::string>{"secret"});
}

TEST(HeldTree, ItsRootIsReachedThroughTrustedLinksOnly) {
  TempDir dir;
  const std::string open_dir = dir / "open", victim = dir / "victim";
  MakeDirectory(open_dir);
  MakeDirectory(victim);
  ASSERT_EQ(chmod(open_dir.c_str(), 0777), 0);
  ASSERT_EQ(symlink(victim.c_str(), (open_dir + "/boxes").c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), (dir / "boxes").c_str()), 0);
  PosixPlatform platform;
  // One that anybody could have put there is refused, and so is everything below it.
  const Result held = platform.HoldTree(open_dir + "/boxes");
  EXPECT_EQ(held.error(), ELOOP);
  File file;
  EXPECT_EQ(platform.OpenAppend(open_dir + "/boxes/x", &file).error(), ELOOP);
  EXPECT_EQ(platform.MakeDir(open_dir + "/boxes/024SS01K.00").error(), ELOOP);
  EXPECT_TRUE(ListDirectory(victim).empty());
  // One in a directory that only its owner may write leads where it says.
  EXPECT_EQ(platform.HoldTree(dir / "boxes/"), kOk);
  EXPECT_EQ(platform.OpenAppend(dir / "boxes/x", &file), kOk);
  EXPECT_TRUE(Exists(victim + "/x"));
}

// Makes `dir`/spool, a tree of `nobody` with a directory "roots" of root's own in it: that user,
// or null where the run is not root or has no such user to lend the tree to.
const struct passwd* NobodysSpool(const TempDir& dir) {
  const struct passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || nobody == nullptr) return nullptr;
  EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
  MakeDirectory(dir / "spool");
  MakeDirectory(dir / "spool/roots");
  EXPECT_EQ(chown((dir / "spool").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  return nobody;
}

TEST(HeldTree, RootActsInATreeOfAnotherUserWithThatUsersRights) {
  TempDir dir;
  const struct passwd* nobody = NobodysSpool(dir);
  if (nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const std::string tree = dir / "spool";
  PosixPlatform platform;
  ASSERT_EQ(platform.HoldTree(tree), kOk);

  File file;
  ASSERT_EQ(platform.OpenAppend(tree + "/made", &file), kOk);
  EXPECT_EQ(StatusOf(tree + "/made").st.st_uid, nobody->pw_uid);
  ASSERT_EQ(platform.MakeDir(tree + "/box"), kOk);
  EXPECT_EQ(StatusOf(tree + "/box").st.st_uid, nobody->pw_uid);
  // What the owner could not do, the run does not do there either.
  EXPECT_EQ(platform.OpenAppend(tree + "/roots/x", &file).error(), EACCES);
  EXPECT_FALSE(Exists(tree + "/roots/x"));
  // Outside the tree the run has its own rights again.
  ASSERT_EQ(platform.OpenAppend(dir / "outside", &file), kOk);
  EXPECT_EQ(StatusOf(dir / "outside").st.st_uid, 0u);
  ASSERT_EQ(platform.OpenAppend(tree + "/again", &file), kOk);
  EXPECT_EQ(StatusOf(tree + "/again").st.st_uid, nobody->pw_uid);
}

// Every copy made in a box of a tree is given the box's owner and group, the second one too, also
// where the first one had to be changed for it, and also once the box has changed meanwhile.
TEST(HeldTree, EveryFileMadeInABoxIsSharedWithIt) {
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another owner needs root";
  const mode_t old_umask = umask(002);  // a run's: the group's bits kept
  TempDir dir;
  const std::string tree = dir / "spool";
  MakeDirectory(tree);
  PosixPlatform platform;
  ASSERT_EQ(platform.HoldTree(tree), kOk);
  struct Box {
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode, later;  // the box's mode for the first three copies, and for the fourth
  };
  for (const Box& box : {Box{"other", 64123, 64124, 0755, 0755}, Box{"own", 0, 0, 0775, 0775},
                         Box{"setgid", 0, 64124, 02775, 0775}}) {
    const std::string path = tree + "/" + box.name;
    MakeDirectory(path);
    ASSERT_EQ(chown(path.c_str(), box.owner, box.group), 0);
    ASSERT_EQ(chmod(path.c_str(), box.mode), 0);
    for (const char* copy : {"a", "b", "c", "d"}) {
      if (copy[0] == 'd') {
        ASSERT_EQ(chmod(path.c_str(), box.later), 0);
      }
      File file;
      std::string temp;
      ASSERT_EQ(platform.CreateTemporary(path + "/", 0644, &temp, &file), kOk);
      ASSERT_EQ(platform.NameTemporary(file.handle(), temp, path + "/" + copy), kOk);
      const StatusOf made(path + "/" + copy);
      EXPECT_EQ(made.st.st_uid, box.owner) << box.name << " " << copy;
      EXPECT_EQ(made.st.st_gid, box.group) << box.name << " " << copy;
      EXPECT_EQ(made.st.st_mode & 07777, 0664u) << box.name << " " << copy;
    }
  }
  umask(old_umask);
}

// A box whose default ACL takes the group's write from what is made there: every copy made in it
// gets it back, not only the first.
TEST(HeldTree, EveryFileIsSharedWhereTheBoxMakesThemWrong) {
  if (geteuid() != 0) GTEST_SKIP() << "the box's group is root's own only for root";
  const mode_t old_umask = umask(002);
  TempDir dir;
  const std::string tree = dir / "spool", box = tree + "/box";
  MakeDirectory(box);
  // user::rwx group::r-x other::r-x, as the kernel stores a default ACL.
  struct Entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  struct {
    uint32_t version = 2;
    Entry entries[3] = {{0x01, 7, ~0u}, {0x04, 5, ~0u}, {0x20, 5, ~0u}};
  } acl;
  if (setxattr(box.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) != 0) {
    GTEST_SKIP() << "no ACLs here";
  }
  PosixPlatform platform;
  ASSERT_EQ(platform.HoldTree(tree), kOk);
  for (const char* copy : {"a", "b", "c"}) {
    File file;
    std::string temp;
    ASSERT_EQ(platform.CreateTemporary(box + "/", 0644, &temp, &file), kOk);
    ASSERT_EQ(platform.NameTemporary(file.handle(), temp, box + "/" + copy), kOk);
    EXPECT_EQ(StatusOf(box + "/" + copy).st.st_mode & 07777, 0664u) << copy;
  }
  umask(old_umask);
}

// The identity taken on in a tree is the calling thread's own, groups and all: a worker in the
// tree makes the owner's files, and is refused what the owner may not do, while another thread
// goes in and out of it at the same time.
TEST(HeldTree, EveryThreadWorksInADirectoryAsItIsNowAfterTheRunMovedItOrHeldATreeInIt) {
  TempDir dir;
  const std::string tree = dir / "spool", box = tree + "/box", other = tree + "/other";
  MakeDirectory(box);
  MakeDirectory(other);
  PosixPlatform platform;
  ASSERT_EQ(platform.HoldTree(tree), kOk);
  const auto append = [&](const std::string& name) {
    File file;
    EXPECT_EQ(platform.OpenAppend(name, &file), kOk) << name;
  };
  // Both threads have worked in both directories before either changes.
  std::binary_semaphore changed(0), done(0);
  std::thread worker([&] {
    append(box + "/first");
    append(other + "/first");
    done.release();
    changed.acquire();
    append(box + "/second");
    append(other + "/second");
  });
  append(box + "/main");
  append(other + "/main");
  done.acquire();
  // The box moved away by the run and made anew: its name is the new box's. The other replaced
  // by another program, and then held as a tree of its own: the tree is the one worked in.
  ASSERT_EQ(platform.Rename(box, tree + "/moved", false), kOk);
  ASSERT_EQ(platform.MakeDir(box), kOk);
  ASSERT_EQ(rename(other.c_str(), (tree + "/old").c_str()), 0);
  MakeDirectory(other);
  ASSERT_EQ(platform.HoldTree(other), kOk);
  changed.release();
  worker.join();
  append(box + "/main2");
  append(other + "/main2");
  for (const std::string& now : {box, other}) {
    EXPECT_EQ(ListDirectory(now), (std::vector<std::string>{"main2", "second"})) << now;
  }
  for (const std::string& before : {tree + "/moved", tree + "/old"}) {
    EXPECT_EQ(ListDirectory(before), (std::vector<std::string>{"first", "main"})) << before;
  }
}

TEST(HeldTree, EachThreadActsWithTheIdentityOfWhereItWorks) {
  TempDir dir;
  const struct passwd* nobody = NobodysSpool(dir);
  if (nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
  const std::string tree = dir / "spool";
  ASSERT_EQ(chmod((tree + "/roots").c_str(), 0070), 0);  // for root's group alone
  MakeDirectory(dir / "own");
  // Root's own groups hold root's group, which the owner's do not.
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
  ASSERT_EQ(getgroups(static_cast<int>(groups.size()), groups.data()),
            static_cast<int>(groups.size()));
  const gid_t root_group = 0;
  ASSERT_EQ(setgroups(1, &root_group), 0);
  PosixPlatform platform;
  ASSERT_EQ(platform.HoldTree(tree), kOk);
  constexpr int kFiles = 300;
  std::vector<int> refused(kFiles);
  std::thread inside([&] {
    for (int i = 0; i < kFiles; ++i) {
      File file;
      (void)platform.OpenAppend(tree + "/in" + std::to_string(i), &file);
      refused[i] = platform.OpenAppend(tree + "/roots/x" + std::to_string(i), &file).error();
    }
  });
  for (int i = 0; i < kFiles; ++i) {
    File file;
    (void)platform.OpenAppend(tree + "/main" + std::to_string(i), &file);
    (void)platform.OpenAppend(dir / "own/out" + std::to_string(i), &file);
  }
  inside.join();
  ASSERT_EQ(setgroups(groups.size(), groups.data()), 0);
  for (int i = 0; i < kFiles; ++i) {
    const StatusOf in(tree + "/in" + std::to_string(i)), out(dir / "own/out" + std::to_string(i));
    ASSERT_TRUE(in.ok && out.ok) << i;
    EXPECT_EQ(in.st.st_uid, nobody->pw_uid) << i;
    EXPECT_EQ(in.st.st_gid, nobody->pw_gid) << i;
    EXPECT_EQ(out.st.st_uid, 0u) << i;
    EXPECT_EQ(out.st.st_gid, 0u) << i;
    EXPECT_EQ(refused[i], EACCES) << i;
  }
  EXPECT_EQ(ListDirectory(tree + "/roots"), std::vector<std::string>{});
}

TEST(CreateTemporaryLike, TakesTheModeOfTheFileAsHeldAndNeverASetIdBit) {
  TempDir dir;
  const std::string old_file = dir / "flow", link = dir / "link";
  WriteFile(old_file, "x");
  ASSERT_EQ(chmod(old_file.c_str(), 06754), 0);
  ASSERT_EQ(symlink(old_file.c_str(), link.c_str()), 0);
  PosixPlatform platform;
  File file;
  std::string unused;
  ASSERT_EQ(platform.CreateTemporary(dir.path() + "/", 0600, old_file, &unused, &file), kOk);
  struct stat st;
  ASSERT_EQ(fstat(file.handle(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0754u);
  // A link at the name is no file to take a mode from.
  EXPECT_EQ(platform.CreateTemporary(dir.path() + "/", 0600, link, &unused, &file).error(), ELOOP);
  EXPECT_FALSE(file.is_open());
}

TEST(Sources, ALinkIsFollowedOnlyToBeReadAndOnlyWhereNoOtherUserMayWrite) {
  TempDir dir;
  const std::string open_dir = dir / "open", own_dir = dir / "own", target = dir / "secret";
  MakeDirectory(open_dir);
  MakeDirectory(own_dir);
  ASSERT_EQ(chmod(open_dir.c_str(), 01777), 0);
  ASSERT_EQ(chmod(own_dir.c_str(), 0755), 0);
  WriteFile(target, "data");
  for (const std::string& d : {open_dir, own_dir}) {
    ASSERT_EQ(symlink(target.c_str(), (d + "/A.PKT").c_str()), 0);
  }
  PosixPlatform platform;
  File file;
  EXPECT_EQ(platform.Open(own_dir + "/A.PKT", Access::kRead, &file), kOk);
  EXPECT_EQ(platform.Open(open_dir + "/A.PKT", Access::kRead, &file).error(), ELOOP);
  for (const std::string& d : {open_dir, own_dir}) {
    EXPECT_EQ(platform.Open(d + "/A.PKT", Access::kReadWrite, &file).error(), ELOOP) << d;
  }
  EXPECT_EQ(ReadFile(target), "data");
}

}  // namespace
}  // namespace sackkpr
