#include "boxes/box_desk.h"
#include "io/text_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

void BoxDesk::RunList(const std::string& list_file_name) {
  Handle handle;
  if (platform_.OpenText(list_file_name, &handle) != kOk) return;
  TextReader list(platform_);
  list.Attach(handle);
  std::string line;
  // A line that could not be read whole ends the list: it is not acted on as if it had been.
  while (!list.AtEnd() && list.ReadLine(&line) == kOk) {
    const std::string first = ExtractWord(line, ' ', 1);
    const bool hold = !first.empty() && UpperCase866(first[0]) == 'H';
    const int16_t address_index = hold ? 2 : 1;
    const std::string address = Cut(ExtractWord(line, ' ', address_index), kTargetAddressMax);
    if (address.empty() || !MakeBox(address, hold)) continue;
    const std::string box_path = BoxRoot + LastBoxName + kSeparator;
    const int16_t words = WordCount(line, ' ');
    for (int16_t i = address_index + 1; i <= words; ++i) {
      const std::string word = ExtractWord(line, ' ', i);
      if (!word.empty()) SendFiles(word, box_path);
    }
  }
}

}  // namespace sackkpr
