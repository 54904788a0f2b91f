#include "config/rewrite_file.h"

#include <vector>

#include "text/path.h"

namespace sackkpr {

namespace {

constexpr size_t kReadBlock = 64 * 1024;

constexpr size_t kNameMax = 255;  // of one part of a path

// A complete new file waits under this name for the moment of its rename; a run killed in
// between leaves it behind. It is named after the file (behind a "." where mailers look),
// unless that would be too long, and the process number keeps the names of two runs apart.
std::string NewFileStem(Platform& platform, const std::string& name, bool hidden) {
  const std::string run = "." + std::to_string(platform.ProcessId());
  const std::string dir = DirectoryPart(name);
  const std::string base = (hidden ? "." : "") + name.substr(dir.size());
  const size_t longest = base.size() + run.size() + sizeof("-99.swp");
  if (longest <= kNameMax && dir.size() + longest <= kPathMax) return dir + base + run;
  return dir + ".sackkpr" + run;
}

Result NameNewFile(Platform& platform, Handle handle, const std::string& name, bool hidden,
                   std::string* named) {
  const std::string stem = NewFileStem(platform, name, hidden);
  Result code = kAlreadyExists;
  for (int n = 0; n < 100 && code == kAlreadyExists; ++n) {
    *named = Numbered(stem, n) + ".swp";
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
                   Handle* lock, bool hidden) {
  if (!platform.MayReplace(name)) return kAccessDenied;
  const std::string dir = DirectoryPart(name);
  std::string named;  // the new file's name, once it has one
  Handle handle;
  // Private until it has the mode of the file it replaces.
  Result code = platform.CreateTemporary(dir, 0600, &named, &handle);
  if (code != kOk) return code;
  code = platform.Lock(handle);
  // A file that vanished meanwhile has no mode to pass on; the new one keeps the default.
  if (code == kOk) (void)platform.CopyOwnership(name, handle);
  if (code == kOk) code = WriteAll(platform, handle, contents);
  if (code == kOk) code = platform.Sync(handle);
  if (code == kOk && named.empty()) code = NameNewFile(platform, handle, name, hidden, &named);
  if (code == kOk) code = platform.Replace(named, name);
  if (code != kOk) {
    // Ours, whatever mode the old file passed on to it.
    if (!named.empty()) (void)platform.Discard(named);
    (void)platform.Close(handle);
    return code;
  }
  // The file is in place: a directory that cannot be synced only leaves the rename to the
  // system's own schedule, and the old lock guards nothing any more.
  (void)platform.SyncDir(dir);
  (void)platform.Close(*lock);
  *lock = handle;
  return kOk;
}

}  // namespace sackkpr
