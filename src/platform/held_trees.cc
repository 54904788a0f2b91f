/*
 * Walks to a directory one path part at a time through open handles, and keeps the handle so that
 * later opens start from the directory itself, not from its name. Hold does this once for each
 * root and records, from the directory's own status, whether others may write it and whose rights
 * apply. Find turns a full path into the tree it lies in and the rest of the path, the form
 * OpenBeneath takes together with that tree's handle. ActAs puts an Identity on the calling thread
 * alone, so it has to run on the thread that does the file work. The threads share the process's
 * saved groups and the note that some thread has switched.
 */
#include "platform/held_trees.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>

namespace sackkpr {

namespace {

constexpr int kMostLinks = 40;  // as many as the system itself follows

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" or "" gives no parts. "." and
// ".." are kept for the callers to judge.
std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (end > at) parts.emplace_back(path, at, end - at);
    at = end + 1;
  }
  return parts;
}

bool Trusted(int dir) {
  struct stat st;
  return fstat(dir, &st) == 0 && !OthersMayWrite(st.st_uid, st.st_mode, geteuid());
}

std::string LinkText(int dir, const std::string& name) {
  std::string text(4096, '\0');
  const ssize_t n = readlinkat(dir, name.c_str(), text.data(), text.size());
  // readlinkat() cuts a long text without an error, so a completely filled buffer counts as a
  // failure too.
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return {};
  text.resize(static_cast<size_t>(n));
  return text;
}

// The part by part form of OpenBeneath, for kernels without openat2().
int OpenPartByPart(int dir, const std::string& rel, int flags, mode_t mode) {
  std::deque<std::string> parts = Parts(rel);
  if (parts.empty()) return openat(dir, ".", flags | O_CLOEXEC, mode);
  File held;
  int at = dir;
  for (; parts.size() > 1; parts.pop_front()) {
    if (parts.front() == "..") {
      errno = EXDEV;
      return -1;
    }
    // The open runs against the previous directory before the assignment replaces its handle, so
    // `at` is still open when it is used.
    held = File(openat(at, parts.front().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.is_open()) return -1;
    at = held.handle();
  }
  if (parts.front() == "..") {
    errno = EXDEV;
    return -1;
  }
  return openat(at, parts.front().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace

bool OthersMayWrite(uid_t owner, mode_t mode, uid_t acting) {
  // An owner can change the mode at will, so a foreign owner counts even at 0755: owner 1000 seen
  // by acting user 0 gives true, owner 0 seen by 1000 gives false.
  return (mode & (S_IWGRP | S_IWOTH)) != 0 || (owner != acting && owner != 0);
}

Result OpenTrustedDir(const std::string& root, File* dir) {
  std::vector<File> chain;  // the directories on the way, "/" first
  chain.emplace_back(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!chain.back().is_open()) return {kFailed, errno};
  std::deque<std::string> todo = Parts(root);
  for (int links = 0; !todo.empty();) {
    const std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Going up returns to the handle already held instead of asking the disk for "..", which may
      // lead elsewhere after a rename. At "/" it stays there.
      if (chain.size() > 1) chain.pop_back();
      continue;
    }
    const int at = chain.back().handle();
    File next(openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.is_open()) {
      chain.push_back(std::move(next));
      continue;
    }
    struct stat st;
    // With these open flags a link fails with ENOTDIR just as a plain file does; only the look at
    // the name itself tells them apart.
    if (errno != ENOTDIR || fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(st.st_mode)) {
      return {errno == ENOENT ? kNotFound : kFailed, errno};
    }
    // A link that another user could have put there is never followed.
    if (!Trusted(at) || ++links > kMostLinks) return {kAccessDenied, ELOOP};
    const std::string target = LinkText(at, part);
    if (target.empty()) return {kNotFound, ENOENT};
    std::deque<std::string> more = Parts(target);
    // The link's parts go before what is left: with "b" in "/a/b/c" leading to "x/y", the list
    // becomes x, y, c, resolved from "/a".
    todo.insert(todo.begin(), more.begin(), more.end());
    if (target[0] == '/') chain.resize(1);
  }
  *dir = std::move(chain.back());
  return kOk;
}

int OpenBeneath(int dir, const std::string& rel, int flags, mode_t mode) {
  static std::atomic<bool> have_openat2 = true;
  if (have_openat2) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2() refuses a mode with EINVAL when nothing is created. O_TMPFILE contains the
    // O_DIRECTORY bit, so the whole mask is compared; otherwise a plain directory open would pass.
    const bool makes = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    how.mode = makes ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, dir, rel.empty() ? "." : rel.c_str(), &how, sizeof how);
    // Only ENOSYS leads to the fallback; a refusal by the resolve rules is final.
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    have_openat2 = false;
  }
  return OpenPartByPart(dir, rel, flags, mode);
}

Identity IdentityOf(uid_t uid, gid_t gid) {
  Identity who{uid, gid, {}};
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    int count = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
      who.groups.resize(static_cast<size_t>(count));
      // When the list is too small, the call puts the needed number in `count`, which sizes the
      // next attempt. After four failures only `gid` is left.
      if (getgrouplist(found->pw_name, found->pw_gid, who.groups.data(), &count) >= 0) {
        who.groups.resize(static_cast<size_t>(count));
        break;
      }
      who.groups.clear();
    }
  }
  if (std::find(who.groups.begin(), who.groups.end(), gid) == who.groups.end()) {
    who.groups.push_back(gid);
  }
  return who;
}

const HeldTree& HeldTrees::Hold(const std::string& full_root) {
  for (const auto& tree : trees_) {
    if (tree->root == full_root) return *tree;
  }
  auto tree = std::make_unique<HeldTree>();
  tree->root = full_root;
  // A failed tree is stored as well, so a later Hold of the same root returns the first failure
  // without trying again.
  tree->held = OpenTrustedDir(full_root, &tree->dir);
  struct stat st;
  if (tree->held.ok() && fstat(tree->dir.handle(), &st) != 0) tree->held = {kFailed, errno};
  if (tree->held.ok()) {
    const uid_t self = geteuid();
    // A root-owned directory of mode 0775 is strict for a run as root, but not switched.
    tree->switched = self == 0 && st.st_uid != 0;
    tree->strict = tree->switched || OthersMayWrite(st.st_uid, st.st_mode, self);
    if (tree->switched) tree->owner = IdentityOf(st.st_uid, st.st_gid);
  } else {
    tree->dir = File();
  }
  // The trees are allocated singly, so references handed out earlier stay valid when the vector
  // grows.
  trees_.push_back(std::move(tree));
  return *trees_.back();
}

const HeldTree* HeldTrees::Find(std::string_view full, std::string* rel) const {
  const HeldTree* best = nullptr;
  for (const auto& tree : trees_) {
    const std::string& root = tree->root;
    const bool top = root == "/";
    const bool inside =
        full == root || (full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
                         (top || full[root.size()] == '/'));
    // The longest root wins where trees are nested. The separator test keeps "/boxes" out of
    // "/box".
    if (inside && (best == nullptr || root.size() > best->root.size())) best = tree.get();
  }
  if (best != nullptr) {
    // For "/box/a/b" in "/box" the skip is 5, leaving "a/b"; the root "/" has no further separator
    // to skip.
    const size_t skip = best->root == "/" ? 1 : best->root.size() + 1;
    *rel = full.size() > skip ? std::string(full.substr(skip)) : std::string();
  }
  return best;
}

bool HeldTrees::RootIn(const std::string& dir) const {
  return std::any_of(trees_.begin(), trees_.end(), [&](const auto& tree) {
    const std::string& root = tree->root;
    // With `dir` "/box", the root "/box/in" matches and "/box/in/x" does not.
    return root.size() > dir.size() + 1 && root.compare(0, dir.size(), dir) == 0 &&
           root[dir.size()] == '/' && root.find('/', dir.size() + 1) == std::string::npos;
  });
}

namespace {

// The groups of the calling thread alone: the C library's setgroups() gives them to every thread
// of the process, which would change them under the workers of another tree.
int SetThreadGroups(const std::vector<gid_t>& groups) {
  return static_cast<int>(syscall(SYS_setgroups, groups.size(), groups.data()));
}

// The process's own groups, read at the first change of identity in the process, before any
// thread has taken on another one: a new thread starts with the identity of the thread that made
// it, which may be another user's.
const std::vector<gid_t>& ProcessGroups() {
  static const std::vector<gid_t> groups = [] {
    std::vector<gid_t> own;
    const int count = getgroups(0, nullptr);
    own.resize(static_cast<size_t>(std::max(count, 0)));
    if (count > 0 && getgroups(count, own.data()) != count) own.clear();
    return own;
  }();
  return groups;
}

// Whether any thread has taken on another identity yet: until one has, every thread has the
// process's own.
std::atomic<bool> g_switched = false;

}  // namespace

FileSystemIdentity::~FileSystemIdentity() {
  // A thread may outlive this object, and would otherwise keep the other user's rights.
  if (known_ && acting_) (void)ActAs(nullptr);
}

bool FileSystemIdentity::ActAs(const Identity* who) {
  const bool same = who == nullptr ? !acting_
                                   : acting_ && acting_->uid == who->uid &&
                                         acting_->gid == who->gid && acting_->groups == who->groups;
  if (known_ && same) return true;
  const std::vector<gid_t>& own_groups = ProcessGroups();
  // No thread has switched, so this one cannot have inherited a foreign identity and needs no
  // system call. Once one has, an unknown thread is reset explicitly below.
  if (!known_ && who == nullptr && !g_switched.load(std::memory_order_acquire)) {
    known_ = true;
    return true;
  }
  known_ = true;
  if (who != nullptr) {
    g_switched.store(true, std::memory_order_release);
    if (SetThreadGroups(who->groups) != 0) return false;
    (void)setfsgid(who->gid);
    (void)setfsuid(who->uid);
    // Both answer the identity they had; asked for none, they tell the one in force.
    if (static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) != who->uid ||
        static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) != who->gid) {
      // Recorded although the change failed: with `acting_` empty, the call below would find
      // nothing to undo and leave a half-changed identity.
      acting_ = *who;
      (void)ActAs(nullptr);
      return false;
    }
    acting_ = *who;
  } else {
    (void)setfsuid(geteuid());
    (void)setfsgid(getegid());
    (void)SetThreadGroups(own_groups);
    acting_.reset();
  }
  return true;
}

}  // namespace sackkpr
