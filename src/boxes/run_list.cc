#include "boxes/run_list.h"

#include "io/text_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

void RunLine(BoxMaker& maker, Sender& sender, const std::string& line, const RunOptions& options) {
  const std::string first = ExtractWord(line, ' ', 1);
  const bool hold = !first.empty() && UpperCase866(first[0]) == 'H';
  const int16_t address_index = hold ? 2 : 1;
  const std::string address = Cut(ExtractWord(line, ' ', address_index), kTargetAddressMax);
  if (address.empty()) return;
  const std::optional<Box> box = maker.MakeBox(address, hold, options.lifetime_days);
  if (!box) return;
  const int16_t words = WordCount(line, ' ');
  for (int16_t i = address_index + 1; i <= words; ++i) {
    const std::string word = ExtractWord(line, ' ', i);
    if (!word.empty()) sender.SendFiles(word, *box, options.list_mode);
  }
}

}  // namespace

void RunList(Platform& platform, Reporter& reporter, BoxMaker& maker, Sender& sender,
             const std::string& list_file_name, const RunOptions& options) {
  File file;
  if (platform.OpenText(UserPath(list_file_name), &file) != kOk) {
    reporter.Failed();  // silently, as ever, but the run did not do what it was asked
    return;
  }
  TextReader list(platform);
  list.Attach(std::move(file));
  std::string line;
  // A line that could not be read whole ends the list: it is not acted on as if it had been.
  while (!list.AtEnd() && list.ReadLine(&line) == kOk) {
    RunLine(maker, sender, TabsToBlanks(line), options);
  }
  if (list.error() != kOk) {
    reporter.ListUnreadable(UserPath(list_file_name), list.lines_ended() + 1, list.error());
  }
}

}  // namespace sackkpr
