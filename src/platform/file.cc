#include "platform/file.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace sackkpr {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    handle_ = other.Release();
  }
  return *this;
}

Result File::Close() {
  if (handle_ == kNoHandle) return kOk;
  const Handle handle = Release();
  // After EINTR the descriptor is gone on Linux all the same.
  return close(handle) != 0 && errno != EINTR ? Result(kFailed, errno) : Result();
}

Handle File::Release() { return std::exchange(handle_, kNoHandle); }

}  // namespace sackkpr
