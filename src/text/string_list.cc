#include "text/string_list.h"

#include <algorithm>

namespace sackkpr {

// std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp), which is the
// order the list promises.
StringList::InsertResult StringList::Insert(std::string_view item) {
  const auto at = std::lower_bound(items_.begin(), items_.end(), item,
                                   [](const std::string& a, std::string_view b) { return a < b; });
  if (at != items_.end() && *at == item) return InsertResult::kDuplicate;
  if (Full()) return InsertResult::kFull;
  items_.emplace(at, item);
  return InsertResult::kInserted;
}

void StringList::RemoveAt(size_t index) {
  if (index < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace sackkpr
