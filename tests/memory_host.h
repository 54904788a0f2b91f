// A host that keeps its files in memory, for one process: no root, no disk, no clock. It also
// keeps what a disk would hold after a power cut (the data of files synced, the entries of
// directories synced), which Reboot() brings back.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk_faults.h"
#include "platform/platform.h"

namespace sackkpr::testing {

class MemoryHost : public Platform, public DiskFaults {
 public:
  MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // The process, the clock and the console, for a test to set and read.
  ProcessStart process;
  std::chrono::year_month_day today = std::chrono::year{2026} / 12 / 15;
  int64_t seconds = 1797336000;  // a moment of that day
  uint64_t free_memory = 655360;
  bool terminal = false;
  std::string out;
  std::string standard_input;
  int slept_ms = 0;
  // Every change of a directory's entries reaches the disk at once, in order, as on a journaling
  // file system that commits them early; only the data of files waits for their sync.
  bool eager_entries = false;
  // Off, temporary files are made under a hidden name of their own in their directory, as on a
  // file system without unnamed files.
  bool unnamed_files = true;
  // With `whole_syncs`, one sync of the file system makes every file and entry durable; without,
  // there is none. The faults and counts of DiskFaults act here as on the real disk.
  bool whole_syncs = false;

  // For tests: whole files and directories, made or read at once, durable at once.
  void PutFile(const std::string& name, const std::string& data, uint32_t permissions = 0644);
  void PutDir(const std::string& name);
  // The data of a regular file, or nullptr where none has the name.
  const std::string* Data(const std::string& name) const;
  bool IsDir(const std::string& name) const;
  // Every name below `dir` (absolute, in byte order), directories ending in '/'.
  std::vector<std::string> Tree(const std::string& dir = "/") const;
  // What a power cut leaves: unsynced data and directory entries are gone, open files closed.
  void Reboot();
  // A new mode for the file, as chmod gives it.
  void SetPermissions(const std::string& name, uint32_t permissions);
  // Whether an open file holds a lock (HoldOff) on what the name leads to.
  bool Locked(const std::string& name) const;

  const ProcessStart& Process() override { return process; }
  LocalTime LocalNow() override;
  uint64_t FreeMemory() override { return free_memory; }
  bool ProcessAlive(int pid) override { return pid == process.id; }
  void Sleep(int milliseconds) override { slept_ms += milliseconds; }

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
  // This process may write what its modes let it; the owner of a directory may do anything.
  Result Rights(const std::string& name, const std::string& owner_of, OwnerRights* rights) override;
  // Each file on its own: there is no sync of a whole file system here but with `whole_syncs`.
  Result Sync(Handle handle, SyncOp op) override;
  Result Erase(const std::string& name) override;

  // As flock() for a lock: another open of the same file that holds its lock keeps it busy, and
  // a wait for it would never end in one process. Nobody else opens a file here: a lease never
  // breaks.
  Result HoldOff(Handle handle, HoldOp op) override;
  // There are no symbolic links here.
  Result LinkTarget(const std::string&, std::string*) override { return {kNotFound, EINVAL}; }
  Result EraseAtEnd(const std::string&, const std::function<Result()>& change) override {
    return change();
  }

  Result HoldTree(const std::string& dir) override;
  Result MakeDir(const std::string& name) override;
  Result EmptyAndRemoveDir(const std::string& name,
                           const std::function<bool(const FileStamp&)>& keep,
                           std::vector<ErasedFile>* erased) override;
  Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) override;

 private:
  struct Inode {
    bool dir = false;
    uint64_t number = 0;
    std::string data;
    std::string synced;  // what the disk holds of `data`
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    uint32_t permissions = 0644;
  };
  using Names = std::map<std::string, std::shared_ptr<Inode>>;
  struct Open_ {
    std::shared_ptr<Inode> inode;
    int64_t position = 0;
    bool append = false;
    bool console = false;
    bool locked = false;
    std::string dir;  // the key of a directory opened for its sync
  };

  std::shared_ptr<Inode> NewInode(bool dir, uint32_t permissions);
  std::shared_ptr<Inode> At(const std::string& name) const;
  // Why a new name cannot go there: kOk when its directory exists and the name is free.
  Result MayMake(const std::string& name) const;
  Open_* Find(Handle handle);
  Result Hand(std::shared_ptr<Inode> inode, bool append, File* file);
  Result OpenConsole(File* file, FileStamp* stamp);
  // The entries of the directory, as they stand, are what the disk holds of it.
  void SyncEntries(const std::string& key);
  Result Move(const std::string& from, const std::string& to, bool replace);
  void Touch(Inode& inode, bool contents);
  FileStamp StampOfInode(const Inode& inode) const;
  // After a change of the names.
  void Renamed() {
    if (eager_entries) durable_ = names_;
  }
  int64_t Tick() { return ++ticks_ + seconds * 1000000000; }

  Names names_;    // absolute, normalised names: "/" and "/a/b"
  Names durable_;  // the names the disk holds
  std::map<Handle, Open_> open_;
  Handle next_handle_ = 3;
  uint64_t next_inode_ = 2;
  int64_t ticks_ = 0;
};

}  // namespace sackkpr::testing
