#include "io/log.h"

namespace sackkpr {

Log::~Log() {
  if (handle_ != kNoHandle) (void)platform_.Close(handle_);  // every line went out whole already
}

Result Log::Open(const std::string& name) {
  const Result code = platform_.OpenAppend(name, &handle_);
  if (code != kOk) return code;
  // A run killed in the middle of a line leaves it without its end; the next line starts anew.
  int64_t size = 0;
  char last = '\n';
  size_t got = 0, done = 0;
  if (platform_.FileSize(handle_, &size) == kOk && size > 0 &&
      platform_.Seek(handle_, size - 1) == kOk && platform_.Read(handle_, &last, 1, &got) == kOk &&
      got == 1 && last != '\n') {
    (void)platform_.Write(handle_, "\n", 1, &done);  // as good as it gets; the line is said
  }
  return kOk;
}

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
