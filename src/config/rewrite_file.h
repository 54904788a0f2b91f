// Whole-file reads and atomic replacement of a file's contents.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sackkpr {

// Every byte of the file.
Result ReadWholeFile(Platform& platform, const std::string& name, std::string* contents);

// Puts `contents` in place of the file `name` so that a crash at any moment leaves either the old
// file or the new one: they are written to a file that only this run has, synced, renamed over
// the old one, and the directory is synced. The new file keeps the old one's mode, owner and
// group. A read-only file is never replaced. On failure the old file is as it was and nothing
// is left behind. With `lock`, the new file is locked before anyone can see it and takes the
// place of the handle `lock`, whose lock guarded the old one.
Result RewriteFile(Platform& platform, const std::string& name, std::string_view contents,
                   Handle* lock);

}  // namespace sackkpr
