// A sorted list of unique byte strings, as the desk keeps its addresses and boxes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sackkpr {

class StringList {
 public:
  static constexpr size_t kMaxItems = 16380;

  enum class InsertResult { kInserted, kDuplicate, kFull };

  // Places a copy of `item` by ascending byte order; an equal item leaves the list unchanged,
  // and a full list refuses new items.
  InsertResult Insert(std::string_view item);
  void RemoveAt(size_t index);
  size_t Count() const { return items_.size(); }
  const std::string& At(size_t index) const { return items_[index]; }
  const std::vector<std::string>& Items() const { return items_; }
  bool Full() const { return items_.size() >= kMaxItems; }

 private:
  std::vector<std::string> items_;
};

}  // namespace sackkpr
