#include "shell/integrity.h"

#include "io/event_lines.h"
#include "io/read_file.h"

namespace sackkpr {

namespace {

// Why the file cannot be checked; empty when it reads through to a first byte and its end.
std::string Unchecked(Platform& platform, const std::string& path) {
  if (path.empty()) return "its name is not known";
  File file;
  if (const Result opened = platform.Open(path, Access::kRead, &file); !opened.ok()) {
    return Why(opened);
  }
  uint64_t size = 0;
  // Read through, never held: a program file may be larger than the memory there is.
  const Result read = ReadThrough(platform, file.handle(),
                                  [&size](std::string_view piece) { size += piece.size(); });
  if (!read.ok()) return Why(read);
  return size > 0 ? "" : "it is empty";
}

}  // namespace

bool CheckIntegrity(Platform& platform, const std::string& path, std::string* message) {
  const std::string why = Unchecked(platform, path);
  if (!why.empty()) *message = "\xFE Can't check the program file '" + path + "': " + why;
  return why.empty();
}

}  // namespace sackkpr
