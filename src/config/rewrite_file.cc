#include "config/rewrite_file.h"

#include <vector>

#include "text/path.h"

namespace sackkpr {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

// A complete new file waits under this name for the moment of its rename; a run killed in
// between leaves it behind. The process number keeps the names of two runs apart.
Result NameNewFile(Platform& platform, Handle handle, const std::string& name, std::string* named) {
  const std::string stem = name + "." + std::to_string(platform.ProcessId());
  Result code = kAlreadyExists;
  for (int n = 0; n < 100 && code == kAlreadyExists; ++n) {
    *named = stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".swp";
    code = platform.NameTemporary(handle, "", *named);
  }
  if (code != kOk) named->clear();
  return code;
}

Result WriteAll(Platform& platform, Handle handle, std::string_view contents) {
  size_t done = 0;
  const Result code = platform.Write(handle, contents.data(), contents.size(), &done);
  if (code != kOk) return code;
  return done < contents.size() ? kDiskFull : kOk;
}

}  // namespace

Result ReadWholeFile(Platform& platform, const std::string& name, std::string* contents) {
  contents->clear();
  Handle handle;
  Result code = platform.Open(name, kOpenRead, &handle);
  if (code != kOk) return code;
  std::vector<char> block(kReadBlock);
  for (size_t got = 1; code == kOk && got > 0;) {
    code = platform.Read(handle, block.data(), block.size(), &got);
    contents->append(block.data(), got);
  }
  const Result closed = platform.Close(handle);
  return code != kOk ? code : closed;
}

Result RewriteFile(Platform& platform, const std::string& name, std::string_view contents,
                   Handle* lock) {
  if (platform.IsReadOnly(name)) return kAccessDenied;
  const std::string dir = DirectoryPart(name);
  std::string named;  // the new file's name, once it has one
  Handle handle;
  Result code = platform.CreateTemporary(dir, &named, &handle);
  if (code != kOk) return code;
  // A file that vanished meanwhile has no mode to pass on; the new one gets the default.
  (void)platform.CopyOwnership(name, handle);
  code = WriteAll(platform, handle, contents);
  if (code == kOk) code = platform.Sync(handle);
  if (code == kOk && lock != nullptr) code = platform.Lock(handle);
  if (code == kOk && named.empty()) code = NameNewFile(platform, handle, name, &named);
  if (code == kOk) code = platform.Replace(named, name);
  if (code != kOk) {
    if (!named.empty()) (void)platform.Erase(named);
    (void)platform.Close(handle);
    return code;
  }
  // The file is in place; a directory that cannot be synced only leaves the rename to the
  // system's own schedule.
  (void)platform.SyncDir(dir);
  if (lock == nullptr) return platform.Close(handle);
  (void)platform.Close(*lock);
  *lock = handle;
  return kOk;
}

}  // namespace sackkpr
