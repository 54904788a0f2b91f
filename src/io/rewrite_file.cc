#include "io/rewrite_file.h"

#include "io/read_only.h"
#include "text/path.h"

namespace sackkpr {

namespace {

constexpr size_t kNameMax = 255;  // of one part of a path

Result NameNewFile(Platform& platform, Handle handle, const std::string& name, bool hidden,
                   std::string* named) {
  Result code;
  *named =
      FirstFreeName(PrivateStem(platform, name, hidden, ".swp"), ".swp", [&](const std::string& n) {
        code = platform.NameTemporary(handle, "", n);
        return code == kAlreadyExists;
      });
  if (code != kOk) named->clear();
  return code;
}

}  // namespace

std::string PrivateStem(Platform& platform, const std::string& name, bool hidden,
                        std::string_view suffix) {
  const std::string run = std::string(1, '.').append(std::to_string(platform.Process().id));
  const std::string dir = DirectoryPart(name);
  const std::string base = std::string(hidden ? 1 : 0, '.').append(name, dir.size());
  const size_t longest = base.size() + run.size() + sizeof("-99") + suffix.size();
  if (longest <= kNameMax && dir.size() + longest <= kPathMax) return dir + base + run;
  return dir + ".sackkpr" + run;
}

Result MayReplace(Platform& platform, const std::string& name) {
  FileStamp stamp;
  if (platform.StampOf(name, &stamp) == kOk && ReadOnly(stamp)) return kAccessDenied;
  const Result may = platform.MayWrite(name);
  return may == kNotFound ? Result() : may;
}

Rewritten RewriteFile(Platform& platform, const std::string& name, std::string_view contents,
                      bool hidden, const std::function<Result()>& last_check) {
  if (const Result may = MayReplace(platform, name); !may.ok()) return {may, {}};
  const std::string dir = DirectoryPart(name);
  std::string named;  // the new file's name, once it has one
  File file;
  // Private until it has the mode of the file it replaces; a file made anew (or one that vanished
  // meanwhile) gets what a new file gets, 0666 less the umask. One whose access list cannot be
  // passed on is not replaced: the new one would let others in.
  Result code =
      platform.CreateTemporary(dir, platform.Exists(name) ? 0600 : 0666, name, &named, &file);
  if (code == kOk) code = platform.Lock(file.handle());
  if (code == kOk) code = platform.Write(file.handle(), contents.data(), contents.size());
  if (code == kOk) code = platform.Sync(file.handle(), SyncOp::kFile);
  if (code == kOk && named.empty())
    code = NameNewFile(platform, file.handle(), name, hidden, &named);
  // Once more at the last moment: it may have been made read-only while this one was written.
  if (code == kOk) code = MayReplace(platform, name);
  if (code == kOk && last_check) code = last_check();
  if (code == kOk) code = platform.Rename(named, name, true);
  if (code != kOk) {
    // Ours, whatever mode the old file passed on to it.
    if (!named.empty()) (void)platform.Erase(named);
    return {code, {}};
  }
  // The file is in place: a directory that cannot be synced only leaves the rename to the
  // system's own schedule.
  (void)platform.SyncDir(dir);
  return {kOk, std::move(file)};
}

}  // namespace sackkpr
