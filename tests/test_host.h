// The host for tests and fuzz harnesses: the real one, on real temporary directories, with
// switches for what a real disk or terminal will not do on demand.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "disk_faults.h"
#include "platform/platform_wrapper.h"
#include "platform/posix_platform.h"

namespace sackkpr {

// Results show in test failures by their outcome and reason.
inline void PrintTo(const Result& result, std::ostream* os) {
  *os << "Result(" << static_cast<int>(result.outcome()) << ", \"" << result.reason() << "\")";
}

}  // namespace sackkpr

namespace sackkpr::testing {

// The day on which the test host's clock stands unless a test sets it.
inline constexpr std::chrono::year_month_day kTestToday = std::chrono::year{2026} / 12 / 15;

class TestHost : public PlatformWrapper, public DiskFaults {
 public:
  TestHost() : PlatformWrapper(posix_) {}
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // The process.
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> exe;
  std::optional<uint64_t> free_memory;
  std::chrono::year_month_day today = kTestToday;
  std::optional<int64_t> now;  // seconds since the epoch
  int slept_ms = 0;
  // The console: caught in `out`, shown as a terminal or not.
  bool terminal = false;
  std::string out;
  // Syncs that do not wait for the disk, for runs that never crash the machine.
  bool skip_sync = false;
  // Opens of the regular file of that name (to read, write, or both) fail with `open_fault` (an
  // I/O error), as a failing disk or a file the user may not read makes them.
  std::string faulty_open;
  Result open_fault{kFailed, EIO};
  int temporaries = 0;  // files made by CreateTemporary: rewrites of a configuration, copies

  // The process's current directory, which the program never changes, and a test may.
  Result CurrentDir(std::string* dir) {
    std::error_code error;
    *dir = std::filesystem::current_path(error).string();
    return error ? Result(kFailed, error.value()) : Result();
  }
  Result ChangeDir(const std::string& dir) {
    std::error_code error;
    std::filesystem::current_path(dir, error);
    posix_.CurrentDirChanged();
    if (!error) {
      std::string now;
      if (CurrentDir(&now).ok()) current_dir_ = now;
      return kOk;
    }
    return error.value() == ENOENT ? Result(kNotFound, ENOENT) : Result(kFailed, error.value());
  }

  // The file system paths for file systems without unnamed files, without RENAME_NOREPLACE.
  void DisableUnnamedFiles() { Disable(&PosixPlatform::Features::unnamed_files); }
  void DisableRenameNoReplace() { Disable(&PosixPlatform::Features::rename_noreplace); }

  const ProcessStart& Process() override {
    if (!process_read_) process_ = PlatformWrapper::Process();
    process_read_ = true;
    if (args) process_.arguments = *args;
    if (exe) process_.executable = *exe;
    if (current_dir_) process_.current_dir = *current_dir_;
    return process_;
  }
  uint64_t FreeMemory() override {
    return free_memory ? *free_memory : PlatformWrapper::FreeMemory();
  }
  // The real time of day, on the test's date; the seconds of `now` where it is set.
  LocalTime LocalNow() override {
    LocalTime moment = PlatformWrapper::LocalNow();
    moment.date = today;
    if (now) moment.seconds = *now;
    return moment;
  }
  // Pauses take no time here; they are added up.
  void Sleep(int milliseconds) override { slept_ms += milliseconds; }
  using Platform::Open;
  // Standard output is a handle of the test's own, which no system call sees.
  Result Open(const std::string& name, Access access, File* file, FileStamp* stamp) override {
    if (access == Access::kConsole) {
      *file = File(kConsole);
      file->Bind(this);
      if (stamp != nullptr) {
        *stamp = FileStamp();
        stamp->regular = false;
        stamp->terminal = terminal;
      }
      return kOk;
    }
    const bool regular =
        access == Access::kRead || access == Access::kWrite || access == Access::kReadWrite;
    if (regular && !faulty_open.empty() && name == faulty_open) return open_fault;
    const Result opened = PlatformWrapper::Open(name, access, file, stamp);
    if (access == Access::kDirectory && file->is_open()) {
      const std::lock_guard<std::mutex> lock(dirs_mutex_);
      dirs_.insert(file->handle());
    }
    return opened;
  }
  using Platform::Read;
  Result Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) override {
    if (!TakeRead(&size)) {
      *done = 0;
      return {kFailed, EIO};
    }
    return PlatformWrapper::Read(handle, buffer, size, done, at);
  }
  Result Write(Handle handle, const void* buffer, size_t size) override {
    if (handle == kConsole) {
      out.append(static_cast<const char*>(buffer), size);
      return kOk;
    }
    if (!TakeWrite(size)) return {kDiskFull, ENOSPC};
    return PlatformWrapper::Write(handle, buffer, size);
  }
  using Platform::CreateTemporary;
  Result CreateTemporary(const std::string& dir, uint32_t permissions, const std::string& like,
                         std::string* temp_name, File* file) override {
    ++temporaries;
    return PlatformWrapper::CreateTemporary(dir, permissions, like, temp_name, file);
  }
  Result CopyRange(Handle in, Handle out, int64_t size, int64_t* copied) override {
    *copied = 0;
    if (NoKernelCopy()) return kNotSupported;
    if (kernel_copies_nothing) return kOk;
    return PlatformWrapper::CopyRange(in, out, size, copied);
  }
  Result Close(Handle handle) override {
    if (handle == kConsole) return kOk;
    {
      const std::lock_guard<std::mutex> lock(dirs_mutex_);
      dirs_.erase(handle);
    }
    const Result closed = PlatformWrapper::Close(handle);
    return fail_close ? Result(kFailed, EIO) : closed;
  }
  // No sync of a whole file system, so that every file's sync shows in `log`. A directory's sync
  // is not logged, and does not fail.
  Result Sync(Handle handle, SyncOp op) override {
    if (op == SyncOp::kFileSystem) return kNotSupported;
    if (IsDir(handle)) return skip_sync ? Result() : PlatformWrapper::Sync(handle, op);
    if (op == SyncOp::kStart) return skip_sync ? Result() : PlatformWrapper::Sync(handle, op);
    if (handle == kConsole) return kOk;
    if (!TakeSync()) return {kFailed, EIO};
    return skip_sync ? Result() : PlatformWrapper::Sync(handle, op);
  }
  Result Erase(const std::string& name) override {
    log += "erase ";
    return fail_erase ? Result(kAccessDenied, EACCES) : PlatformWrapper::Erase(name);
  }
  Result Adjust(Handle handle, const FileChange& change) override {
    if (change.size && fail_truncate) return {kAccessDenied, EACCES};
    return PlatformWrapper::Adjust(handle, change);
  }

 private:
  static constexpr Handle kConsole = -2;

  bool IsDir(Handle handle) {
    const std::lock_guard<std::mutex> lock(dirs_mutex_);
    return dirs_.count(handle) != 0;
  }
  void Disable(bool PosixPlatform::Features::*feature) {
    features_.*feature = false;
    posix_.SetFeatures(features_);
  }

  PosixPlatform posix_;
  PosixPlatform::Features features_;
  ProcessStart process_;
  bool process_read_ = false;
  std::optional<std::string> current_dir_;  // as a test changed it
  // The directories open for their sync; copies sync from several threads.
  std::mutex dirs_mutex_;
  std::set<Handle> dirs_;
};

}  // namespace sackkpr::testing
