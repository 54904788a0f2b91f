// An open file of the host, owned: it closes itself when it goes, and moves but never copies.
#pragma once

#include <cstddef>

#include "platform/result.h"

namespace sackkpr {

class Platform;
struct FileStamp;

// A file descriptor, as the host's operations borrow it.
using Handle = int;
constexpr Handle kNoHandle = -1;

class File {
 public:
  File() = default;
  // A file of the host's own, which it closes itself.
  explicit File(Handle handle) : handle_(handle) {}
  ~File() { (void)Close(); }
  File(File&& other) noexcept : handle_(other.handle_), host_(other.host_) { other.Release(); }
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_open() const { return handle_ != kNoHandle; }
  Handle handle() const { return handle_; }
  // The host whose operations the file's own go through, the close among them: the one that
  // handed it out (the outermost of hosts that wrap one another).
  void Bind(Platform* host) { host_ = host; }

  // The host's Read, Write, Sync and Stamp on this file.
  Result Read(void* buffer, size_t size, size_t* done);
  Result Write(const void* buffer, size_t size);
  Result Sync();
  Result Stamp(FileStamp* stamp);
  // Closes the file now: what a writer needs to know, as data may fail only at the close.
  Result Close();

 private:
  Handle Release();

  Handle handle_ = kNoHandle;
  Platform* host_ = nullptr;
};

}  // namespace sackkpr
