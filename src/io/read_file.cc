/*
 * Layers one read: a name is opened, the open handle is read to its end block by block, and the
 * two string forms pass a callback that appends each block.
 */
#include "io/read_file.h"

#include <vector>

namespace sackkpr {

Result ReadThrough(Platform& platform, Handle handle,
                   const std::function<void(std::string_view)>& take) {
  std::vector<char> block(64 * 1024);
  // `got` starts at 1 only to let the first read happen; a read of 0 bytes ends the loop, after
  // `take` has been handed that empty piece too.
  for (size_t got = 1; got > 0;) {
    const Result code = platform.Read(handle, block.data(), block.size(), &got);
    if (code != kOk) return code;
    take(std::string_view(block.data(), got));
  }
  return kOk;
}

Result ReadRest(Platform& platform, Handle handle, std::string* contents) {
  return ReadThrough(platform, handle,
                     [contents](std::string_view piece) { contents->append(piece); });
}

Result ReadWholeFile(Platform& platform, const std::string& name, std::string* contents) {
  contents->clear();
  File file;
  const Result code = platform.Open(name, Access::kRead, &file);
  return code != kOk ? code : ReadRest(platform, file.handle(), contents);
}

}  // namespace sackkpr
