// The directories a run works inside (the box root, an outbound, the registry's and the log's
// directory), held open from the first look: below them nothing is resolved through a link that
// another user could have put there, and a run as root acts there with the rights of the
// directory's owner, so that nothing that owner places in it makes the run do more than the owner
// could do itself.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"

namespace sackkpr {

// A file-system identity: user, group and supplementary groups.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

struct HeldTree {
  std::string root;  // its full path, normalised, without a trailing separator
  File dir;          // the directory itself; closed when it could not be held
  Result held;       // why it could not be held: everything below it fails for that reason
  // Others may write it: nothing below it is resolved through a link.
  bool strict = false;
  // Run as root in a directory of another user: that user's rights are taken there.
  bool switched = false;
  Identity owner;
};

// Whether a directory with this status may be written by a user other than `acting` (and root).
bool OthersMayWrite(uid_t owner, mode_t mode, uid_t acting);

// Opens the directory of the full path `root`, following a link on the way only where it lies in
// a directory that no other user may write.
Result OpenTrustedDir(const std::string& root, File* dir);

// Opens `rel` below the open directory `dir` without following any link and without leaving it
// ("" is the directory itself): openat2() where the kernel has it, else part by part.
int OpenBeneath(int dir, const std::string& rel, int flags, mode_t mode);

// The identity of the owner of a directory with this status: the user's own groups (when the
// user is known), and the directory's group.
Identity IdentityOf(uid_t uid, gid_t gid);

// The trees held so far; a name lies in the one whose root is the longest part of it.
class HeldTrees {
 public:
  // Holds the directory at the full path; holding it again changes nothing.
  const HeldTree& Hold(const std::string& full_root);
  // The tree the full path lies in (or is the root of), with the path below it; null for none.
  const HeldTree* Find(std::string_view full, std::string* rel) const;
  // Whether the root of a tree lies right in the directory of the full path `dir`.
  bool RootIn(const std::string& dir) const;

 private:
  std::vector<std::unique_ptr<HeldTree>> trees_;
};

// Takes on an identity for file-system checks, and gives it up again: run as root, setfsuid()
// and setfsgid() with the groups, which drop root's file capabilities for as long as they hold.
// All three are the calling thread's own: each thread takes on the identity it needs itself.
class FileSystemIdentity {
 public:
  FileSystemIdentity() = default;
  ~FileSystemIdentity();
  FileSystemIdentity(const FileSystemIdentity&) = delete;
  FileSystemIdentity& operator=(const FileSystemIdentity&) = delete;

  // Acts as `who`, or as the process itself for null; false when the system refused, and then
  // nothing may be done under it.
  bool ActAs(const Identity* who);

 private:
  std::optional<Identity> acting_;  // none: the process's own
  // Whether the thread's identity is known to be `acting_`: not before the first change, since a
  // new thread starts with the one of the thread that made it.
  bool known_ = false;
};

}  // namespace sackkpr
