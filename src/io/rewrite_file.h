// Atomic replacement of a file's contents.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sackkpr {

struct Rewritten {
  Result result;
  File file;  // the new file, locked, once it is in place
};

// The stem of a name of this run's own beside the file `name`, for a FirstFreeName that adds
// `suffix`: the file's name (behind a "." with `hidden`, where mailers look) and the process
// number, which keeps the names of two runs apart; ".sackkpr" and the number where that would
// be too long.
std::string PrivateStem(Platform& platform, const std::string& name, bool hidden,
                        std::string_view suffix);

// Whether another file may take the place of the file `name`: kOk, also for a name that nothing
// has; kAccessDenied when it is read-only (no errno), or when this process may not write it
// (with the system's reason): whoever may write the directory could rename over a file that is
// not theirs to change.
Result MayReplace(Platform& platform, const std::string& name);

// Puts `contents` in place of the file `name` so that a crash at any moment leaves either the old
// file or the new one: they are written to a file that only this run has, synced, renamed over
// the old one, and the directory is synced. The new file keeps the old one's mode, owner and
// group, and is locked before it takes the old one's place; it comes back open, so that a caller
// that held the old file's lock holds the new one's. A file that may not be replaced (read-only,
// or not this process's to write) never is. On failure the old file is as it was and nothing is
// left. With `hidden`, the name a new file may be left under by a kill begins with a ".", for
// files that lie where a mailer sends everything else it finds. `last_check`, when given, is
// asked right before the rename whether it may go on: a failure it gives leaves the old file as
// it was, and nothing beside it.
Rewritten RewriteFile(Platform& platform, const std::string& name, std::string_view contents,
                      bool hidden = false, const std::function<Result()>& last_check = {});

}  // namespace sackkpr
