#include "io/log.h"

namespace sackkpr {

Log::~Log() {
  if (handle_ != kNoHandle) (void)platform_.Close(handle_);  // every line went out whole already
}

Result Log::Open(const std::string& name) { return platform_.OpenAppend(name, &handle_); }

bool Log::Write(Mark mark, std::string_view text) {
  if (handle_ == kNoHandle) return false;
  std::string line(1, static_cast<char>(mark));
  line += " " + platform_.LogTime() + " [" + std::to_string(platform_.ProcessId()) + "] ";
  line.append(text);
  line += '\n';
  size_t done = 0;
  return platform_.Write(handle_, line.data(), line.size(), &done) == kOk && done == line.size();
}

}  // namespace sackkpr
