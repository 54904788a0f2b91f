// A host that hands every operation on to another one: a base for hosts that change a few
// operations and leave the rest to the real one. Every name goes through MapName on its way, so
// a host that keeps names inside some directory needs that one hook, and no operation escapes it.
#pragma once

#include "platform/platform.h"

namespace sackkpr {

class PlatformWrapper : public Platform {
 public:
  explicit PlatformWrapper(Platform& target) : target_(target) {}

  const ProcessStart& Process() override { return target_.Process(); }
  LocalTime LocalNow() override { return target_.LocalNow(); }
  uint64_t FreeMemory() override { return target_.FreeMemory(); }
  bool ProcessAlive(int pid) override { return target_.ProcessAlive(pid); }
  void Sleep(int milliseconds) override { target_.Sleep(milliseconds); }

  using Platform::Open;
  Result Open(const std::string& name, Access access, File* file, FileStamp* stamp) override {
    return Bound(target_.Open(MapName(name), access, file, stamp), file);
  }
  using Platform::CreateTemporary;
  Result CreateTemporary(const std::string& dir, uint32_t permissions, const std::string& like,
                         std::string* temp_name, File* file) override {
    return Bound(target_.CreateTemporary(MapName(dir), permissions, MapName(like), temp_name, file),
                 file);
  }
  Result Name(const std::string& from, Handle unnamed, const std::string& to,
              bool replace) override {
    return target_.Name(MapName(from), unnamed, MapName(to), replace);
  }
  Result Close(Handle handle) override { return target_.Close(handle); }
  using Platform::Read;
  Result Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) override {
    return target_.Read(handle, buffer, size, done, at);
  }
  Result Write(Handle handle, const void* buffer, size_t size) override {
    return target_.Write(handle, buffer, size);
  }
  Result Stamp(Handle handle, FileStamp* stamp) override { return target_.Stamp(handle, stamp); }
  using Platform::StampOf;
  Result StampOf(const std::string& name, bool through_links, FileStamp* stamp) override {
    return target_.StampOf(MapName(name), through_links, stamp);
  }
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override {
    return target_.CopyRange(in, out, size, copied);
  }
  Result Adjust(Handle handle, const FileChange& change) override {
    return target_.Adjust(handle, change);
  }
  Result Sync(Handle handle, SyncOp op) override { return target_.Sync(handle, op); }
  Result Erase(const std::string& name) override { return target_.Erase(MapName(name)); }
  Result Rights(const std::string& name, const std::string& owner_of,
                OwnerRights* rights) override {
    return target_.Rights(MapName(name), MapName(owner_of), rights);
  }

  Result HoldOff(Handle handle, HoldOp op) override { return target_.HoldOff(handle, op); }
  Result LinkTarget(const std::string& name, std::string* target) override {
    return target_.LinkTarget(MapName(name), target);
  }
  Result EraseAtEnd(const std::string& name, const std::function<Result()>& change) override {
    return target_.EraseAtEnd(name.empty() ? name : MapName(name), change);
  }

  Result HoldTree(const std::string& dir) override { return target_.HoldTree(MapName(dir)); }
  Result MakeDir(const std::string& name) override { return target_.MakeDir(MapName(name)); }
  Result EmptyAndRemoveDir(const std::string& name,
                           const std::function<bool(const FileStamp&)>& keep,
                           std::vector<ErasedFile>* erased) override {
    return target_.EmptyAndRemoveDir(MapName(name), keep, erased);
  }
  Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    return target_.ListDir(MapName(dir), entries);
  }

 protected:
  // The file that the target handed out, from now on closed and used through this host.
  Result Bound(const Result& result, File* file) {
    file->Bind(this);
    return result;
  }
  // The name that the target is given for `name`; the name itself unless a host says otherwise.
  virtual std::string MapName(const std::string& name) { return name; }

 private:
  Platform& target_;
};

}  // namespace sackkpr
