// A host in memory that crashes at a chosen change: the change numbered `crash_at` (from 0) and
// every one after it is not done and fails as a dead disk fails, so that, whatever the program
// does next, the files stand as they stood at that moment. Reboot() then drops what was not
// synced. Reads keep working: they change nothing.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "memory_host.h"
#include "platform/platform_wrapper.h"

namespace sackkpr::testing {

class FaultHost : public PlatformWrapper {
 public:
  explicit FaultHost(MemoryHost& memory, int64_t crash_at = -1)
      : PlatformWrapper(memory), memory_(memory), crash_at_(crash_at) {}

  // Changes asked for, the refused ones included.
  int64_t changes() const { return changes_; }
  bool crashed() const { return crash_at_ >= 0 && changes_ > crash_at_; }
  // The changes done, by their operation, in order: what a failing walk shows.
  const std::string& trail() const { return trail_; }
  void Reboot() { memory_.Reboot(); }

  // Console output is no change to the files.
  Result StandardOutput(File* file, bool* terminal) override {
    const Result got = PlatformWrapper::StandardOutput(file, terminal);
    console_ = file->handle();
    return got;
  }
  using Platform::Open;
  Result Open(const std::string& name, Access access, File* file, FileStamp* stamp) override {
    // An append may make the file.
    if (access == Access::kAppend && !Exists(name) && !Change("create")) return Dead(file);
    return PlatformWrapper::Open(name, access, file, stamp);
  }
  Result CreateTemporary(const std::string& dir, uint32_t permissions, std::string* temp_name,
                         File* file) override {
    if (!Change("temporary")) return Dead(file);
    return PlatformWrapper::CreateTemporary(dir, permissions, temp_name, file);
  }
  Result NameTemporary(Handle handle, const std::string& temp_name,
                       const std::string& name) override {
    return Change("name") ? PlatformWrapper::NameTemporary(handle, temp_name, name) : kDead;
  }
  Result Rename(const std::string& from, const std::string& to, bool replace) override {
    return Change("rename") ? PlatformWrapper::Rename(from, to, replace) : kDead;
  }
  Result Write(Handle handle, const void* buffer, size_t size) override {
    if (handle == console_) return PlatformWrapper::Write(handle, buffer, size);
    return Change("write") ? PlatformWrapper::Write(handle, buffer, size) : kDead;
  }
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override {
    *copied = 0;
    return Change("copy") ? PlatformWrapper::CopyRange(in, out, size, copied) : kDead;
  }
  Result Truncate(Handle handle, int64_t size) override {
    return Change("truncate") ? PlatformWrapper::Truncate(handle, size) : kDead;
  }
  Result SetModified(Handle handle, int64_t modified_ns) override {
    return Change("stamp") ? PlatformWrapper::SetModified(handle, modified_ns) : kDead;
  }
  Result Sync(Handle handle) override {
    return Change("sync") ? PlatformWrapper::Sync(handle) : kDead;
  }
  Result Erase(const std::string& name) override {
    return Change("erase") ? PlatformWrapper::Erase(name) : kDead;
  }
  Result CopyOwnership(const std::string& from, Handle handle) override {
    return Change("own") ? PlatformWrapper::CopyOwnership(from, handle) : kDead;
  }
  Result MakeDir(const std::string& name) override {
    return Change("mkdir") ? PlatformWrapper::MakeDir(name) : kDead;
  }
  Result EmptyAndRemoveDir(const std::string& name,
                           const std::function<bool(const FileStamp&)>& keep,
                           std::vector<ErasedFile>* erased) override {
    return Change("rmdir") ? PlatformWrapper::EmptyAndRemoveDir(name, keep, erased) : kDead;
  }
  Result SyncDir(const std::string& dir) override {
    return Change("syncdir") ? PlatformWrapper::SyncDir(dir) : kDead;
  }

 private:
  static inline const Result kDead{kFailed, EIO};

  // Whether the change may be done: false from the crash on.
  bool Change(const char* what) {
    const bool done = crash_at_ < 0 || changes_ < crash_at_;
    ++changes_;
    if (done) trail_.append(what).append(" ");
    return done;
  }
  Result Dead(File* file) {
    *file = File();
    return kDead;
  }

  MemoryHost& memory_;
  int64_t crash_at_;
  int64_t changes_ = 0;
  Handle console_ = kNoHandle;
  std::string trail_;
};

}  // namespace sackkpr::testing
