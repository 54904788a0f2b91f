// The host layer: every service of the outside world that the program uses, in Linux words. The
// rest of the program reaches the system only through this interface. Names are used byte for
// byte, as given: '\' is translated where a user's text comes in, never here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"
#include "text/path.h"

namespace sackkpr {

// The longest path name the host takes, without its terminating NUL.
constexpr size_t kPathMax = 4095;

// A file that was erased, and the bytes it held.
struct ErasedFile {
  std::string name;
  int64_t size = 0;
};

struct DirEntry {
  enum class Kind { kFile, kDirectory, kLink, kOther };
  std::string name;
  Kind kind = Kind::kOther;
};

// Which file a handle or a name stands for, and its size and time of last change: equal stamps
// mean the same file, unchanged. The permission bits come along, but do not count.
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t modified_ns = 0;
  uint32_t permissions = 0;
  bool regular = true;    // false for a directory, a device, a pipe
  bool terminal = false;  // the console's alone: whether it is a terminal
  // The last change of the contents or the inode (ctime), which no writer can set back: a
  // write, but also a rename or a new mode.
  int64_t changed_ns = 0;
  bool operator==(const FileStamp& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified_ns == other.modified_ns;
  }
  // Equal, and no writer has touched the file since, even one that set its time of last change
  // back (as `cp -p` or `touch -r` do).
  bool Same(const FileStamp& other) const {
    return *this == other && changed_ns == other.changed_ns;
  }
};

// How a file is opened. A regular file for reading through links that no other user could have
// placed, or for writing, never through a link; for appending, created where nothing has the
// name: every write goes whole to its end, also while other processes append to it, and it can be
// read, too; for reading, never through a link (a link at the name is kAccessDenied with ELOOP:
// something stands there); a text for reading: standard input for the empty name, pipes and
// devices accepted, directories not; a directory, for its sync ("" is the current one); the
// console, by the empty name: standard output, a file of its own for writing (not open where the
// process has none), whose writes may wait in a buffer of the host, as the C library's do, until
// its Sync, its close or the end of the process.
enum class Access { kRead, kWrite, kReadWrite, kAppend, kReadOwn, kReadText, kDirectory, kConsole };

// What Adjust changes of an open file; nothing that is not set.
struct FileChange {
  std::optional<int64_t> size;         // cut or extended to that many bytes
  std::optional<int64_t> modified_ns;  // the time of last modification, as `cp -p` gives it
};

enum class SyncOp { kFile, kStart, kFileSystem };

enum class HoldOp { kLock, kWaitLock, kLease, kCheckLease, kEndLease };

// A moment: seconds since the epoch, as file stamps count them, and the local time.
struct LocalTime {
  int64_t seconds = 0;
  std::chrono::year_month_day date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// What a user may do to a file.
struct OwnerRights {
  std::string user;       // the owner's name, or its number where it has none
  bool erase = false;     // write and search permission on the file's directory
  bool truncate = false;  // write permission on the file
};

// What the process was started with, which stays the same for the run.
struct ProcessStart {
  std::vector<std::string> arguments;  // each as the shell handed it over
  std::string executable;              // full path; empty when it cannot be read
  int id = 0;
  std::map<std::string, std::string> environment;
  // The current directory, which the program never changes; the root where it cannot be read.
  std::string current_dir = "/";
  size_t open_files = 1024;  // files the process may have open at once
  // The value of an environment variable; "" when it is not set.
  std::string Variable(const std::string& name) const {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
  }
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Process.
  virtual const ProcessStart& Process() = 0;
  // Now; a date that is not ok() where the system cannot tell the local time.
  virtual LocalTime LocalNow() = 0;
  std::chrono::year_month_day Today() { return LocalNow().date; }
  int64_t NowSeconds() { return LocalNow().seconds; }
  // Physical memory available, in bytes.
  virtual uint64_t FreeMemory() = 0;
  // Whether a process of that id runs on this host, whoever's it is.
  virtual bool ProcessAlive(int pid) = 0;
  virtual void Sleep(int milliseconds) = 0;

  // Files. Every open file closes itself when its File goes, through Close of the host that
  // handed it out.
  // Opens a file as `access` says, and gives its stamp (unless null) from the same look at it.
  virtual Result Open(const std::string& name, Access access, File* file, FileStamp* stamp) = 0;
  Result Open(const std::string& name, Access access, File* file) {
    return Open(name, access, file, nullptr);
  }
  Result OpenAppend(const std::string& name, File* file) {
    return Open(name, Access::kAppend, file, nullptr);
  }
  Result OpenOwn(const std::string& name, File* file) {
    return Open(name, Access::kReadOwn, file, nullptr);
  }
  Result OpenText(const std::string& name, File* file) {
    return Open(name, Access::kReadText, file, nullptr);
  }
  // Creates a file for writing in the directory `dir` (which ends in a separator) that no one can
  // see yet: one without a name, or, where the file system cannot do that, one under a hidden
  // name of its own, given in `temp_name` (empty for a file without a name). It has the
  // permission bits `permissions` less the umask, given to the directory's users as all that
  // this run makes (the directory's group, which may read and write it; others never write it).
  // With `like` not empty, it then takes the permission bits of the file `like` instead, as that
  // file is held (a link at the name is kAccessDenied, ELOOP), its owner and group where this
  // process may set them, and its extended attributes: all of them, or no file is made. Where
  // nothing has that name, it keeps `permissions`.
  virtual Result CreateTemporary(const std::string& dir, uint32_t permissions,
                                 const std::string& like, std::string* temp_name, File* file) = 0;
  Result CreateTemporary(const std::string& dir, uint32_t permissions, std::string* temp_name,
                         File* file) {
    return CreateTemporary(dir, permissions, "", temp_name, file);
  }
  // Gives a file the name `to`, atomically: the file named `from`, or, where `from` is empty, the
  // unnamed file open as `unnamed`. With `replace` (for a file named `from`), in place of what
  // has that name; without, kAlreadyExists when anything has it.
  virtual Result Name(const std::string& from, Handle unnamed, const std::string& to,
                      bool replace) = 0;
  Result Rename(const std::string& from, const std::string& to, bool replace) {
    return Name(from, kNoHandle, to, replace);
  }
  // Gives the temporary file (`temp_name` as CreateTemporary gave it) the name `name`.
  Result NameTemporary(Handle handle, const std::string& temp_name, const std::string& name) {
    return Name(temp_name, handle, name, false);
  }
  // Closes the file: kOk, or what the system says of data that failed to reach the file.
  virtual Result Close(Handle handle) = 0;
  // Up to `size` bytes; `done` is 0 at the end of the file. From where the file stands, and on
  // from there; or from the offset `at`, where it then stays.
  virtual Result Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) = 0;
  Result Read(Handle handle, void* buffer, size_t size, size_t* done) {
    return Read(handle, buffer, size, done, kWhereItStands);
  }
  static constexpr int64_t kWhereItStands = -1;
  // Every byte, or a failure.
  virtual Result Write(Handle handle, const void* buffer, size_t size) = 0;
  virtual Result Stamp(Handle handle, FileStamp* stamp) = 0;
  // The stamp of the file the name leads to: through links (never below a tree others may
  // write), or, without `through_links`, of the name itself, a link included.
  virtual Result StampOf(const std::string& name, bool through_links, FileStamp* stamp) = 0;
  Result StampOf(const std::string& name, FileStamp* stamp) { return StampOf(name, true, stamp); }
  // Whether anything, a dangling link included, has the name.
  bool Exists(const std::string& name) {
    FileStamp stamp;
    return StampOf(name, false, &stamp).ok();
  }
  // Copies up to `size` bytes of `in`, from where it stands, to `out` inside the kernel; it may
  // copy less, even nothing, where the kernel does not know the file's size. kNotSupported, with
  // nothing copied, where the two files allow no such copy.
  virtual Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) = 0;
  // Changes the open file's size, then its time of last modification, as `change` says.
  virtual Result Adjust(Handle handle, const FileChange& change) = 0;
  Result Truncate(Handle handle, int64_t size) { return Adjust(handle, {size, std::nullopt}); }
  Result SetModified(Handle handle, int64_t modified_ns) {
    return Adjust(handle, {std::nullopt, modified_ns});
  }
  // What a user may do to the file `name`; nothing is changed. With `owner_of` empty, whether
  // this process may write the file the name leads to (never through a link below a tree others
  // may write), by its modes and its file system: kOk, and `truncate`; kNotFound when nothing has
  // the name; else kAccessDenied with the system's reason (a read-only file system, say). Else
  // all of `rights` for the owner of the directory `owner_of`, with that user's groups, judged
  // from the modes, owners and groups on disk (through links).
  virtual Result Rights(const std::string& name, const std::string& owner_of,
                        OwnerRights* rights) = 0;
  Result MayWrite(const std::string& name) {
    OwnerRights rights;
    return Rights(name, "", &rights);
  }
  Result OwnerMay(const std::string& dir, const std::string& name, OwnerRights* rights) {
    return Rights(name, dir, rights);
  }
  // Flushes to the disk, and waits for it: kFile the file's data; kFileSystem every file's data
  // and metadata on the file system of the open file, one wait for many files (kNotSupported
  // where the host cannot, and then each file is synced on its own). kStart starts writing the
  // file's data without waiting, and gives kOk: the kFile syncs of many files started together
  // then wait for the disk about once.
  virtual Result Sync(Handle handle, SyncOp op) = 0;
  // Erases the name, whatever the mode of the file it has (a link is erased, not followed); a
  // directory is refused (kAccessDenied, EISDIR).
  virtual Result Erase(const std::string& name) = 0;

  // Locks.
  // Holds other processes off an open file (a directory, too). kLock locks it until it is
  // closed, or gives kLockBusy where another open of it holds the lock; kWaitLock waits for that
  // one instead. kLease holds off every other process that opens the file until kEndLease:
  // kLockBusy when another one has it open now, kNotSupported where the file allows no lease (not
  // this user's own, a file system without leases). kCheckLease of a lease taken: kOk while it
  // holds, kLockBusy once another process waits to open the file and so broke it.
  virtual Result HoldOff(Handle handle, HoldOp op) = 0;
  Result Lock(Handle handle) { return HoldOff(handle, HoldOp::kLock); }
  // The text of the symbolic link `name`, where the program may follow it. kNotFound with
  // EINVAL where the name is no link, or lies below a tree others may write, where no link is
  // followed; kAccessDenied where another user could have placed the link, or its text is too
  // long; else what the system says of the name.
  virtual Result LinkTarget(const std::string& name, std::string* target) = 0;
  // Locks the directory `dir` until the file is closed or the process ends, waiting while
  // another process holds the lock. On return the name still leads to the locked directory.
  // While this host holds the lock that LockDirOf took last, and `dir` is that directory, it is
  // only opened: the run's own lock holds it, and it never waits for itself.
  Result LockDir(const std::string& dir, File* file);
  // Locks the directory holding the file that `name` leads to through any symbolic links, which
  // an editor's rename of the file does not replace; `target` is then that file's own name. It
  // waits while another process holds the lock, or, without `wait`, gives kLockBusy. On return
  // the name still leads to the file in the locked directory.
  Result LockDirOf(const std::string& name, bool wait, File* file, std::string* target);
  // Runs `change` with the signals that end a run (SIGTERM, SIGINT, SIGHUP) held off. Once it
  // succeeds, such a signal erases `name` before it ends the process: one name at a time, until
  // the next EraseAtEnd; "" erases none, from before `change` runs.
  virtual Result EraseAtEnd(const std::string& name, const std::function<Result()>& change) = 0;

  // Directories.
  // Holds a directory that the run works inside (the box root, an outbound, the registry's or
  // the log's directory): opened now, through no link that another user could have placed on the
  // way. Below it, while others may write it, nothing is resolved through a link, and a run as
  // root acts there with the rights of its owner. Every later operation on a name below it goes
  // through the directory held; one that could not be held fails them all for its reason.
  virtual Result HoldTree(const std::string& dir) = 0;
  // kAlreadyExists only for a directory of that name; a file in its place is a failure, and so
  // is a symbolic link (ELOOP), whatever it leads to.
  virtual Result MakeDir(const std::string& name) = 0;
  // Erases every file of the directory, hidden ones included, but the regular files that `keep`
  // holds on to, and removes it. Only a directory of its own is touched, never one reached
  // through a link, and what is erased is erased through a handle on that very directory:
  // kNotFound when nothing has the name; kAccessDenied for no directory, or when something in it
  // (a file kept, a subdirectory) is left. Every file erased is added to `erased`, in byte order,
  // also when the directory stays.
  virtual Result EmptyAndRemoveDir(const std::string& name,
                                   const std::function<bool(const FileStamp&)>& keep,
                                   std::vector<ErasedFile>* erased) = 0;
  // Flushes the directory's entries to the disk; "" is the current directory.
  Result SyncDir(const std::string& dir) {
    File file;
    const Result opened = Open(dir, Access::kDirectory, &file);
    return opened.ok() ? file.Sync() : opened;
  }
  // Every entry of the directory but "." and "..", hidden ones included, in ascending byte order,
  // with what it is (a link is a link, whatever it points to).
  virtual Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) = 0;
  // The name made absolute against the current directory, normalised.
  std::string FullPath(const std::string& name) {
    return NormalizePath(Process().current_dir, name);
  }

 private:
  // The file a chain of symbolic links from `name` ends at, which need not exist.
  Result FollowLinks(const std::string& name, std::string* target);
  // The directory, opened and locked as `lock` says, with its stamp.
  Result OpenLocked(const std::string& dir, HoldOp lock, File* file, FileStamp* stamp);
  // Whether the lock of LockDirOf is held, through a handle other than `handle`, on `dir`.
  bool HoldsAlready(Handle handle, const FileStamp& dir);

  // The directory of the last LockDirOf, while it holds the lock. Threads share the host.
  std::atomic<Handle> held_dir_ = kNoHandle;
};

}  // namespace sackkpr
