#include "boxes/expire_boxes.h"

#include <unordered_set>

#include "boxes/box_names.h"
#include "io/event_lines.h"
#include "io/read_only.h"
#include "text/path.h"

namespace sackkpr {

namespace {

// Only a plain name below the box root is a box; anything else must never be emptied.
bool NamesABox(const std::string& name) {
  // The entry is text a user may have written: a '\\' in it is a separator as well.
  return !name.empty() && name != "." && name != ".." &&
         UserPath(name).find(kSeparator) == std::string::npos;
}

// Empties and removes the box below the box root, unless this run made it; whether its entry
// goes, and why a box stays.
events::Removal RemoveBox(Platform& platform, const std::string& box_root, const std::string& name,
                          bool spared, std::vector<ErasedFile>* erased, std::string* why) {
  if (spared) {
    *why = "this run made it and may have filled it; the next -M takes it";
    return events::Removal::kKept;
  }
  if (!NamesABox(name)) {
    *why = "the name stands for no box below the box root";
    return events::Removal::kKept;
  }
  // Through the box root as it was held, never through the current directory.
  const Result removed = platform.EmptyAndRemoveDir(box_root + name, ReadOnly, erased);
  switch (removed.outcome()) {
    case kOk:
      return events::Removal::kRemoved;
    case kNotFound:  // gone already
      return events::Removal::kForgotten;
    default:
      *why = Why(removed);
      return events::Removal::kKept;
  }
}

// Whom the files were for: the address of the box, or its name when it stands for none.
std::string Destination(const std::string& name) {
  const std::optional<DecodedBox> box = DecodeBoxName(name);
  return box ? AddressText(box->address) : "'" + name + "'";
}

// The names that an entry keeps alive.
std::unordered_set<std::string> LivingNames(const Registry& registry, Date today) {
  std::unordered_set<std::string> names;
  for (size_t i = 0; i < registry.Count(); ++i) {
    const BoxEntry entry = registry.Entry(i);
    if (!entry.Expired(today)) names.insert(entry.name);
  }
  return names;
}

}  // namespace

void ExpireBoxes(Platform& platform, EventSink& sink, const std::string& box_root,
                 Registry& registry, const std::set<std::string>& spared) {
  const Date today = platform.Today();
  std::vector<DirEntry> unused;
  const Result entered = box_root.empty() ? Result() : platform.ListDir(box_root, &unused);
  if (!entered.ok()) {
    if (registry.Count() > 0) sink.Report(events::NoBoxRoot{box_root, Why(entered)});
    return;
  }
  // Only expired entries go, so the names that live on stay the same throughout.
  const std::unordered_set<std::string> living = LivingNames(registry, today);
  std::vector<size_t> forgotten;
  for (size_t i = 0; i < registry.Count(); ++i) {
    const BoxEntry entry = registry.Entry(i);
    if (!entry.Expired(today)) continue;
    const std::string& name = entry.name;
    // A name written twice by hand lives as long as its longest entry: the expired one goes
    // alone, the box stays.
    if (living.count(name) != 0) {
      forgotten.push_back(i);
      continue;
    }
    std::vector<ErasedFile> erased;
    std::string why;
    const events::Removal removal =
        RemoveBox(platform, box_root, name, spared.count(name) != 0, &erased, &why);
    if (removal != events::Removal::kKept) forgotten.push_back(i);
    sink.Report(events::BoxRemoved{name, removal, why});
    if (!erased.empty()) {
      sink.Report(events::Discarded{Destination(name), box_root + name + kSeparator, erased});
    }
  }
  registry.ForgetAll(forgotten);
}

}  // namespace sackkpr
