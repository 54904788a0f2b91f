#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "text/path.h"

namespace sackkpr {

static_assert(kPathMax == PATH_MAX - 1);

namespace {

// Whether the directory that would hold `name` exists: it tells "file" from "path" not found.
bool ParentExists(const std::string& host_name) {
  std::string dir = DirectoryPart(host_name);
  if (dir.empty()) return true;
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result CodeFromErrno(int error, const std::string& host_name) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
      return ParentExists(host_name) ? kFileNotFound : kPathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EEXIST:
      return kAlreadyExists;
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EBADF:
      return kInvalidHandle;
    default:
      return kGeneralFailure;
  }
}

Result HandleError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return kDiskFull;
    case EBADF:
      return kInvalidHandle;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kAccessDenied;
    default:
      return kGeneralFailure;
  }
}

// Read-only is the owner's write bit, and it binds root too.
bool ModeIsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

bool NameIsReadOnly(const std::string& host_name) {
  struct stat st;
  return stat(host_name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ModeIsReadOnly(st);
}

Result OpenRegular(const std::string& name, int flags, Handle* handle) {
  *handle = kNoHandle;
  const std::string& host = name;
  // O_NONBLOCK keeps a FIFO from hanging the open; the file is refused below anyway, and on a
  // regular file the flag changes nothing.
  const int fd = open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return CodeFromErrno(errno, host);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      ((flags & O_ACCMODE) != O_RDONLY && ModeIsReadOnly(st))) {
    close(fd);
    return kAccessDenied;
  }
  *handle = fd;
  return kOk;
}

// The file a chain of symbolic links ends at, which need not exist; the name itself when it is no
// link. False for a chain longer than the system itself follows.
bool ResolveLink(const std::string& host_name, std::string* target) {
  std::string current = host_name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = current;
      return true;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(current.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
    link.resize(static_cast<size_t>(n));
    current = link[0] == '/' ? link : DirectoryPart(current) + link;
  }
  return false;
}

Result LockExclusive(int fd, bool wait) {
  int locked;
  do {
    locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return kOk;
  switch (errno) {
    case EWOULDBLOCK:
      return kLockBusy;
    case ENOLCK:
    case EOPNOTSUPP:
    case ENOSYS:
      // A file system without locks: the run goes on without one, as it would have to anyway.
      return kOk;
    default:
      return HandleError(errno);
  }
}

// O_EXCL refuses every existing name, a symbolic link included, also under a race.
Result CreateExclusive(const std::string& name, mode_t mode, Handle* handle) {
  *handle = kNoHandle;
  const std::string& host = name;
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return CodeFromErrno(errno, host);
  *handle = fd;
  return kOk;
}

}  // namespace

std::vector<std::string> SplitArguments(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) {
    std::string piece;
    for (const char* p = argv[i]; *p; ++p) {
      if (static_cast<unsigned char>(*p) <= 32) {
        if (!piece.empty()) out.push_back(std::move(piece));
        piece.clear();
      } else {
        piece.push_back(*p);
      }
    }
    if (!piece.empty()) out.push_back(std::move(piece));
  }
  return out;
}

PosixPlatform::PosixPlatform(int argc, char** argv) : arguments_(SplitArguments(argc, argv)) {}

std::vector<std::string> PosixPlatform::Arguments() { return arguments_; }

std::string PosixPlatform::ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

int PosixPlatform::DayOfMonth() {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return 1;
  return local.tm_mday;
}

int64_t PosixPlatform::NowSeconds() { return static_cast<int64_t>(time(nullptr)); }

std::string PosixPlatform::LogTime() {
  static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return "?";
  char text[32];
  snprintf(text, sizeof text, "%02d %s %02d:%02d:%02d", local.tm_mday, kMonths[local.tm_mon],
           local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

uint64_t PosixPlatform::FreeMemory() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages < 0 || page_size < 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

int PosixPlatform::ProcessId() { return static_cast<int>(getpid()); }

void PosixPlatform::Sleep(int milliseconds) {
  struct timespec rest = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

bool PosixPlatform::ConsoleIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void PosixPlatform::ConsoleWrite(std::string_view bytes) {
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void PosixPlatform::ConsoleFlush() { fflush(stdout); }

Result PosixPlatform::Open(const std::string& name, uint8_t mode, Handle* handle) {
  int flags = O_RDONLY;
  if ((mode & 0x07) == 1) flags = O_WRONLY;
  if ((mode & 0x07) == 2) flags = O_RDWR;
  return OpenRegular(name, flags, handle);
}

Result PosixPlatform::OpenAppend(const std::string& name, Handle* handle) {
  return OpenRegular(name, O_RDWR | O_APPEND | O_CREAT, handle);
}

Result PosixPlatform::OpenOwn(const std::string& name, Handle* handle) {
  // A link at the name is refused, a dangling one too, which would make a file elsewhere.
  return OpenRegular(name, O_RDWR | O_CREAT | O_NOFOLLOW, handle);
}

Result PosixPlatform::OpenText(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  if (name.empty()) {
    const int fd = dup(STDIN_FILENO);
    if (fd < 0) return HandleError(errno);
    *handle = fd;
    return kOk;
  }
  const std::string& host = name;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CodeFromErrno(errno, host);
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kAccessDenied;
  }
  *handle = fd;
  return kOk;
}

Result PosixPlatform::Create(const std::string& name, Handle* handle) {
  *handle = kNoHandle;
  if (NameIsReadOnly(name)) return kAccessDenied;
  return OpenRegular(name, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

Result PosixPlatform::CreateNew(const std::string& name, Handle* handle) {
  return CreateExclusive(name, 0666, handle);
}

Result PosixPlatform::CreateTemporary(const std::string& dir, uint32_t permissions,
                                      std::string* temp_name, Handle* handle) {
  temp_name->clear();
  *handle = kNoHandle;
  const std::string& host = dir;
  const mode_t mode = permissions & 0777;
  if (features_.unnamed_files) {
    const int fd = open(host.empty() ? "." : host.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
    if (fd >= 0) {
      *handle = fd;
      return kOk;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      // The name is the directory itself, so a missing one is a missing path.
      return errno == ENOENT ? kPathNotFound : CodeFromErrno(errno, host);
    }
  }
  // No unnamed files here: a hidden name that nothing else has.
  const std::string stem = dir + ".sackkpr." + std::to_string(ProcessId());
  Result code = kAlreadyExists;
  for (int n = 0; n < 100 && code == kAlreadyExists; ++n) {
    *temp_name = Numbered(stem, n);
    code = CreateExclusive(*temp_name, mode, handle);
  }
  if (code != kOk) temp_name->clear();
  return code;
}

Result PosixPlatform::NameTemporary(Handle handle, const std::string& temp_name,
                                    const std::string& name) {
  if (!temp_name.empty()) return Rename(temp_name, name);
  const std::string& host = name;
  // linkat() refuses an existing name. AT_EMPTY_PATH needs a capability; the /proc form does not.
  if (linkat(handle, "", AT_FDCWD, host.c_str(), AT_EMPTY_PATH) == 0) return kOk;
  if (errno == EEXIST) return kAlreadyExists;
  const std::string proc = "/proc/self/fd/" + std::to_string(handle);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, host.c_str(), AT_SYMLINK_FOLLOW) == 0) return kOk;
  return CodeFromErrno(errno, host);
}

Result PosixPlatform::Read(Handle handle, void* buffer, size_t size, size_t* done) {
  *done = 0;
  ssize_t n;
  do {
    n = read(handle, buffer, size);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno == EBADF ? kInvalidHandle : kReadFault;
  *done = static_cast<size_t>(n);
  return kOk;
}

Result PosixPlatform::Write(Handle handle, const void* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = write(handle, static_cast<const char*>(buffer) + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EBADF ? kInvalidHandle : HandleError(errno);
    if (n == 0) return kWriteFault;
    *done += static_cast<size_t>(n);
  }
  return kOk;
}

Result PosixPlatform::Seek(Handle handle, int64_t position) {
  return lseek(handle, position, SEEK_SET) < 0 ? HandleError(errno) : kOk;
}

Result PosixPlatform::FileSize(Handle handle, int64_t* size) {
  struct stat st;
  if (fstat(handle, &st) != 0) return HandleError(errno);
  *size = st.st_size;
  return kOk;
}

namespace {

FileStamp StampFrom(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_size,
          static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<uint32_t>(st.st_mode & 0777)};
}

}  // namespace

Result PosixPlatform::Stamp(Handle handle, FileStamp* stamp) {
  struct stat st;
  if (fstat(handle, &st) != 0) return HandleError(errno);
  *stamp = StampFrom(st);
  return kOk;
}

Result PosixPlatform::StampOf(const std::string& name, FileStamp* stamp) {
  const std::string& host = name;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return CodeFromErrno(errno, host);
  *stamp = StampFrom(st);
  return kOk;
}

Result PosixPlatform::CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) {
  *copied = 0;
  for (bool range = true; *copied < size;) {
    const size_t rest = static_cast<size_t>(size - *copied);
    const ssize_t n = range ? copy_file_range(in, nullptr, out, nullptr, rest, 0)
                            : sendfile(out, in, nullptr, rest);
    if (n > 0) {
      *copied += n;
    } else if (n == 0) {
      break;  // the source ended, or its size is unknown to the kernel: the caller reads on
    } else if (errno != EINTR) {
      // Across file systems copy_file_range fails where sendfile still works.
      const bool unable = errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF;
      if (!unable || *copied > 0) return errno == ENOSPC ? kDiskFull : kWriteFault;
      if (!range) return kNotSupported;
      range = false;
    }
  }
  return kOk;
}

Result PosixPlatform::Truncate(Handle handle, int64_t size) {
  return ftruncate(handle, size) != 0 ? HandleError(errno) : kOk;
}

Result PosixPlatform::Sync(Handle handle) { return fsync(handle) != 0 ? HandleError(errno) : kOk; }

Result PosixPlatform::Close(Handle handle) {
  if (handle < 0) return kInvalidHandle;
  return close(handle) != 0 && errno != EINTR ? HandleError(errno) : kOk;
}

Result PosixPlatform::Erase(const std::string& name) {
  const std::string& host = name;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (S_ISREG(st.st_mode) && ModeIsReadOnly(st)) return kAccessDenied;
  }
  return unlink(host.c_str()) != 0 ? CodeFromErrno(errno, host) : kOk;
}

bool PosixPlatform::Exists(const std::string& name) {
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

Result PosixPlatform::Rename(const std::string& from, const std::string& to) {
  const std::string &host_from = from, &host_to = to;
  if (features_.rename_noreplace) {
    if (renameat2(AT_FDCWD, host_from.c_str(), AT_FDCWD, host_to.c_str(), RENAME_NOREPLACE) == 0) {
      return kOk;
    }
    if (errno != EINVAL && errno != ENOSYS) return CodeFromErrno(errno, host_to);
  }
  // A file system without RENAME_NOREPLACE: link() refuses an existing name as well.
  if (link(host_from.c_str(), host_to.c_str()) != 0) return CodeFromErrno(errno, host_to);
  unlink(host_from.c_str());
  return kOk;
}

Result PosixPlatform::Replace(const std::string& from, const std::string& to) {
  if (!MayReplace(to)) return kAccessDenied;
  const std::string &host_from = from, &host_to = to;
  return rename(host_from.c_str(), host_to.c_str()) != 0 ? CodeFromErrno(errno, host_to) : kOk;
}

Result PosixPlatform::CopyOwnership(const std::string& from, Handle handle) {
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return kFileNotFound;
  // Owner first: a change of owner may clear the set-id bits that the mode then puts back. Who
  // may not give the file away may still keep its group.
  if (fchown(handle, st.st_uid, st.st_gid) != 0) (void)!fchown(handle, -1, st.st_gid);
  return fchmod(handle, st.st_mode & 07777) != 0 ? HandleError(errno) : kOk;
}

bool PosixPlatform::MayReplace(const std::string& name) {
  const std::string& host = name;
  if (NameIsReadOnly(host)) return false;
  // Whoever may write the directory could rename over a file that is not theirs to change.
  return faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) == 0 || errno == ENOENT;
}

Result PosixPlatform::Discard(const std::string& name) {
  const std::string& host = name;
  return unlink(host.c_str()) != 0 ? CodeFromErrno(errno, host) : kOk;
}

Result PosixPlatform::OpenLocked(const std::string& name, bool wait, Handle* handle,
                                 std::string* target) {
  *handle = kNoHandle;
  // Each new try needs a file that was put in place of the one locked before, so this ends.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (!ResolveLink(name, target)) return kPathNotFound;
    // The links are resolved: one that appears at the target meanwhile is refused, not followed.
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
    const int fd =
        open(target->c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ELOOP) continue;
    if (fd < 0) return CodeFromErrno(errno, *target);
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      return kAccessDenied;
    }
    const Result locked = LockExclusive(fd, wait);
    if (locked != kOk) {
      close(fd);
      return locked;
    }
    // The run that held the lock may have put a new file (or a link) in place of this one: its
    // lock guards nothing then, and the file the name leads to now is the one to lock.
    std::string now_target;
    struct stat now;
    if (ResolveLink(name, &now_target) && now_target == *target &&
        lstat(target->c_str(), &now) == 0 && now.st_dev == held.st_dev &&
        now.st_ino == held.st_ino) {
      *handle = fd;
      return kOk;
    }
    close(fd);
  }
  return kGeneralFailure;
}

Result PosixPlatform::Lock(Handle handle) { return LockExclusive(handle, false); }

Result PosixPlatform::Lease(Handle handle) {
  // Another process that opens the file tells the holder with SIGIO, which would end this one.
  static const bool quiet = signal(SIGIO, SIG_IGN) != SIG_ERR;
  (void)quiet;
  if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) return kOk;
  return errno == EAGAIN || errno == EBUSY ? kLockBusy : kNotSupported;
}

void PosixPlatform::EndLease(Handle handle) { (void)fcntl(handle, F_SETLEASE, F_UNLCK); }

Result PosixPlatform::MakeDir(const std::string& name) {
  const std::string& host = name;
  if (mkdir(host.c_str(), 0777) == 0) return kOk;
  struct stat st;
  if (errno != EEXIST) return CodeFromErrno(errno, host);
  // Only a directory is one that exists already; a file in its place is in the way.
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kAlreadyExists : kAccessDenied;
}

Result PosixPlatform::RemoveDir(const std::string& name) {
  const std::string& host = name;
  if (rmdir(host.c_str()) == 0) return kOk;
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
      return kPathNotFound;
    default:
      return kAccessDenied;
  }
}

Result PosixPlatform::EmptyAndRemoveDir(const std::string& name) {
  const std::string& host = name;
  // A link, or anything but a directory, is no box of its own and is never emptied.
  const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kPathNotFound : kAccessDenied;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return kAccessDenied;
  }
  std::vector<std::string> names;
  while (const struct dirent* entry = readdir(d)) {
    const std::string entry_name = entry->d_name;
    struct stat st;
    if (entry_name == "." || entry_name == ".." ||
        fstatat(fd, entry_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    // A subdirectory, and a read-only file, stay; the removal below then fails.
    if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && ModeIsReadOnly(st))) {
      names.push_back(entry_name);
    }
  }
  for (const std::string& entry_name : names) (void)unlinkat(fd, entry_name.c_str(), 0);
  closedir(d);
  // rmdir takes an empty directory only, and no link, whatever the name leads to by now.
  if (rmdir(host.c_str()) == 0) return kOk;
  return errno == ENOENT ? kPathNotFound : kAccessDenied;
}

Result PosixPlatform::ChangeDir(const std::string& name) {
  const std::string& host = name;
  current_dir_.clear();
  if (chdir(host.c_str()) == 0) return kOk;
  return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : CodeFromErrno(errno, host);
}

Result PosixPlatform::SyncDir(const std::string& dir) {
  const std::string& host = dir;
  const int fd = open(host.empty() ? "." : host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return CodeFromErrno(errno, host);
  const Result code = fsync(fd) != 0 ? HandleError(errno) : kOk;
  close(fd);
  return code;
}

Result PosixPlatform::CurrentDir(std::string* dir) {
  if (!current_dir_.empty()) {
    *dir = current_dir_;
    return kOk;
  }
  std::string buffer(4096, '\0');
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return kPathNotFound;
  buffer.resize(buffer.find('\0'));
  *dir = current_dir_ = buffer;
  return kOk;
}

Result PosixPlatform::FindFiles(const std::string& mask, uint8_t attributes,
                                std::vector<std::string>* names) {
  names->clear();
  const std::string& host = mask;
  const std::string dir = DirectoryPart(host);
  const std::string pattern = host.substr(dir.size());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return kPathNotFound;
  const int dir_fd = dirfd(d);
  while (const struct dirent* entry = readdir(d)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name[0] == '.' && (attributes & kAttrHidden) == 0) continue;
    if (!MatchMask(pattern, name)) continue;
    // Links, and entries whose type the directory does not tell, are looked at in full.
    if (entry->d_type != DT_REG) {
      struct stat st;
      if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
      if (fstatat(dir_fd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    names->push_back(name);
  }
  closedir(d);
  std::sort(names->begin(), names->end());
  return names->empty() ? kNoMoreFiles : kOk;
}

Result PosixPlatform::ListDir(const std::string& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  const std::string& host = dir;
  DIR* d = opendir(host.empty() ? "." : host.c_str());
  if (d == nullptr) return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : kAccessDenied;
  const int dir_fd = dirfd(d);
  while (const struct dirent* entry = readdir(d)) {
    DirEntry item{entry->d_name, DirEntry::Kind::kOther};
    if (item.name == "." || item.name == "..") continue;
    struct stat st;
    if (fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISREG(st.st_mode)) item.kind = DirEntry::Kind::kFile;
      if (S_ISDIR(st.st_mode)) item.kind = DirEntry::Kind::kDirectory;
      if (S_ISLNK(st.st_mode)) item.kind = DirEntry::Kind::kLink;
    }
    entries->push_back(std::move(item));
  }
  closedir(d);
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return kOk;
}

std::string PosixPlatform::FullPath(const std::string& name) {
  std::string current;
  if (CurrentDir(&current) != kOk) current.assign(1, kSeparator);
  return NormalizePath(current, name);
}

}  // namespace sackkpr
