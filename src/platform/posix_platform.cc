#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "text/path.h"

namespace sackkpr {

static_assert(kPathMax == PATH_MAX - 1);

namespace {

// The outcome the program acts on, with the errno it came from.
Result FromErrno(int error) {
  switch (error) {
    case 0:
      return kOk;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {kNotFound, error};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return {kAccessDenied, error};
    case EEXIST:
      return {kAlreadyExists, error};
    case ENOSPC:
    case EDQUOT:
      return {kDiskFull, error};
    default:
      return {kFailed, error};
  }
}

Result Errno() { return FromErrno(errno); }

// The status of an open file. Every look at a file goes through fstatat(), so that all of them
// agree to the nanosecond, also where a test's clock shifts what fstat() alone says.
bool StatusOf(int fd, struct stat* st) { return fstatat(fd, "", st, AT_EMPTY_PATH) == 0; }

// The open file's status; a file that has none is closed again.
Result Stat(File* file, struct stat* st) {
  if (StatusOf(file->handle(), st)) return kOk;
  const Result code = Errno();
  *file = File();
  return code;
}

// The effective user, which never changes while the program runs: asked once.
uid_t EffectiveUser() {
  static const uid_t user = geteuid();
  return user;
}

gid_t EffectiveGroup() {
  static const gid_t group = getegid();
  return group;
}

// The mode a new file is asked for, so that a directory's users get it as ShareWithDirectory
// leaves it and no change of mode follows (the umask keeps the group's bits once the process is
// read).
mode_t SharedMode(mode_t mode) { return (mode & 0777 & ~S_IWOTH) | S_IRGRP | S_IWGRP; }

// Gives what this run has just made to the users of the directory it lies in (`parent`), so that
// a mailer running as that directory's group (or owner) can send and delete it: the directory's
// group, group read and write (for a directory also search, and set-group-id where the directory
// has it), and for root the directory's owner too. Others never get to write it, and no file is
// ever made set-user-id or set-group-id. True when the file was made so already.
bool ShareWithDirectory(int fd, const struct stat& parent) {
  struct stat own;
  if (!StatusOf(fd, &own)) return false;
  const uid_t owner = EffectiveUser() == 0 ? parent.st_uid : static_cast<uid_t>(-1);
  bool made_so = true;
  // Most files are made right already (a set-group-id box): then they are left as they are.
  if ((owner != static_cast<uid_t>(-1) && own.st_uid != owner) || own.st_gid != parent.st_gid) {
    made_so = false;
    // Who may not give the file away may still give it the group, when a member of it.
    if (fchown(fd, owner, parent.st_gid) != 0) (void)!fchown(fd, -1, parent.st_gid);
  }
  mode_t mode = SharedMode(own.st_mode);
  if (S_ISDIR(own.st_mode)) mode |= S_IXGRP | (parent.st_mode & S_ISGID);
  if (mode == (own.st_mode & 07777)) return made_so;
  (void)fchmod(fd, mode);
  return false;
}

// Nanoseconds since 1970, held at the ends of what 64 bits hold (the years 1677 and 2262).
int64_t Nanoseconds(const struct timespec& time) {
  constexpr int64_t kBillion = 1000000000;
  const int64_t seconds = time.tv_sec;
  if (seconds >= INT64_MAX / kBillion) return INT64_MAX;
  if (seconds <= INT64_MIN / kBillion) return INT64_MIN;
  return seconds * kBillion + time.tv_nsec;
}

FileStamp StampFrom(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino),
          st.st_size,
          Nanoseconds(st.st_mtim),
          static_cast<uint32_t>(st.st_mode & 0777),
          S_ISREG(st.st_mode),
          false,
          Nanoseconds(st.st_ctim)};
}

// Whether a link in the directory of `name` may be followed: no other user may write there.
bool LinksTrusted(const std::string& name) {
  const std::string dir = DirectoryPart(name);
  struct stat st;
  return stat(dir.empty() ? "." : dir.c_str(), &st) == 0 &&
         !OthersMayWrite(st.st_uid, st.st_mode, EffectiveUser());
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
      return Errno();
  }
}

Result Check(int returned) { return returned != 0 ? Errno() : kOk; }

// The name to erase should a signal end the run. A signal handler is given nothing, so this
// name is the layer's one piece of state outside an object; it changes only while those signals
// are blocked.
char flag_on_signal[PATH_MAX];
// The directory it lies in, as held when it was made: the name is erased there, whatever has
// been renamed since.
int flag_dir = AT_FDCWD;
volatile sig_atomic_t flag_known = 0;
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

void EraseFlagAndEnd(int signal_number) {
  if (flag_known) unlinkat(flag_dir, flag_on_signal, 0);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Holds off the signals that end a run for as long as it lives.
class EndSignalsBlocked {
 public:
  EndSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kEndSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~EndSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  EndSignalsBlocked(const EndSignalsBlocked&) = delete;
  EndSignalsBlocked& operator=(const EndSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

// Catches the signals that end a run, but not those it was started to ignore (nohup).
void CatchEndSignals() {
  for (const int s : kEndSignals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN ||
        old.sa_handler == EraseFlagAndEnd) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = EraseFlagAndEnd;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

// The entries of the open directory, which the stream then owns; null, with errno, on failure.
DIR* Entries(int fd) {
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    const int error = errno;
    close(fd);
    errno = error;
  }
  return d;
}

// The name an operation outside the held trees is done on, as the system takes it.
std::string LeafOf(const std::string& name) {
  return name.size() > 1 ? WithoutTrailingSeparators(name) : name;
}

// What a refused link comes to for the callers: something stands at the name.
Result LinkRefused() { return {kAccessDenied, ELOOP}; }

// The identity a thread takes on in the trees it works in: setfsuid() and setfsgid() hold for the
// calling thread alone.
FileSystemIdentity& ThreadIdentity() {
  thread_local FileSystemIdentity identity;
  return identity;
}

}  // namespace

static_assert(AT_FDCWD == -100);

uint64_t PosixPlatform::NextSerial() {
  static std::atomic<uint64_t> last = 0;
  return ++last;
}

PosixPlatform::Memos& PosixPlatform::ThreadMemos() {
  thread_local Memos memos;
  return memos;
}

PosixPlatform::~PosixPlatform() {
  for (Memo& memo : ThreadMemos().memo) {
    if (memo.host == serial_) memo = Memo();
  }
  (void)ThreadIdentity().ActAs(nullptr);
}

bool PosixPlatform::Recall(std::string_view key, size_t hash, Place* place) {
  for (Memo& memo : ThreadMemos().memo) {
    if (memo.hash != hash || memo.host != serial_ || memo.key != key) continue;
    if (memo.trees_held != trees_held_.load(std::memory_order_acquire) ||
        (memo.kept && memo.kept->forgotten.load(std::memory_order_acquire))) {
      memo = Memo();
      return false;
    }
    place->tree = memo.tree;
    place->kept = memo.kept;
    if (place->kept) place->dir = place->kept->dir.handle();
    return true;
  }
  return false;
}

void PosixPlatform::Remember(std::string_view key, size_t hash, const Place& place) {
  // Where a tree's root lies in the directory, a name there may be that tree's rather than this.
  const std::string dir(key);
  if ((place.tree != nullptr) != (place.kept != nullptr) || trees_.RootIn(dir)) return;
  Memos& memos = ThreadMemos();
  memos.memo[memos.next] =
      Memo{serial_, trees_held_.load(std::memory_order_relaxed), hash, dir, place.tree, place.kept};
  memos.next = (memos.next + 1) % memos.memo.size();
}

PosixPlatform::Place PosixPlatform::Locate(const std::string& name, bool inside) {
  Place place;
  // Most names come full and tidy: they are looked at where they are.
  std::string made;
  if (!IsNormal(name)) made = Absolute(name);
  const std::string_view full = TrailingSeparatorsOff(made.empty() ? name : made);
  // The directory the operation is done in, by its full path.
  const size_t last = full.rfind(kSeparator);
  const std::string_view key = inside                                   ? full
                               : last == std::string::npos || last == 0 ? std::string_view()
                                                                        : full.substr(0, last);
  const size_t hash = std::hash<std::string_view>()(key);
  if (!key.empty() && Recall(key, hash, &place)) {
    const HeldTree* tree = place.tree;
    if (!ThreadIdentity().ActAs(tree != nullptr && tree->switched ? &tree->owner : nullptr)) {
      place = Place();
      place.ready = {kAccessDenied, EPERM};
    } else {
      place.leaf = tree == nullptr ? LeafOf(name)
                   : inside        ? "."
                                   : std::string(full.substr(last + 1));
    }
    return place;
  }
  place.leaf = LeafOf(name);
  std::string rel;
  std::lock_guard<std::mutex> lock(shared_);
  const HeldTree* tree = trees_.Find(full, &rel);
  if (tree != nullptr && !tree->held.ok()) {
    place.ready = tree->held;
    return place;
  }
  if (!ThreadIdentity().ActAs(tree != nullptr && tree->switched ? &tree->owner : nullptr)) {
    place.ready = {kAccessDenied, EPERM};
    return place;
  }
  if (tree != nullptr) Below(*tree, rel, inside, &place);
  if (!key.empty() && place.ready.ok()) Remember(key, hash, place);
  return place;
}

void PosixPlatform::Below(const HeldTree& tree, const std::string& rel, bool inside, Place* place) {
  place->tree = &tree;
  place->dir = tree.dir.handle();
  const size_t cut = rel.rfind(kSeparator);
  if (inside) {
    place->leaf = ".";
  } else {
    place->leaf = rel.empty() ? "." : rel.substr(cut == std::string::npos ? 0 : cut + 1);
  }
  const std::string parent = inside ? rel : cut == std::string::npos ? "" : rel.substr(0, cut);
  if (!parent.empty()) {
    place->kept = Keep(tree, parent);
    place->dir = place->kept ? place->kept->dir.handle() : -1;
    if (place->dir < 0) place->ready = Errno();
  }
}

std::shared_ptr<const PosixPlatform::KeptDir> PosixPlatform::Keep(const HeldTree& tree,
                                                                  const std::string& rel) {
  for (auto at = kept_.begin(); at != kept_.end(); ++at) {
    if (at->tree == &tree && at->rel == rel) {
      std::rotate(kept_.begin(), at, at + 1);
      return kept_.front().dir;
    }
  }
  const int root = tree.dir.handle();
  auto dir = std::make_shared<KeptDir>();
  dir->dir = File(tree.strict ? OpenBeneath(root, rel, O_PATH | O_DIRECTORY, 0)
                              : openat(root, rel.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir->dir.is_open()) return nullptr;
  dir->full = tree.root + (tree.root == "/" ? "" : "/") + rel;
  const int error = errno;
  dir->stat_known = StatusOf(dir->dir.handle(), &dir->st);
  errno = error;
  // A source directory or two and the boxes of a batch to many destinations; more would only
  // hold handles.
  constexpr size_t kKept = 64;
  if (kept_.size() == kKept) kept_.pop_back();
  kept_.insert(kept_.begin(), KeptEntry{&tree, rel, dir});
  if (open_dirs_.size() >= 4 * kKept) {
    std::erase_if(open_dirs_, [](const auto& open) { return open.expired(); });
  }
  open_dirs_.push_back(dir);
  return dir;
}

void PosixPlatform::ForgetDirs(const std::string& name) {
  const std::string full = WithoutTrailingSeparators(Absolute(name));
  const auto below = [&](const std::string& kept) {
    return kept.compare(0, full.size(), full) == 0 &&
           (kept.size() == full.size() || kept[full.size()] == kSeparator);
  };
  std::lock_guard<std::mutex> lock(shared_);
  std::erase_if(kept_, [&](const KeptEntry& entry) { return below(entry.dir->full); });
  // What the threads remember of them goes too.
  for (const auto& open : open_dirs_) {
    const std::shared_ptr<const KeptDir> dir = open.lock();
    if (dir && below(dir->full)) dir->forgotten.store(true, std::memory_order_release);
  }
}

bool PosixPlatform::DirStatus(const Place& place, struct stat* st) {
  if (!place.held()) {
    const std::string parent = DirectoryPart(place.leaf);
    return stat(parent.empty() ? "." : parent.c_str(), st) == 0;
  }
  if (!place.kept) return StatusOf(place.dir, st);
  *st = place.kept->st;
  return place.kept->stat_known;
}

void PosixPlatform::Share(int fd, const Place& place) {
  struct stat parent;
  if (DirStatus(place, &parent)) ShareWithDirectory(fd, parent);
}

// A box held open tells by the first file made in it how the others come out: once one needed
// nothing, none does while the files are made with the box's group anyway. (Where the box gives
// them its group itself, it may stop doing so meanwhile.)
void PosixPlatform::ShareNew(int fd, const Place& place, const std::string& dir) {
  const KeptDir* kept = place.held() ? place.kept.get() : nullptr;
  const bool alike =
      kept != nullptr && kept->stat_known &&
      kept->st.st_gid == (place.tree->switched ? place.tree->owner.gid : EffectiveGroup());
  if (alike && kept->files_come_shared.load(std::memory_order_relaxed)) return;
  struct stat own_dir;
  const bool known = place.held() ? DirStatus(place, &own_dir)
                                  : stat(dir.empty() ? "." : dir.c_str(), &own_dir) == 0;
  if (known && ShareWithDirectory(fd, own_dir) && alike) {
    kept->files_come_shared.store(true, std::memory_order_relaxed);
  }
}

int PosixPlatform::OpenAt(const Place& place, int flags, mode_t mode) const {
  const int nofollow = place.strict() ? O_NOFOLLOW : 0;
  return openat(place.dir, place.leaf.empty() ? "." : place.leaf.c_str(),
                flags | nofollow | O_CLOEXEC, mode);
}

// Opens with O_CREAT, and shares the file with its directory when this open made it.
int PosixPlatform::OpenOrCreate(const Place& place, int flags) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = OpenAt(place, flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      Share(fd, place);
      return fd;
    }
    if (errno != EEXIST) return fd;
    // There already; unless it went again meanwhile, open it as it is.
    const int existing = OpenAt(place, flags & ~O_CREAT);
    if (existing >= 0 || errno != ENOENT) return existing;
  }
  return -1;
}

// O_NONBLOCK keeps a FIFO from hanging the open; the file is refused below anyway, and on a
// regular file the flag changes nothing. Without `follow`, a link at the name is refused; with
// it, a link is followed where no other user could have placed it, and then nothing is created.
Result PosixPlatform::OpenRegular(const std::string& name, int flags, bool follow, File* file,
                                  FileStamp* stamp) {
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  flags |= O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;
  *file = File((flags & O_CREAT) != 0 ? OpenOrCreate(place, flags) : OpenAt(place, flags));
  if (!file->is_open() && errno == ELOOP) {
    if (!follow || place.strict() || !LinksTrusted(name)) return {kNotFound, ELOOP};
    *file = File(OpenAt(place, flags & ~(O_NOFOLLOW | O_CREAT)));
  }
  if (!file->is_open()) return Errno();
  struct stat st;
  if (const Result code = Stat(file, &st); code != kOk) return code;
  if (!S_ISREG(st.st_mode)) {
    *file = File();
    return {kAccessDenied, S_ISDIR(st.st_mode) ? EISDIR : EINVAL};
  }
  if (stamp != nullptr) *stamp = StampFrom(st);
  return kOk;
}

// O_EXCL refuses every existing name, a symbolic link included, also under a race.
Result PosixPlatform::CreateExclusive(const Place& place, mode_t mode, File* file) {
  if (!place.ready.ok()) return place.ready;
  *file = File(OpenAt(place, O_WRONLY | O_CREAT | O_EXCL, SharedMode(mode)));
  if (!file->is_open()) return Errno();
  Share(file->handle(), place);
  return kOk;
}

// Gives `from` the name `to`, never over anything that has it.
Result PosixPlatform::RenameNew(const std::string& from, const std::string& to) {
  ForgetDirs(from);
  const Place old_place = Locate(from), new_place = Locate(to);
  if (!old_place.ready.ok()) return old_place.ready;
  if (!new_place.ready.ok()) return new_place.ready;
  const int from_dir = old_place.dir, to_dir = new_place.dir;
  const char* from_name = old_place.leaf.c_str();
  const char* to_name = new_place.leaf.c_str();
  if (features_.rename_noreplace) {
    if (renameat2(from_dir, from_name, to_dir, to_name, RENAME_NOREPLACE) == 0) return kOk;
    if (errno != EINVAL && errno != ENOSYS) return Errno();
  }
  // A file system without RENAME_NOREPLACE: link() refuses an existing name as well.
  if (linkat(from_dir, from_name, to_dir, to_name, 0) != 0) return Errno();
  unlinkat(from_dir, from_name, 0);
  return kOk;
}

Result PosixPlatform::HoldTree(const std::string& dir) {
  const std::string full = WithoutTrailingSeparators(Absolute(dir));
  std::lock_guard<std::mutex> lock(shared_);
  const Result held = trees_.Hold(full).held;
  trees_held_.fetch_add(1, std::memory_order_release);
  return held;
}

// Each argument as the shell handed it over, blanks and all.
PosixPlatform::PosixPlatform(int argc, char** argv) {
  process_.arguments.assign(argc > 0 ? argv + 1 : argv, argc > 0 ? argv + argc : argv);
}

const ProcessStart& PosixPlatform::Process() {
  if (process_read_) return process_;
  process_read_ = true;
  process_.id = static_cast<int>(getpid());
  process_.current_dir = Absolute(".");
  std::string path(4096, '\0');
  const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n > 0 && static_cast<size_t>(n) < path.size()) process_.executable = path.substr(0, n);
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    process_.environment.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  // Everything a run makes gets the group's read and write (ShareWithDirectory): a umask that
  // takes them away would cost a change of mode after every file made. Read here, before any
  // other thread makes a file.
  const mode_t mask = umask(0);
  umask(mask & ~static_cast<mode_t>(S_IRGRP | S_IWGRP));
  // Copies that wait to be made durable together hold their files open: the soft limit goes up
  // to what the hard one allows, which is all a large batch needs.
  constexpr rlim_t kOpenFiles = 1 << 16;
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t wanted = std::min(files.rlim_max, kOpenFiles);
    if (files.rlim_cur < wanted) {
      const rlim_t before = files.rlim_cur;
      files.rlim_cur = wanted;
      if (setrlimit(RLIMIT_NOFILE, &files) != 0) files.rlim_cur = before;
    }
    process_.open_files = files.rlim_cur == RLIM_INFINITY ? kOpenFiles : files.rlim_cur;
  }
  return process_;
}

LocalTime PosixPlatform::LocalNow() {
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return {now, {}, 0, 0, 0};
  return {now, std::chrono::year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday,
          local.tm_hour, local.tm_min, local.tm_sec};
}

uint64_t PosixPlatform::FreeMemory() {
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages < 0 || page_size < 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

bool PosixPlatform::ProcessAlive(int pid) {
  // EPERM: it runs, as another user.
  return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

void PosixPlatform::Sleep(int milliseconds) {
  struct timespec rest = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

// A descriptor of its own, so that closing the file leaves the process's standard output open.
// What is written to it goes through stdout's buffer, in the blocks (or, on a terminal, the lines)
// the C library writes: a run's output takes few system calls. Only a character device can be a
// terminal: for a pipe or a file, the stamp tells it without another look.
Result PosixPlatform::OpenConsole(File* file, FileStamp* stamp) {
  *file = File(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!file->is_open()) return Errno();
  if (stamp != nullptr) {
    struct stat st;
    if (const Result code = Stat(file, &st); code != kOk) return code;
    *stamp = StampFrom(st);
    stamp->terminal = S_ISCHR(st.st_mode) && isatty(file->handle()) == 1;
  }
  standard_output_ = file->handle();
  return kOk;
}

Result PosixPlatform::Open(const std::string& name, Access access, File* file, FileStamp* stamp) {
  Result opened;
  switch (access) {
    case Access::kRead:
      opened = OpenRegular(name, O_RDONLY, true, file, stamp);
      break;
    case Access::kWrite:
    case Access::kReadWrite:
      opened = OpenRegular(name, access == Access::kWrite ? O_WRONLY : O_RDWR, false, file, stamp);
      break;
    case Access::kAppend:
      opened = OpenRegular(name, O_RDWR | O_APPEND | O_CREAT, true, file, stamp);
      break;
    case Access::kReadOwn:
      opened = OpenRegular(name, O_RDONLY, false, file, stamp);
      // A link at the name is no missing file: something stands there.
      if (opened.error() == ELOOP) opened = LinkRefused();
      break;
    case Access::kReadText:
      opened = OpenTextFile(name, file, stamp);
      break;
    case Access::kDirectory:
      opened = OpenDir(name, file, stamp);
      break;
    case Access::kConsole:
      opened = OpenConsole(file, stamp);
      break;
  }
  return Bound(opened, file);
}

Result PosixPlatform::OpenTextFile(const std::string& name, File* file, FileStamp* stamp) {
  if (name.empty()) {
    *file = File(dup(STDIN_FILENO));
  } else {
    const Place place = Locate(name);
    if (!place.ready.ok()) return place.ready;
    *file = File(OpenAt(place, O_RDONLY));
  }
  if (!file->is_open()) return Errno();
  struct stat st;
  if (const Result code = Stat(file, &st); code != kOk) return code;
  if (S_ISDIR(st.st_mode)) {
    *file = File();
    return {kAccessDenied, EISDIR};
  }
  if (stamp != nullptr) *stamp = StampFrom(st);
  return kOk;
}

Result PosixPlatform::OpenDir(const std::string& name, File* file, FileStamp* stamp) {
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  *file = File(OpenAt(place, O_RDONLY | O_DIRECTORY));
  if (!file->is_open()) return Errno();
  if (stamp == nullptr) return kOk;
  struct stat st;
  if (const Result code = Stat(file, &st); code != kOk) return code;
  *stamp = StampFrom(st);
  return kOk;
}

Result PosixPlatform::MakeTemporary(const std::string& dir, uint32_t permissions,
                                    std::string* temp_name, File* file) {
  temp_name->clear();
  const mode_t mode = permissions & 0777;
  if (features_.unnamed_files) {
    // In a held tree, the directory is opened once and the file made relative to it.
    const Place place = Locate(dir, true);
    if (!place.ready.ok()) return place.ready;
    *file = File(OpenAt(place, O_WRONLY | O_TMPFILE, SharedMode(mode)));
    if (file->is_open()) {
      ShareNew(file->handle(), place, dir);
      return kOk;
    }
    if (errno == ELOOP) return LinkRefused();
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Errno();
  }
  // No unnamed files here: a hidden name that nothing else has.
  Result code;
  *temp_name =
      FirstFreeName(dir + ".sackkpr." + std::to_string(getpid()), "", [&](const std::string& name) {
        code = CreateExclusive(Locate(name), mode, file);
        return code == kAlreadyExists;
      });
  if (code != kOk) temp_name->clear();
  return code;
}

Result PosixPlatform::Name(const std::string& from, Handle unnamed, const std::string& to,
                           bool replace) {
  if (!from.empty()) return replace ? RenameOver(from, to) : RenameNew(from, to);
  const Place place = Locate(to);
  if (!place.ready.ok()) return place.ready;
  const char* leaf = place.leaf.c_str();
  // linkat() refuses an existing name. AT_EMPTY_PATH needs a capability; the /proc form does not,
  // and is used from the first refusal on.
  if (empty_path_links_) {
    if (linkat(unnamed, "", place.dir, leaf, AT_EMPTY_PATH) == 0) return kOk;
    if (errno == EEXIST) return Errno();
    if (errno == ENOENT || errno == EPERM) empty_path_links_ = false;
  }
  const std::string proc = "/proc/self/fd/" + std::to_string(unnamed);
  return Check(linkat(AT_FDCWD, proc.c_str(), place.dir, leaf, AT_SYMLINK_FOLLOW));
}

Result PosixPlatform::RenameOver(const std::string& from, const std::string& to) {
  ForgetDirs(from);
  ForgetDirs(to);
  const Place old_place = Locate(from), new_place = Locate(to);
  if (!old_place.ready.ok()) return old_place.ready;
  if (!new_place.ready.ok()) return new_place.ready;
  return Check(
      renameat(old_place.dir, old_place.leaf.c_str(), new_place.dir, new_place.leaf.c_str()));
}

Result PosixPlatform::Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) {
  *done = 0;
  ssize_t n;
  do {
    n = at == kWhereItStands ? read(handle, buffer, size) : pread(handle, buffer, size, at);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Errno();
  *done = static_cast<size_t>(n);
  return kOk;
}

Result PosixPlatform::Write(Handle handle, const void* buffer, size_t size) {
  if (handle == standard_output_) {
    return fwrite(buffer, 1, size, stdout) == size ? Result() : Errno();
  }
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(handle, static_cast<const char*>(buffer) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Errno();
    if (n == 0) return {kDiskFull, ENOSPC};  // no progress: nothing more fits
    done += static_cast<size_t>(n);
  }
  return kOk;
}

Result PosixPlatform::Stamp(Handle handle, FileStamp* stamp) {
  struct stat st;
  if (!StatusOf(handle, &st)) return Errno();
  *stamp = StampFrom(st);
  return kOk;
}

Result PosixPlatform::StampOf(const std::string& name, bool through_links, FileStamp* stamp) {
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  struct stat st;
  const int flags = place.strict() || !through_links ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(place.dir, place.leaf.c_str(), &st, flags) != 0) {
    return Errno();
  }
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
      if (!unable || *copied > 0) return Errno();
      if (!range) return {kNotSupported, errno};
      range = false;
    }
  }
  return kOk;
}

Result PosixPlatform::Adjust(Handle handle, const FileChange& change) {
  if (change.size && ftruncate(handle, *change.size) != 0) return Errno();
  if (!change.modified_ns) return kOk;
  const int64_t modified_ns = *change.modified_ns;
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(modified_ns / 1000000000), static_cast<long>(modified_ns % 1000000000)}};
  return Check(futimens(handle, times));
}

Result PosixPlatform::Sync(Handle handle, SyncOp op) {
  switch (op) {
    case SyncOp::kStart:
      // Only a head start: where the file system cannot, the kFile sync does it all.
      (void)sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
      return kOk;
    case SyncOp::kFileSystem:
      return Check(syncfs(handle));
    case SyncOp::kFile:
      break;
  }
  if (handle == standard_output_) return Check(fflush(stdout));
  return Check(fsync(handle));
}

Result PosixPlatform::Erase(const std::string& name) {
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  // unlink() refuses a directory with EISDIR on Linux.
  return Check(unlinkat(place.dir, place.leaf.c_str(), 0));
}

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of one extended attribute; false when it is gone meanwhile.
bool AttributeOf(const std::string& file, const char* name, std::string* value) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = getxattr(file.c_str(), name, nullptr, 0);
    if (size < 0) return false;
    value->resize(static_cast<size_t>(size));
    const ssize_t got = getxattr(file.c_str(), name, value->data(), value->size());
    if (got >= 0) {
      value->resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;  // grown meanwhile: once more
  }
  return false;
}

// The extended attributes of `from` onto the open file, its access ACL among them. One this
// process may not set (security.*, trusted.*) is left out, but not the ACL: the group bits of
// the mode stand for its mask, and without it they would let the group in wider.
Result CopyAttributes(const std::string& from, int fd) {
  std::string names(4096, '\0');
  ssize_t size = listxattr(from.c_str(), names.data(), names.size());
  if (size < 0 && errno == ERANGE) {
    size = listxattr(from.c_str(), nullptr, 0);
    if (size > 0) names.resize(static_cast<size_t>(size));
    size = listxattr(from.c_str(), names.data(), names.size());
  }
  if (size < 0) return errno == ENOTSUP ? Result(kOk) : Errno();
  names.resize(static_cast<size_t>(size));  // the names, each ended by a NUL
  std::string value;
  for (size_t at = 0, end; (end = names.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string name = names.substr(at, end - at);
    if (!AttributeOf(from, name.c_str(), &value)) continue;
    if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) != 0 && name == kAccessAcl) {
      return Errno();
    }
  }
  return kOk;
}

}  // namespace

Result PosixPlatform::CopyOwnership(const std::string& from, Handle handle) {
  const Place place = Locate(from);
  if (!place.ready.ok()) return place.ready;
  // The file as it is held, never a second look at its name: a link put there is no file to take
  // a mode from.
  const File old(openat(place.dir, place.leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!old.is_open() || !StatusOf(old.handle(), &st)) return Errno();
  if (!S_ISREG(st.st_mode))
    return S_ISLNK(st.st_mode) ? LinkRefused() : Result(kAccessDenied, EINVAL);
  if (fchown(handle, st.st_uid, st.st_gid) != 0) (void)!fchown(handle, -1, st.st_gid);
  // The permission bits alone: a rewritten file is never made set-user-id or set-group-id.
  if (fchmod(handle, st.st_mode & 0777) != 0) return Errno();
  // Last, as an ACL sets the group bits of the mode too.
  return CopyAttributes("/proc/self/fd/" + std::to_string(old.handle()), handle);
}

Result PosixPlatform::ProcessMayWrite(const std::string& name) {
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  const int flags = AT_EACCESS | (place.strict() ? AT_SYMLINK_NOFOLLOW : 0);
  if (faccessat(place.dir, place.leaf.c_str(), W_OK, flags) == 0) return kOk;
  return errno == ENOENT ? Result(kNotFound, ENOENT) : Result(kAccessDenied, errno);
}

Result PosixPlatform::HoldOff(Handle handle, HoldOp op) {
  if (op == HoldOp::kLock || op == HoldOp::kWaitLock) {
    return LockExclusive(handle, op == HoldOp::kWaitLock);
  }
  if (op == HoldOp::kEndLease) {
    (void)fcntl(handle, F_SETLEASE, F_UNLCK);
    return kOk;
  }
  if (op == HoldOp::kCheckLease) {
    return fcntl(handle, F_GETLEASE) == F_WRLCK ? Result() : Result(kLockBusy, EAGAIN);
  }
  // Another process that opens the file tells the holder with SIGIO, which would end this one.
  static const bool quiet = signal(SIGIO, SIG_IGN) != SIG_ERR;
  (void)quiet;
  if (fcntl(handle, F_SETLEASE, F_WRLCK) == 0) return kOk;
  return errno == EAGAIN || errno == EBUSY ? Result(kLockBusy, errno)
                                           : Result(kNotSupported, errno);
}

Result PosixPlatform::LinkTarget(const std::string& name, std::string* target) {
  // Below a tree that others may write, no link is followed at all.
  if (Locate(name).strict()) return {kNotFound, EINVAL};
  std::string link(PATH_MAX, '\0');
  const ssize_t n = readlink(name.c_str(), link.data(), link.size());
  if (n < 0) return errno == EINVAL ? Result(kNotFound, EINVAL) : Errno();
  if (n == 0 || static_cast<size_t>(n) >= link.size()) return {kAccessDenied, ENAMETOOLONG};
  if (!LinksTrusted(name)) return {kAccessDenied, ELOOP};
  link.resize(static_cast<size_t>(n));
  *target = std::move(link);
  return kOk;
}

Result PosixPlatform::EraseAtEnd(const std::string& name, const std::function<Result()>& change) {
  if (name.size() >= sizeof flag_on_signal) return {kNotFound, ENAMETOOLONG};
  // A signal from here on finds the name known, or none.
  const EndSignalsBlocked blocked;
  if (name.empty()) flag_known = 0;
  const Result changed = change();
  if (!changed.ok() || name.empty()) return changed;
  CatchEndSignals();
  const Place place = Locate(name);
  if (flag_dir != AT_FDCWD) close(flag_dir);
  flag_dir = place.dir == AT_FDCWD ? AT_FDCWD : fcntl(place.dir, F_DUPFD_CLOEXEC, 0);
  const std::string& leaf = flag_dir == AT_FDCWD ? name : place.leaf;
  std::copy(leaf.begin(), leaf.end(), flag_on_signal);
  flag_on_signal[leaf.size()] = '\0';
  flag_known = 1;
  return kOk;
}

Result PosixPlatform::MakeDir(const std::string& name) {
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  const char* leaf = place.leaf.c_str();
  if (mkdirat(place.dir, leaf, 0777) == 0) {
    const File made(openat(place.dir, leaf, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.is_open()) Share(made.handle(), place);
    return kOk;
  }
  if (errno != EEXIST) return Errno();
  // Only a directory is one that exists already; a file in its place is in the way, and so is a
  // link, wherever it leads.
  struct stat st;
  if (fstatat(place.dir, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) return Errno();
  if (S_ISLNK(st.st_mode)) return {kFailed, ELOOP};
  return S_ISDIR(st.st_mode) ? Result(kAlreadyExists, EEXIST) : Result(kFailed, EEXIST);
}

namespace {

// The files in the open directory that may go, with their bytes: neither subdirectories nor the
// files `keep` holds on to. In byte order, as every listing of the host, so that reports are
// reproducible.
std::vector<ErasedFile> ErasableFiles(DIR* d, const std::function<bool(const FileStamp&)>& keep) {
  std::vector<ErasedFile> names;
  const int fd = dirfd(d);
  while (const struct dirent* entry = readdir(d)) {
    const std::string entry_name = entry->d_name;
    struct stat st;
    if (entry_name == "." || entry_name == ".." ||
        fstatat(fd, entry_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    // A subdirectory, and a file kept, stay; the removal of the directory then fails.
    if (!S_ISDIR(st.st_mode) && !(S_ISREG(st.st_mode) && keep(StampFrom(st)))) {
      names.push_back({entry_name, S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0});
    }
  }
  std::sort(names.begin(), names.end(),
            [](const ErasedFile& a, const ErasedFile& b) { return a.name < b.name; });
  return names;
}

// What a directory that cannot be emptied and removed comes to: gone already, or kept.
Result Unremoved(int error) {
  return error == ENOENT ? Result(kNotFound, error) : Result(kAccessDenied, error);
}

}  // namespace

Result PosixPlatform::EmptyAndRemoveDir(const std::string& name,
                                        const std::function<bool(const FileStamp&)>& keep,
                                        std::vector<ErasedFile>* erased) {
  ForgetDirs(name);
  const Place place = Locate(name);
  if (!place.ready.ok()) return place.ready;
  // A link, or anything but a directory, is no box of its own and is never emptied.
  const int fd =
      openat(place.dir, place.leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Unremoved(errno);
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    const int error = errno;
    close(fd);
    return Unremoved(error);
  }
  for (const ErasedFile& file : ErasableFiles(d, keep)) {
    if (unlinkat(fd, file.name.c_str(), 0) == 0) erased->push_back(file);
  }
  closedir(d);
  // rmdir takes an empty directory only, and no link, whatever the name leads to by now.
  return unlinkat(place.dir, place.leaf.c_str(), AT_REMOVEDIR) == 0 ? Result() : Unremoved(errno);
}

int PosixPlatform::OpenDirectory(const std::string& dir) {
  const Place place = Locate(dir);
  if (!place.ready.ok()) {
    errno = place.ready.error() != 0 ? place.ready.error() : EACCES;
    return -1;
  }
  return OpenAt(place, O_RDONLY | O_DIRECTORY);
}

Result PosixPlatform::ListDir(const std::string& dir, std::vector<DirEntry>* entries) {
  entries->clear();
  DIR* d = Entries(OpenDirectory(dir));
  if (d == nullptr) return Errno();
  const int dir_fd = dirfd(d);
  while (const struct dirent* entry = readdir(d)) {
    DirEntry item{entry->d_name, DirEntry::Kind::kOther};
    if (item.name == "." || item.name == "..") continue;
    // The directory tells what most entries are; the others are looked at.
    struct stat st;
    if (entry->d_type == DT_REG) {
      item.kind = DirEntry::Kind::kFile;
    } else if (entry->d_type == DT_DIR) {
      item.kind = DirEntry::Kind::kDirectory;
    } else if (entry->d_type == DT_LNK) {
      item.kind = DirEntry::Kind::kLink;
    } else if (entry->d_type == DT_UNKNOWN &&
               fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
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

std::string PosixPlatform::Absolute(const std::string& name) {
  if (!current_known_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(shared_);
    if (!current_known_.load(std::memory_order_relaxed)) {
      std::string buffer(PATH_MAX, '\0');
      current_dir_ = getcwd(buffer.data(), buffer.size()) != nullptr
                         ? buffer.substr(0, buffer.find('\0'))
                         : std::string(1, kSeparator);
      current_known_.store(true, std::memory_order_release);
    }
  }
  return NormalizePath(current_dir_, name);
}

namespace {

// Whether the permission bits that apply to the user with those groups grant every bit of `want`
// (4 read, 2 write, 1 search), as the owner's, the group's or the others' bits.
bool Grants(const struct stat& st, uid_t uid, const std::vector<gid_t>& groups, mode_t want) {
  if (uid == 0) return true;
  mode_t bits = st.st_mode & 7;
  if (st.st_uid == uid) {
    bits = (st.st_mode >> 6) & 7;
  } else if (std::find(groups.begin(), groups.end(), st.st_gid) != groups.end()) {
    bits = (st.st_mode >> 3) & 7;
  }
  return (bits & want) == want;
}

}  // namespace

Result PosixPlatform::RightsOfOwner(const std::string& dir, const std::string& name,
                                    OwnerRights* rights) {
  struct stat owner_dir, file, file_dir;
  const std::string parent = DirectoryPart(name).empty() ? "." : DirectoryPart(name);
  if (stat(dir.c_str(), &owner_dir) != 0 || stat(name.c_str(), &file) != 0 ||
      stat(parent.c_str(), &file_dir) != 0) {
    return Errno();
  }
  const uid_t uid = owner_dir.st_uid;
  std::vector<gid_t> groups;
  rights->user = std::to_string(uid);
  std::vector<char> buffer(16384);
  struct passwd entry, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    rights->user = found->pw_name;
    int count = 64;
    groups.resize(count);
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
      groups.resize(count);
      (void)getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count);
    }
    groups.resize(std::max(count, 0));
  }
  // In a sticky directory only the file's owner, the directory's and root erase a file.
  const bool sticky_keeps =
      (file_dir.st_mode & S_ISVTX) != 0 && uid != 0 && uid != file.st_uid && uid != file_dir.st_uid;
  rights->erase = Grants(file_dir, uid, groups, 3) && !sticky_keeps;
  rights->truncate = Grants(file, uid, groups, 2);
  return kOk;
}

Result PosixPlatform::Rights(const std::string& name, const std::string& owner_of,
                             OwnerRights* rights) {
  if (!owner_of.empty()) return RightsOfOwner(owner_of, name, rights);
  const Result may = ProcessMayWrite(name);
  *rights = OwnerRights{"", false, may.ok()};
  return may;
}

Result PosixPlatform::Close(Handle handle) {
  if (handle == standard_output_) {
    (void)fflush(stdout);
    standard_output_ = -1;
  }
  // After EINTR the descriptor is gone on Linux all the same.
  return close(handle) != 0 && errno != EINTR ? Result(kFailed, errno) : Result();
}

Result PosixPlatform::CreateTemporary(const std::string& dir, uint32_t permissions,
                                      const std::string& like, std::string* temp_name, File* file) {
  Result made = MakeTemporary(dir, permissions, temp_name, file);
  if (made.ok() && !like.empty()) {
    const Result owned = CopyOwnership(like, file->handle());
    // A file that would let others in wider than the one it is like is no file to give out.
    if (!owned.ok() && owned != kNotFound) {
      if (!temp_name->empty()) (void)Erase(*temp_name);
      temp_name->clear();
      *file = File();
      made = owned;
    }
  }
  return Bound(made, file);
}

}  // namespace sackkpr
