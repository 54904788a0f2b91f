#include "shell/integrity.h"

#include "io/read_file.h"

namespace sackkpr {

bool CheckIntegrity(Platform& platform, const std::string& path, std::string* message) {
  std::string contents;
  const bool ok = !path.empty() && ReadWholeFile(platform, path, &contents) == kOk &&
                  !contents.empty();
  if (!ok) *message = "\xFE Can't check the program file '" + path + "'";
  return ok;
}

}  // namespace sackkpr
