/*
 * Feeds a list file line by line to a callback, and reports the lines it refuses as well as a
 * failure to open or read.
 */
#include "boxes/list_file.h"

#include <cstdint>
#include <utility>

#include "io/text_file.h"
#include "text/path.h"

namespace sackkpr {

void ReadListFile(Platform& platform, EventSink& sink, const std::string& list_name,
                  const ListLine& each) {
  File file;
  const Result opened = platform.OpenText(UserPath(list_name), &file);
  if (!opened.ok()) {
    sink.Report(events::ListNotRead{list_name, opened});
    return;
  }
  TextReader list(platform);
  list.Attach(std::move(file));
  std::string line;
  for (size_t number = 1; !list.AtEnd() && list.ReadLine(&line, SIZE_MAX) == kOk; ++number) {
    const std::string refusal = each(number, line);
    if (!refusal.empty()) sink.Report(events::LineSkipped{list_name, number, refusal});
  }
  if (list.error() != kOk) {
    sink.Report(events::ListUnreadable{UserPath(list_name), list.lines_ended() + 1, list.error()});
  }
}

std::string LongWordIn(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // A word of exactly kPathMax characters still passes; the first longer one gives the reason,
    // and later words go unchecked.
    if (word.size() > kPathMax) {
      return "a word of " + std::to_string(word.size()) +
             " characters, longer than a path can be (" + std::to_string(kPathMax) + ")";
    }
  }
  return {};
}

}  // namespace sackkpr
