/*
 * Passes an open file's operations to its bound host and sees that a handle is closed once, as
 * whoever closes or takes it over leaves kNoHandle behind.
 */
#include "platform/file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/platform.h"

namespace sackkpr {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    host_ = other.host_;
    handle_ = other.Release();
  }
  return *this;
}

Result File::Read(void* buffer, size_t size, size_t* done) {
  // Needs a bound host, as do Write, Sync and Stamp; only Close can do without one.
  return host_->Read(handle_, buffer, size, done);
}

Result File::Write(const void* buffer, size_t size) { return host_->Write(handle_, buffer, size); }

Result File::Sync() { return host_->Sync(handle_, SyncOp::kFile); }

Result File::Stamp(FileStamp* stamp) { return host_->Stamp(handle_, stamp); }

Result File::Close() {
  if (handle_ == kNoHandle) return kOk;
  Platform* const host = std::exchange(host_, nullptr);
  // Given up before the close, so that a failed close is not repeated on a number the system may
  // have handed out again.
  const Handle handle = Release();
  if (host != nullptr) return host->Close(handle);
  // After EINTR the descriptor is gone on Linux all the same.
  return close(handle) != 0 && errno != EINTR ? Result(kFailed, errno) : Result();
}

Handle File::Release() { return std::exchange(handle_, kNoHandle); }

}  // namespace sackkpr
