// A host that hands every operation on to another one: a base for hosts that change a few
// operations and leave the rest to the real one.
#pragma once

#include "platform/platform.h"

namespace sackkpr {

class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  std::vector<std::string> Arguments() override { return target_.Arguments(); }
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  int DayOfMonth() override { return target_.DayOfMonth(); }
  std::string LogTime() override { return target_.LogTime(); }
  int64_t NowSeconds() override { return target_.NowSeconds(); }
  uint64_t FreeMemory() override { return target_.FreeMemory(); }
  int ProcessId() override { return target_.ProcessId(); }
  void Sleep(int milliseconds) override { target_.Sleep(milliseconds); }

  bool ConsoleIsTerminal() override { return target_.ConsoleIsTerminal(); }
  void ConsoleWrite(std::string_view bytes) override { target_.ConsoleWrite(bytes); }
  void ConsoleFlush() override { target_.ConsoleFlush(); }

  Result Open(const std::string& name, uint8_t mode, Handle* handle) override {
    return target_.Open(name, mode, handle);
  }
  Result OpenAppend(const std::string& name, Handle* handle) override {
    return target_.OpenAppend(name, handle);
  }
  Result OpenOwn(const std::string& name, Handle* handle) override {
    return target_.OpenOwn(name, handle);
  }
  Result OpenText(const std::string& name, Handle* handle) override {
    return target_.OpenText(name, handle);
  }
  Result Create(const std::string& name, Handle* handle) override {
    return target_.Create(name, handle);
  }
  Result CreateNew(const std::string& name, Handle* handle) override {
    return target_.CreateNew(name, handle);
  }
  Result CreateTemporary(const std::string& dir, uint32_t permissions, std::string* temp_name,
                         Handle* handle) override {
    return target_.CreateTemporary(dir, permissions, temp_name, handle);
  }
  Result NameTemporary(Handle handle, const std::string& temp_name,
                       const std::string& name) override {
    return target_.NameTemporary(handle, temp_name, name);
  }
  Result Read(Handle handle, void* buffer, size_t size, size_t* done) override {
    return target_.Read(handle, buffer, size, done);
  }
  Result Write(Handle handle, const void* buffer, size_t size, size_t* done) override {
    return target_.Write(handle, buffer, size, done);
  }
  Result Seek(Handle handle, int64_t position) override { return target_.Seek(handle, position); }
  Result FileSize(Handle handle, int64_t* size) override { return target_.FileSize(handle, size); }
  Result Stamp(Handle handle, FileStamp* stamp) override { return target_.Stamp(handle, stamp); }
  Result StampOf(const std::string& name, FileStamp* stamp) override {
    return target_.StampOf(name, stamp);
  }
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override {
    return target_.CopyRange(in, out, size, copied);
  }
  Result Truncate(Handle handle, int64_t size) override { return target_.Truncate(handle, size); }
  Result Sync(Handle handle) override { return target_.Sync(handle); }
  Result Close(Handle handle) override { return target_.Close(handle); }
  Result Erase(const std::string& name) override { return target_.Erase(name); }
  bool Exists(const std::string& name) override { return target_.Exists(name); }
  Result Rename(const std::string& from, const std::string& to) override {
    return target_.Rename(from, to);
  }
  Result Replace(const std::string& from, const std::string& to) override {
    return target_.Replace(from, to);
  }
  Result CopyOwnership(const std::string& from, Handle handle) override {
    return target_.CopyOwnership(from, handle);
  }
  bool MayReplace(const std::string& name) override { return target_.MayReplace(name); }
  Result Discard(const std::string& name) override { return target_.Discard(name); }

  Result OpenLocked(const std::string& name, bool wait, Handle* handle,
                    std::string* target) override {
    return target_.OpenLocked(name, wait, handle, target);
  }
  Result Lock(Handle handle) override { return target_.Lock(handle); }
  Result Lease(Handle handle) override { return target_.Lease(handle); }
  void EndLease(Handle handle) override { target_.EndLease(handle); }

  Result MakeDir(const std::string& name) override { return target_.MakeDir(name); }
  Result RemoveDir(const std::string& name) override { return target_.RemoveDir(name); }
  Result EmptyAndRemoveDir(const std::string& name) override {
    return target_.EmptyAndRemoveDir(name);
  }
  Result ChangeDir(const std::string& name) override { return target_.ChangeDir(name); }
  Result SyncDir(const std::string& dir) override { return target_.SyncDir(dir); }
  Result CurrentDir(std::string* dir) override { return target_.CurrentDir(dir); }
  Result FindFiles(const std::string& mask, uint8_t attributes,
                   std::vector<std::string>* names) override {
    return target_.FindFiles(mask, attributes, names);
  }
  Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    return target_.ListDir(dir, entries);
  }
  std::string FullPath(const std::string& name) override { return target_.FullPath(name); }

 private:
  Platform& target_;
};

}  // namespace sackkpr
