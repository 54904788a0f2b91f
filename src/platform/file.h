// An open file of the host, owned: it closes itself when it goes, and moves but never copies.
#pragma once

#include "platform/result.h"

namespace sackkpr {

// A file descriptor, as the host's operations borrow it.
using Handle = int;
constexpr Handle kNoHandle = -1;

class File {
 public:
  File() = default;
  explicit File(Handle handle) : handle_(handle) {}
  ~File() { (void)Close(); }
  File(File&& other) noexcept : handle_(other.Release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ != kNoHandle; }
  Handle handle() const { return handle_; }
  // Closes the file now: what a writer needs to know, as data may fail only at the close.
  Result Close();

 private:
  Handle Release();

  Handle handle_ = kNoHandle;
};

}  // namespace sackkpr
