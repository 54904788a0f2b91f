// A node's busy flag in a Binkley-style outbound, as binkd makes and honours it: a file made
// exclusively, holding its holder's process id, while the holder works on the node's files.
#pragma once

#include <cstdint>
#include <string>

#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

class BusyFlags {
 public:
  explicit BusyFlags(Platform& platform) : platform_(platform) {}

  enum class Busy { kTaken, kHeldElsewhere, kFailed };
  // Takes the flag `name`, waiting about three seconds while another holds it; a stale flag is
  // taken over, and said to `sink`. `failure` says why the flag could not be made at all.
  Busy Take(const std::string& name, EventSink& sink, Result* failure);
  // Removes the flag taken.
  void Drop(const std::string& name);

 private:
  // Removes the flag when it is stale, one run at a time, and makes this run's own instead.
  Result TakeOverIfStale(const std::string& name, EventSink& sink);
  // Stale: the process it names is gone and the flag is a minute old, or it names no process and
  // is twelve hours old (binkd's own advice for kill-old-bsy: it touches its live flags).
  bool Stale(const std::string& name, FileStamp* stamp, int* pid, int64_t* age);
  std::string OwnId() { return std::to_string(platform_.Process().id) + "\n"; }
  // Makes the flag with this run's id in it from its first moment, where nothing has the name
  // (kAlreadyExists otherwise); a signal that ends the run erases it.
  Result Make(const std::string& name);

  Platform& platform_;
};

// The process id a flag holds, as binkd writes it ("4711\n"); 0 for anything else.
int ProcessIdIn(std::string_view text);

// What a flag says, read and left as it is: the process it names (0 for none), its age in
// seconds, and whether it is stale by the rule of BusyFlags. False when it cannot be read.
struct FlagState {
  int pid = 0;
  int64_t age = 0;
  bool stale = false;
};
bool ReadFlag(Platform& platform, const std::string& name, FlagState* state,
              FileStamp* stamp = nullptr);

}  // namespace sackkpr
