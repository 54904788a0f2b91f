// The host for tests: the real one, on real temporary directories, with switches for what a real
// disk or terminal will not do on demand.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform_wrapper.h"
#include "platform/posix_platform.h"

namespace sackkpr::testing {

class FakeHost : public PlatformWrapper {
 public:
  FakeHost() : PlatformWrapper(posix_) {}
  FakeHost(const FakeHost&) = delete;
  FakeHost& operator=(const FakeHost&) = delete;

  // The process.
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> exe;
  std::optional<uint64_t> free_memory;
  int day = 15;
  int slept_ms = 0;
  // The console: caught in `out`, shown as a terminal or not.
  bool terminal = false;
  std::string out;
  int flushes = 0;
  // Reads: the sizes asked for, in order; at most `read_block` bytes each (0: as asked); with
  // `reads_before_fault` at N, the read after the next N fails (-1: none fails).
  std::vector<size_t> reads;
  size_t read_block = 0;
  int reads_before_fault = -1;
  // Writes: a write larger than what is left of the budget fails as on a full disk, writing
  // nothing; with `short_writes` every write takes half and says it went well.
  size_t write_budget = SIZE_MAX;
  bool short_writes = false;
  bool fail_sync = false;
  // Called at every sync, before it: a moment in the middle of a copy.
  std::function<void()> on_sync;
  // Erasing and truncating files fail as in a directory the user may not write.
  bool fail_erase = false;
  bool fail_truncate = false;
  // Copies in the kernel; off, and whenever a read or write fault is asked for, copies go through
  // the program's own buffer.
  bool kernel_copy = true;
  // The kernel copy answers that it copied nothing, as it does at the first call for files whose
  // size it does not know.
  bool kernel_copies_nothing = false;
  // "sync " and "erase " for every call, in order.
  std::string log;

  // The file system paths for file systems without unnamed files, without RENAME_NOREPLACE.
  void DisableUnnamedFiles() { Disable(&PosixPlatform::Features::unnamed_files); }
  void DisableRenameNoReplace() { Disable(&PosixPlatform::Features::rename_noreplace); }

  std::vector<std::string> Arguments() override {
    return args ? *args : PlatformWrapper::Arguments();
  }
  std::string ExecutablePath() override { return exe ? *exe : PlatformWrapper::ExecutablePath(); }
  uint64_t FreeMemory() override {
    return free_memory ? *free_memory : PlatformWrapper::FreeMemory();
  }
  int DayOfMonth() override { return day; }
  // Pauses take no time here; they are added up.
  void Sleep(int milliseconds) override { slept_ms += milliseconds; }
  bool ConsoleIsTerminal() override { return terminal; }
  void ConsoleWrite(std::string_view bytes) override { out.append(bytes); }
  void ConsoleFlush() override { ++flushes; }

  Result Read(Handle handle, void* buffer, size_t size, size_t* done) override {
    reads.push_back(size);
    if (reads_before_fault == 0) {
      *done = 0;
      return kReadFault;
    }
    if (reads_before_fault > 0) --reads_before_fault;
    if (read_block != 0 && size > read_block) size = read_block;
    return PlatformWrapper::Read(handle, buffer, size, done);
  }
  Result Write(Handle handle, const void* buffer, size_t size, size_t* done) override {
    if (size > write_budget) {
      *done = 0;
      return kDiskFull;
    }
    write_budget -= size;
    if (short_writes) size /= 2;
    return PlatformWrapper::Write(handle, buffer, size, done);
  }
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override {
    const bool faults =
        read_block != 0 || reads_before_fault >= 0 || write_budget != SIZE_MAX || short_writes;
    if (!kernel_copy || faults) {
      *copied = 0;
      return kNotSupported;
    }
    if (kernel_copies_nothing) {
      *copied = 0;
      return kOk;
    }
    return PlatformWrapper::CopyRange(in, out, size, copied);
  }
  Result Sync(Handle handle) override {
    log += "sync ";
    if (on_sync) on_sync();
    return fail_sync ? kWriteFault : PlatformWrapper::Sync(handle);
  }
  Result Erase(const std::string& name) override {
    log += "erase ";
    return fail_erase ? kAccessDenied : PlatformWrapper::Erase(name);
  }
  Result Truncate(Handle handle, int64_t size) override {
    return fail_truncate ? kAccessDenied : PlatformWrapper::Truncate(handle, size);
  }

 private:
  void Disable(bool PosixPlatform::Features::*feature) {
    features_.*feature = false;
    posix_.SetFeatures(features_);
  }

  PosixPlatform posix_;
  PosixPlatform::Features features_;
};

}  // namespace sackkpr::testing
