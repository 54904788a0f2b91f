#include "platform/platform.h"

#include <cerrno>

namespace sackkpr {

namespace {

bool SameDir(const FileStamp& one, const FileStamp& other) {
  return one.device == other.device && one.inode == other.inode;
}

// The name of the directory for a look at it: "" is the current one.
std::string Here(const std::string& dir) { return dir.empty() ? "." : dir; }

}  // namespace

Result Platform::FollowLinks(const std::string& name, std::string* target) {
  std::string current = name;
  // No longer a chain than the system itself follows.
  for (int depth = 0; depth < 40; ++depth) {
    std::string link;
    const Result read = LinkTarget(current, &link);
    if (read == kAccessDenied) return {kNotFound, ELOOP};
    if (!read.ok()) {
      *target = current;
      return kOk;
    }
    current = !link.empty() && link[0] == kSeparator ? link : DirectoryPart(current) + link;
  }
  return {kNotFound, ELOOP};
}

Result Platform::OpenLocked(const std::string& dir, HoldOp lock, File* file, FileStamp* stamp) {
  Result code = Open(dir, Access::kDirectory, file, stamp);
  if (code.ok()) code = HoldOff(file->handle(), lock);
  if (!code.ok()) *file = File();
  return code;
}

bool Platform::HoldsAlready(Handle handle, const FileStamp& dir) {
  const Handle held = held_dir_;
  FileStamp stamp;
  // A lock taken again through the handle that holds it is granted at once.
  return held != kNoHandle && held != handle && Stamp(held, &stamp).ok() && SameDir(stamp, dir) &&
         HoldOff(held, HoldOp::kLock).ok();
}

Result Platform::LockDir(const std::string& dir, File* file) {
  // Each new try needs a directory made anew in place of the one locked before, so this ends.
  for (int attempt = 0; attempt < 100; ++attempt) {
    FileStamp held, now;
    if (const Result opened = Open(dir, Access::kDirectory, file, &held); !opened.ok()) {
      return opened;
    }
    if (HoldsAlready(file->handle(), held)) return kOk;
    if (const Result locked = HoldOff(file->handle(), HoldOp::kWaitLock); !locked.ok()) {
      *file = File();
      return locked;
    }
    // A directory removed and made again while this run waited is another one, with a lock of
    // its own.
    if (StampOf(Here(dir), &now).ok() && SameDir(now, held)) return kOk;
  }
  *file = File();
  return kFailed;
}

Result Platform::LockDirOf(const std::string& name, bool wait, File* file, std::string* target) {
  held_dir_ = kNoHandle;
  // Each new try needs a link or a directory changed while this run waited, so this ends.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (const Result found = FollowLinks(name, target); !found.ok()) return found;
    const std::string dir = DirectoryPart(*target);
    FileStamp held, now;
    const Result locked = OpenLocked(dir, wait ? HoldOp::kWaitLock : HoldOp::kLock, file, &held);
    if (!locked.ok()) return locked;
    std::string now_target;
    if (FollowLinks(name, &now_target).ok() && now_target == *target &&
        StampOf(Here(dir), &now).ok() && SameDir(now, held)) {
      held_dir_ = file->handle();
      return kOk;
    }
  }
  *file = File();
  return kFailed;
}

}  // namespace sackkpr
