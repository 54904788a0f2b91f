#include "shell/integrity.h"

#include <vector>

namespace sackkpr {

bool CheckIntegrity(Platform& platform, const std::string& path, std::string* message) {
  Handle handle;
  bool ok = !path.empty() && platform.Open(path, kOpenRead, &handle) == kOk;
  if (ok) {
    std::vector<char> block(64 * 1024);
    uint64_t total = 0;
    size_t got = 0;
    Result code;
    while ((code = platform.Read(handle, block.data(), block.size(), &got)) == kOk && got > 0) {
      total += got;
    }
    (void)platform.Close(handle);  // it was only read: the reads tell
    ok = code == kOk && total > 0;
  }
  if (!ok) *message = "\xFE Can't check the program file '" + path + "'";
  return ok;
}

}  // namespace sackkpr
