// The real host layer on POSIX.
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/held_trees.h"
#include "platform/platform.h"

namespace sackkpr {

class PosixPlatform final : public Platform {
 public:
  // What the file systems offer. Off, a feature is done without, the way a file system that
  // lacks it requires; tests switch them off to run those paths.
  struct Features {
    bool unnamed_files = true;     // O_TMPFILE
    bool rename_noreplace = true;  // renameat2() with RENAME_NOREPLACE
  };

  PosixPlatform(int argc, char** argv);
  PosixPlatform() = default;
  ~PosixPlatform() override;
  void SetFeatures(const Features& features) { features_ = features; }
  // For a process that changed its directory itself (a test does, while no other thread uses the
  // host): its names are taken against the new one.
  void CurrentDirChanged() { current_known_.store(false); }

  const ProcessStart& Process() override;
  LocalTime LocalNow() override;
  uint64_t FreeMemory() override;
  bool ProcessAlive(int pid) override;
  void Sleep(int milliseconds) override;

  using Platform::Open;
  Result Open(const std::string& name, Access access, File* file, FileStamp* stamp) override;
  using Platform::CreateTemporary;
  Result CreateTemporary(const std::string& dir, uint32_t permissions, const std::string& like,
                         std::string* temp_name, File* file) override;
  Result Name(const std::string& from, Handle unnamed, const std::string& to,
              bool replace) override;
  Result Close(Handle handle) override;
  using Platform::Read;
  Result Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) override;
  Result Write(Handle handle, const void* buffer, size_t size) override;
  Result Stamp(Handle handle, FileStamp* stamp) override;
  using Platform::StampOf;
  Result StampOf(const std::string& name, bool through_links, FileStamp* stamp) override;
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override;
  Result Adjust(Handle handle, const FileChange& change) override;
  Result Sync(Handle handle, SyncOp op) override;
  Result Erase(const std::string& name) override;
  Result Rights(const std::string& name, const std::string& owner_of, OwnerRights* rights) override;

  Result HoldOff(Handle handle, HoldOp op) override;
  Result LinkTarget(const std::string& name, std::string* target) override;
  Result EraseAtEnd(const std::string& name, const std::function<Result()>& change) override;

  Result HoldTree(const std::string& dir) override;
  Result MakeDir(const std::string& name) override;
  Result EmptyAndRemoveDir(const std::string& name,
                           const std::function<bool(const FileStamp&)>& keep,
                           std::vector<ErasedFile>* erased) override;
  Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) override;

 private:
  static uint64_t NextSerial();
  // A directory below a held tree, open, with its status looked at as it was opened.
  struct KeptDir {
    File dir;
    std::string full;  // its full path
    bool stat_known = false;
    struct stat st = {};
    mutable std::atomic<bool> forgotten = false;  // renamed or removed by this run since
    // A file made here needed no change to be shared with it (ShareNew).
    mutable std::atomic<bool> files_come_shared = false;
  };
  // Where an operation on a name is done: relative to the directory `dir` (the current one
  // outside the held trees), on its last part `leaf`, with the identity of its tree taken on.
  struct Place {
    Result ready;                         // kOk, or why nothing may be done there
    const HeldTree* tree = nullptr;       // the held tree the name lies in, if any
    int dir = -100;                       // AT_FDCWD, or a directory held open
    std::shared_ptr<const KeptDir> kept;  // that directory, while another thread may let it go
    std::string leaf;
    bool held() const { return tree != nullptr; }
    // Below a tree that others may write: no link is followed.
    bool strict() const { return tree != nullptr && tree->strict; }
  };
  // The name made absolute against the current directory, read at the first need of it.
  std::string Absolute(const std::string& name);
  // With `inside`, the place is the directory `name` itself, as the leaf ".".
  Place Locate(const std::string& name, bool inside = false);
  // Opens the name of the place itself: below its tree without a link, else as the system does.
  int OpenAt(const Place& place, int flags, mode_t mode = 0) const;
  int OpenOrCreate(const Place& place, int flags);
  Result OpenRegular(const std::string& name, int flags, bool follow, File* file,
                     FileStamp* stamp = nullptr);
  Result CreateExclusive(const Place& place, mode_t mode, File* file);
  Result RenameNew(const std::string& from, const std::string& to);
  // Gives `from` the name `to`, in place of what has it.
  Result RenameOver(const std::string& from, const std::string& to);
  // The operations that hand out a file, before it is bound to this host.
  Result OpenTextFile(const std::string& name, File* file, FileStamp* stamp);
  Result OpenDir(const std::string& name, File* file, FileStamp* stamp);
  Result OpenConsole(File* file, FileStamp* stamp);
  // The permission bits, owner, group and extended attributes of `from` onto the open file.
  Result CopyOwnership(const std::string& from, Handle handle);
  Result ProcessMayWrite(const std::string& name);
  Result RightsOfOwner(const std::string& dir, const std::string& name, OwnerRights* rights);
  Result MakeTemporary(const std::string& dir, uint32_t permissions, std::string* temp_name,
                       File* file);
  Result Bound(const Result& result, File* file) {
    file->Bind(this);
    return result;
  }
  // The directory, opened for reading its entries; -1 with errno set.
  int OpenDirectory(const std::string& dir);
  // The place in the directory `key` (a full path) that this thread found last, when no tree was
  // held or directory forgotten since; false when it has to be looked up.
  bool Recall(std::string_view key, size_t hash, Place* place);
  // Remembers the place found in `key` for this thread, where that holds for every name in it.
  void Remember(std::string_view key, size_t hash, const Place& place);
  // The place of `rel` below the tree (its whole rest of the name).
  void Below(const HeldTree& tree, const std::string& rel, bool inside, Place* place);
  // The directory `rel` below the tree, opened once and then kept (a few at a time), so that a
  // run of operations in one box opens and checks it once; null with errno set.
  std::shared_ptr<const KeptDir> Keep(const HeldTree& tree, const std::string& rel);
  // The status of the directory of a place, looked at once while it is kept.
  bool DirStatus(const Place& place, struct stat* st);
  // Forgets the kept directories at the name and below it, before this run removes or renames it.
  void ForgetDirs(const std::string& name);
  // What this run makes and may give to the directory's users, shared with them.
  void Share(int fd, const Place& place);
  // Shares a file just made in `dir` at `place` with it.
  void ShareNew(int fd, const Place& place, const std::string& dir);

  // A place this thread found in a directory: no tree and no directory kept (outside the held
  // trees), or a tree and a directory kept below it.
  struct Memo {
    uint64_t host = 0;  // none
    uint64_t trees_held = 0;
    size_t hash = 0;  // of the key
    std::string key;
    const HeldTree* tree = nullptr;
    std::shared_ptr<const KeptDir> kept;
  };
  // A thread's places: a source directory or two and the boxes of a batch, the oldest replaced.
  struct Memos {
    std::array<Memo, 64> memo;
    size_t next = 0;
  };
  static Memos& ThreadMemos();

  struct KeptEntry {
    const HeldTree* tree = nullptr;
    std::string rel;
    std::shared_ptr<const KeptDir> dir;
  };

  ProcessStart process_;
  bool process_read_ = false;
  // The file operations may be called from many threads at once: what they share is behind this.
  std::mutex shared_;
  // Which host a thread's remembered places belong to, and whether they still hold: a tree held
  // since makes them look again.
  const uint64_t serial_ = NextSerial();
  std::atomic<uint64_t> trees_held_ = 0;
  HeldTrees trees_;
  Features features_;
  std::atomic<bool> empty_path_links_ = true;  // linkat() with AT_EMPTY_PATH, until refused
  // The current directory, read at the first need of it; once known, read without the lock.
  std::string current_dir_;
  std::atomic<bool> current_known_ = false;
  // The console's file, written through stdout's buffer, while it is open.
  int standard_output_ = -1;
  // The directories below the held trees that were used last, the latest first; and every one
  // still open, which a thread may remember longer.
  std::vector<KeptEntry> kept_;
  std::vector<std::weak_ptr<const KeptDir>> open_dirs_;
};

}  // namespace sackkpr
