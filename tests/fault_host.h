// A host in memory that crashes at a chosen change: the change numbered `crash_at` (from 0) and
// every one after it is not done and fails as a dead disk fails, so that, whatever the program
// does next, the files stand as they stood at that moment. Reboot() then drops what was not
// synced. Reads keep working: they change nothing. It also fails single operations on request.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "memory_host.h"
#include "platform/platform_wrapper.h"

namespace sackkpr::testing {

class FaultHost : public PlatformWrapper {
 public:
  explicit FaultHost(MemoryHost& memory, int64_t crash_at = -1)
      : PlatformWrapper(memory), memory_(memory), crash_at_(crash_at) {}

  // An operation ("open", "sync", "syncdir", "rename", "write", "close", ...) on a name that holds
  // `name_part` (for one on a handle: the name it was opened by, or the directory of a temporary
  // file) fails with `result`, undone; a close closes all the same.
  struct Fault {
    std::string operation;
    std::string name_part;
    Result result{kFailed, EIO};
  };
  std::vector<Fault> faults;
  // The faults that struck, by operation and name.
  std::string struck;
  // Called before every change that is done, with its operation and name.
  std::function<void(const char* operation, const std::string& name)> before_change;

  // Changes asked for, the refused ones included.
  int64_t changes() const { return changes_; }
  bool crashed() const { return crash_at_ >= 0 && changes_ > crash_at_; }
  // The changes done, by their operation, in order: what a failing walk shows.
  const std::string& trail() const { return trail_; }
  void Reboot() { memory_.Reboot(); }

  using Platform::Open;
  // Console output is no change to the files.
  Result Open(const std::string& name, Access access, File* file, FileStamp* stamp) override {
    if (access == Access::kConsole) {
      const Result got = PlatformWrapper::Open(name, access, file, stamp);
      console_ = file->handle();
      return got;
    }
    // An append may make the file.
    if (access == Access::kAppend && !Exists(name) && !Change("create", name)) {
      return Dead(file);
    }
    // "open": of a file to read, write or both, as a failing disk or a file not to be read fails.
    const bool regular =
        access == Access::kRead || access == Access::kWrite || access == Access::kReadWrite;
    if (regular && Struck("open", name)) return Dead(file);
    const Result opened = PlatformWrapper::Open(name, access, file, stamp);
    if (access == Access::kDirectory && file->is_open()) dirs_.insert(file->handle());
    return Named(opened, file, name);
  }
  using Platform::CreateTemporary;
  Result CreateTemporary(const std::string& dir, uint32_t permissions, const std::string& like,
                         std::string* temp_name, File* file) override {
    if (!Change("temporary", dir)) return Dead(file);
    return Named(PlatformWrapper::CreateTemporary(dir, permissions, like, temp_name, file), file,
                 dir);
  }
  // A temporary file's naming ("name", by its new name) or a rename ("rename", by the old one).
  Result Name(const std::string& from, Handle unnamed, const std::string& to,
              bool replace) override {
    const bool temporary = unnamed != kNoHandle;
    return Change(temporary ? "name" : "rename", temporary ? to : from)
               ? PlatformWrapper::Name(from, unnamed, to, replace)
               : Failed();
  }
  Result Write(Handle handle, const void* buffer, size_t size) override {
    if (handle == console_) return PlatformWrapper::Write(handle, buffer, size);
    return Change("write", NameOf(handle)) ? PlatformWrapper::Write(handle, buffer, size)
                                           : Failed();
  }
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override {
    *copied = 0;
    return Change("copy", NameOf(out)) ? PlatformWrapper::CopyRange(in, out, size, copied)
                                       : Failed();
  }
  // A change of the size ("truncate") and one of the time ("stamp"), each done on its own.
  Result Adjust(Handle handle, const FileChange& change) override {
    if (change.size) {
      if (!Change("truncate", NameOf(handle))) return Failed();
      const Result cut = PlatformWrapper::Adjust(handle, {change.size, std::nullopt});
      if (!cut.ok() || !change.modified_ns) return cut;
    }
    if (!change.modified_ns) return kOk;
    if (!Change("stamp", NameOf(handle))) return Failed();
    return PlatformWrapper::Adjust(handle, {std::nullopt, change.modified_ns});
  }
  Result Sync(Handle handle, SyncOp op) override {
    // Only a file's sync that waits is a change: a start changes nothing, and the memory host
    // syncs no whole file system.
    if (handle == console_ || op != SyncOp::kFile) return PlatformWrapper::Sync(handle, op);
    const char* what = dirs_.count(handle) != 0 ? "syncdir" : "sync";
    return Change(what, NameOf(handle)) ? PlatformWrapper::Sync(handle, op) : Failed();
  }
  Result Erase(const std::string& name) override {
    return Change("erase", name) ? PlatformWrapper::Erase(name) : Failed();
  }
  Result MakeDir(const std::string& name) override {
    return Change("mkdir", name) ? PlatformWrapper::MakeDir(name) : Failed();
  }
  Result EmptyAndRemoveDir(const std::string& name,
                           const std::function<bool(const FileStamp&)>& keep,
                           std::vector<ErasedFile>* erased) override {
    return Change("rmdir", name) ? PlatformWrapper::EmptyAndRemoveDir(name, keep, erased)
                                 : Failed();
  }

  Result Close(Handle handle) override {
    const std::string name = NameOf(handle);
    names_.erase(handle);
    dirs_.erase(handle);
    const Result closed = PlatformWrapper::Close(handle);
    return Struck("close", name) ? failure_ : closed;
  }

 private:
  static inline const Result kDead{kFailed, EIO};

  // Whether the change may be done: false from the crash on, and where a fault strikes.
  bool Change(const char* what, const std::string& name) {
    const bool done = crash_at_ < 0 || changes_ < crash_at_;
    ++changes_;
    if (!done) {
      failure_ = kDead;
      return false;
    }
    if (Struck(what, name)) return false;
    if (before_change) before_change(what, name);
    trail_.append(what).append(" ");
    return true;
  }
  bool Struck(const char* what, const std::string& name) {
    for (const Fault& fault : faults) {
      if (fault.operation == what && name.find(fault.name_part) != std::string::npos) {
        struck.append(what).append(" ").append(name).append("\n");
        failure_ = fault.result;
        return true;
      }
    }
    return false;
  }
  Result Failed() const { return failure_; }
  Result Named(const Result& result, File* file, const std::string& name) {
    if (file->is_open()) names_[file->handle()] = name;
    return result;
  }
  std::string NameOf(Handle handle) const {
    const auto found = names_.find(handle);
    return found == names_.end() ? std::string() : found->second;
  }
  Result Dead(File* file) {
    *file = File();
    return failure_;
  }

  MemoryHost& memory_;
  int64_t crash_at_;
  int64_t changes_ = 0;
  Handle console_ = kNoHandle;
  std::map<Handle, std::string> names_;  // what each open file was opened by
  std::set<Handle> dirs_;                // the directories open for their sync
  Result failure_ = kDead;
  std::string trail_;
};

}  // namespace sackkpr::testing
