#include "boxes/busy_flag.h"

#include "text/path.h"

namespace sackkpr {

namespace {

constexpr int64_t kGoneAge = 60;            // seconds before the flag of a gone process is stale
constexpr int64_t kNoIdAge = 12 * 60 * 60;  // and one without a process id
constexpr int64_t kNanoseconds = 1000000000;

}  // namespace

int ProcessIdIn(std::string_view text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9) return 0;  // nine digits fit an int
  for (size_t i = digits; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ') return 0;
  }
  int pid = 0;
  for (size_t i = 0; i < digits; ++i) pid = pid * 10 + (text[i] - '0');
  return pid;
}

BusyFlags::Busy BusyFlags::Take(const std::string& name, EventSink& sink, Result* failure) {
  constexpr int kTries = 15, kPauseMs = 200;  // about three seconds for the mailer to finish
  for (int i = 0; i < kTries; ++i) {
    Result made = Make(name);
    if (made == kAlreadyExists) made = TakeOverIfStale(name, sink);
    if (made == kOk) return Busy::kTaken;
    if (made != kAlreadyExists) {
      *failure = made;
      return Busy::kFailed;
    }
    if (i + 1 < kTries) platform_.Sleep(kPauseMs);
  }
  return Busy::kHeldElsewhere;
}

void BusyFlags::Drop(const std::string& name) {
  (void)platform_.EraseAtEnd("", [&] { return platform_.Erase(name); });
}

Result BusyFlags::Make(const std::string& name) {
  return platform_.EraseAtEnd(name, [&] {
    std::string temp;
    File file;
    const std::string id = OwnId();
    Result code = platform_.CreateTemporary(DirectoryPart(name), 0666, &temp, &file);
    if (code == kOk) code = platform_.Write(file.handle(), id.data(), id.size());
    if (code == kOk) code = platform_.NameTemporary(file.handle(), temp, name);
    if (code != kOk && !temp.empty()) (void)platform_.Erase(temp);
    return code;
  });
}

Result BusyFlags::TakeOverIfStale(const std::string& name, EventSink& sink) {
  // Two runs that find the same stale flag take turns, so that the second finds the first one's
  // flag, which is no stale one.
  File turn;
  if (platform_.LockDir(DirectoryPart(name), &turn) != kOk) return kAlreadyExists;
  FileStamp stamp, now;
  int pid = 0;
  int64_t age = 0;
  if (!Stale(name, &stamp, &pid, &age)) return kAlreadyExists;
  // The very flag that was judged, unchanged: binkd may have put a new one in its place.
  if (platform_.StampOf(name, &now) != kOk || now != stamp || platform_.Erase(name) != kOk) {
    return kAlreadyExists;
  }
  sink.Report(events::StaleFlagRemoved{name, pid, age});
  return Make(name);
}

bool BusyFlags::Stale(const std::string& name, FileStamp* stamp, int* pid, int64_t* age) {
  FlagState state;
  if (!ReadFlag(platform_, name, &state, stamp)) return false;
  *pid = state.pid;
  *age = state.age;
  return state.stale;
}

bool ReadFlag(Platform& platform, const std::string& name, FlagState* state, FileStamp* stamp) {
  File file;
  char text[32];
  size_t got = 0;
  FileStamp own;
  if (stamp == nullptr) stamp = &own;
  if (platform.Open(name, Access::kRead, &file) != kOk ||
      platform.Read(file.handle(), text, sizeof text, &got) != kOk ||
      platform.Stamp(file.handle(), stamp) != kOk) {
    return false;
  }
  state->age = platform.NowSeconds() - stamp->modified_ns / kNanoseconds;
  state->pid = ProcessIdIn(std::string_view(text, got));
  state->stale = state->pid == 0 ? state->age >= kNoIdAge
                                 : state->age >= kGoneAge && !platform.ProcessAlive(state->pid);
  return true;
}

}  // namespace sackkpr
