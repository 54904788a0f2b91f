// The log file: the action lines of a run, appended in binkd's format, one whole line at a time
// so that the lines of parallel runs never mix.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sackkpr {

// The time as a log line shows it: "23 Dec 14:48:32"; "?" where the date is not known.
std::string LogTime(const LocalTime& time);

class Log {
 public:
  // How a line begins: an action, a failure, a detail.
  enum class Mark : char { kAction = '+', kFailure = '!', kDetail = '-' };

  explicit Log(Platform& platform) : platform_(platform) {}
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  Result Open(const std::string& name);
  bool IsOpen() const { return file_.is_open(); }
  // "<mark> 23 Dec 14:48:32 [pid] <text>".
  Result Write(Mark mark, std::string_view text);

 private:
  Platform& platform_;
  File file_;  // every line went out whole already when it closes
};

}  // namespace sackkpr
