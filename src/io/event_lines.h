// The words of the events: each becomes the console and log lines it stands for. Every message
// text of the program's actions lives here (the banner, the memory lines and the usage are the
// shell's own).
#pragma once

#include <string>
#include <vector>

#include "io/events.h"
#include "io/log.h"
#include "platform/platform.h"

namespace sackkpr {

// The system's reason for a failure, in the program's words where they say more: a name that is a
// symbolic link, where the program never follows one, and a file it refuses to change since it
// is read-only.
std::string Why(const Result& failure);

struct EventLine {
  std::string text;  // an action line begins with the mark, which the log leaves out
  Log::Mark mark = Log::Mark::kAction;  // a failure counts against the run
  bool always = false;                  // shown by a quiet run too, as every failure is
  bool logged = true;
  bool shown = true;  // false: for the log alone
};

// The lines of an event, in order; none for the events that are no lines (the run's first and
// last log lines, the -S document, the answer of -S about old mail).
std::vector<EventLine> LinesOf(const Event& event);

}  // namespace sackkpr
