#include "boxes/box_desk.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

// Only a plain name below the box root is a box; anything else must never be emptied.
bool NamesABox(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (IsSeparator(c)) return false;
  }
  return true;
}

}  // namespace

void BoxDesk::ExpireBoxes() {
  const uint16_t today = static_cast<uint16_t>(platform_.DayOfMonth());
  std::string saved;
  const bool have_saved = platform_.CurrentDir(&saved) == kOk;
  if (!BoxRoot.empty() && platform_.ChangeDir(BoxRoot) != kOk) return;
  StringList& entries = registry_.Entries();
  for (size_t i = 0; i < entries.Count();) {
    const std::string entry = entries.At(i);
    const std::string name = ExtractWord(entry, ' ', 1);
    const uint16_t lifetime = StrToInt(ExtractWord(entry, ' ', 2));
    const uint16_t registered = StrToInt(ExtractWord(entry, ' ', 3));
    if (!Registry::Expired(lifetime, registered, today)) {
      ++i;
      continue;
    }
    const bool is_box = NamesABox(name);
    if (is_box) {
      std::vector<std::string> files;
      // Nothing found, or a file that cannot be erased: the removal of the box tells.
      (void)platform_.FindFiles(name + kSeparator + "*.*",
                                kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, &files);
      for (const std::string& file : files) (void)platform_.Erase(name + kSeparator + file);
    }
    console_.Write("\xFE Remove filebox '" + name + "' ");
    console_.Flush();
    const Result code = is_box ? platform_.RemoveDir(name) : kAccessDenied;
    if (code == kOk || code == kPathNotFound) {
      entries.RemoveAt(i);
      console_.Write(code == kOk ? " - Ok." : " - remove from my memory.");
    } else {
      console_.Write(" Don't remove.");
      ++i;
    }
    console_.EndLine();
  }
  if (have_saved) (void)platform_.ChangeDir(saved);  // nothing to be done about a failure
}

}  // namespace sackkpr
