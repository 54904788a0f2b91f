#include "boxes/expire_boxes.h"

#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

// Only a plain name below the box root is a box; anything else must never be emptied.
bool NamesABox(const std::string& name) {
  // The entry is text a user may have written: a '\\' in it is a separator as well.
  return !name.empty() && name != "." && name != ".." &&
         UserPath(name).find(kSeparator) == std::string::npos;
}

// Empties and removes the box below the current directory; whether its entry goes.
Reporter::Removal RemoveBox(Platform& platform, const std::string& name) {
  if (!NamesABox(name)) return Reporter::Removal::kKept;
  switch (platform.EmptyAndRemoveDir(name).outcome()) {
    case kOk:
      return Reporter::Removal::kRemoved;
    case kNotFound:  // gone already
      return Reporter::Removal::kForgotten;
    default:
      return Reporter::Removal::kKept;
  }
}

}  // namespace

void ExpireBoxes(Platform& platform, Reporter& reporter, const std::string& box_root,
                 Registry& registry, const std::set<std::string>& spared) {
  const uint16_t today = static_cast<uint16_t>(platform.DayOfMonth());
  std::string saved;
  const bool have_saved = platform.CurrentDir(&saved) == kOk;
  if (!box_root.empty() && platform.ChangeDir(box_root) != kOk) return;
  for (size_t i = 0; i < registry.Count();) {
    const std::string entry = registry.At(i);
    const std::string name = ExtractWord(entry, ' ', 1);
    const uint16_t lifetime = StrToInt(ExtractWord(entry, ' ', 2));
    const uint16_t registered = StrToInt(ExtractWord(entry, ' ', 3));
    if (!Registry::Expired(lifetime, registered, today)) {
      ++i;
      continue;
    }
    reporter.RemovingBox(name);
    const Reporter::Removal removal =
        spared.count(name) != 0 ? Reporter::Removal::kKept : RemoveBox(platform, name);
    if (removal == Reporter::Removal::kKept) {
      ++i;
    } else {
      registry.Forget(i);
    }
    reporter.BoxRemoved(removal);
  }
  if (have_saved) (void)platform.ChangeDir(saved);  // nothing to be done about a failure
}

}  // namespace sackkpr
