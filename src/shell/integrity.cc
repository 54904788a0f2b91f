#include "shell/integrity.h"

#include "io/read_file.h"

namespace sackkpr {

bool CheckIntegrity(Platform& platform, const std::string& path, std::string* message) {
  File file;
  uint64_t size = 0;
  // Read through, never held: a program file may be larger than the memory there is.
  const bool ok = !path.empty() && platform.Open(path, Access::kRead, &file) == kOk &&
                  ReadThrough(platform, file.handle(),
                              [&size](std::string_view piece) { size += piece.size(); }) == kOk &&
                  size > 0;
  if (!ok) *message = "\xFE Can't check the program file '" + path + "'";
  return ok;
}

}  // namespace sackkpr
