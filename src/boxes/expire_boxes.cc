#include "boxes/expire_boxes.h"

#include "boxes/box_names.h"
#include "text/path.h"

namespace sackkpr {

namespace {

// Only a plain name below the box root is a box; anything else must never be emptied.
bool NamesABox(const std::string& name) {
  // The entry is text a user may have written: a '\\' in it is a separator as well.
  return !name.empty() && name != "." && name != ".." &&
         UserPath(name).find(kSeparator) == std::string::npos;
}

// Empties and removes the box below the current directory; whether its entry goes.
Reporter::Removal RemoveBox(Platform& platform, const std::string& name,
                            std::vector<ErasedFile>* erased) {
  if (!NamesABox(name)) return Reporter::Removal::kKept;
  switch (platform.EmptyAndRemoveDir(name, erased).outcome()) {
    case kOk:
      return Reporter::Removal::kRemoved;
    case kNotFound:  // gone already
      return Reporter::Removal::kForgotten;
    default:
      return Reporter::Removal::kKept;
  }
}

// Whom the files were for: the address of the box, or its name when it stands for none.
std::string Destination(const std::string& name) {
  const std::optional<DecodedBox> box = DecodeBoxName(name);
  return box ? AddressText(box->address) : "'" + name + "'";
}

}  // namespace

void ExpireBoxes(Platform& platform, Reporter& reporter, const std::string& box_root,
                 Registry& registry, const std::set<std::string>& spared) {
  const Date today = platform.Today();
  std::string saved;
  const bool have_saved = platform.CurrentDir(&saved) == kOk;
  if (!box_root.empty() && platform.ChangeDir(box_root) != kOk) return;
  for (size_t i = 0; i < registry.Count();) {
    const BoxEntry entry = registry.Entry(i);
    if (!entry.Expired(today)) {
      ++i;
      continue;
    }
    const std::string& name = entry.name;
    reporter.RemovingBox(name);
    std::vector<ErasedFile> erased;
    const Reporter::Removal removal =
        spared.count(name) != 0 ? Reporter::Removal::kKept : RemoveBox(platform, name, &erased);
    if (removal == Reporter::Removal::kKept) {
      ++i;
    } else {
      registry.Forget(i);
    }
    reporter.BoxRemoved(removal);
    if (!erased.empty()) {
      reporter.Discarded(Destination(name), box_root + name + kSeparator, erased);
    }
  }
  if (have_saved) (void)platform.ChangeDir(saved);  // nothing to be done about a failure
}

}  // namespace sackkpr
