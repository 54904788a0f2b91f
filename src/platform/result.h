// What a host operation answers: the outcome the program acts on, and the errno it came from, so
// that a line can say why a step failed.
#pragma once

#include <string>

namespace sackkpr {

enum class Outcome {
  kOk,
  kNotFound,       // nothing has the name, or a directory on its way is missing
  kAccessDenied,   // not allowed, or not the kind of file asked for
  kAlreadyExists,  // the name is taken (for MakeDir: by a directory)
  kLockBusy,       // another process holds the lock
  kNotSupported,   // the file system cannot do it
  kDiskFull,
  kFailed,  // anything else
};
using enum Outcome;

class [[nodiscard]] Result {
 public:
  constexpr Result(Outcome outcome = kOk, int error = 0) : outcome_(outcome), error_(error) {}

  constexpr Outcome outcome() const { return outcome_; }
  constexpr bool ok() const { return outcome_ == kOk; }
  // The errno of the system call that failed; 0 when the layer itself refused.
  constexpr int error() const { return error_; }
  // Why it failed, as the system says it ("No space left on device"); empty for success.
  std::string reason() const;

  friend constexpr bool operator==(const Result& a, const Result& b) {
    return a.outcome_ == b.outcome_;
  }

 private:
  Outcome outcome_;
  int error_;
};

}  // namespace sackkpr
