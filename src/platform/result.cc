#include "platform/result.h"

#include <cstring>

namespace sackkpr {

std::string Result::reason() const {
  if (error_ != 0) {
    // The copies' workers ask too: strerror() may share one buffer among threads.
    char buffer[256];
    return strerror_r(error_, buffer, sizeof buffer);
  }
  switch (outcome_) {
    case kOk:
      return {};
    case kNotFound:
      return "Not found";
    case kAccessDenied:
      return "Access denied";
    case kAlreadyExists:
      return "Already exists";
    case kLockBusy:
      return "Locked by another process";
    case kNotSupported:
      return "Not supported by the file system";
    case kDiskFull:
      return "No space left on device";
    case kFailed:
      break;
  }
  return "Failed";
}

}  // namespace sackkpr
