#include "boxes/run_list.h"

#include <cstdint>
#include <optional>

#include "io/text_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

// Why the words of a line cannot be acted on, or "" when they can.
std::string Refusal(const std::vector<std::string>& words, size_t address_at) {
  for (const std::string& word : words) {
    if (word.size() > kPathMax) return TooLong(word.size());
  }
  if (!ParseAddress(words[address_at])) return "'" + words[address_at] + "' is no address";
  return {};
}

void RunLine(BoxMaker& maker, Sender& sender, EventSink& sink, const std::string& list_name,
             size_t number, const std::string& line, const InForce& in_force) {
  const std::vector<std::string> words = Words(line);
  if (words.empty() || words[0][0] == '#' || words[0][0] == ';') return;  // a comment
  // A first word that is a flavour's word or initial says the line's flavour; one that begins
  // with H says hold, as it always did.
  std::optional<Flavour> flavour = ParseFlavour(words[0]);
  if (!flavour && UpperCase866(words[0][0]) == 'H') flavour = Flavour::kHold;
  const size_t address_at = flavour ? 1 : 0;
  if (words.size() <= address_at) return;
  const std::string refusal = Refusal(words, address_at);
  if (!refusal.empty()) {
    sink.Report(events::LineSkipped{list_name, number, refusal});
    return;
  }
  const bool sends = words.size() > address_at + 1;
  const std::optional<Box> box =
      maker.MakeBox(words[address_at], flavour.value_or(Flavour::kNormal), in_force.lifetime_days,
                    !IntoOutbound(in_force.list_mode, sends, maker.settings()));
  if (!box) return;
  for (size_t i = address_at + 1; i < words.size(); ++i) {
    sender.SendFiles(words[i], *box, in_force.list_mode);
  }
}

}  // namespace

void RunList(Platform& platform, EventSink& sink, BoxMaker& maker, Sender& sender,
             const std::string& list_file_name, const InForce& in_force) {
  File file;
  const Result opened = platform.OpenText(UserPath(list_file_name), &file);
  if (!opened.ok()) {
    sink.Report(events::ListNotRead{list_file_name, opened});
    return;
  }
  TextReader list(platform);
  list.Attach(std::move(file));
  std::string line;
  // A line that could not be read whole ends the list: it is not acted on as if it had been.
  for (size_t number = 1; !list.AtEnd() && list.ReadLine(&line, SIZE_MAX) == kOk; ++number) {
    RunLine(maker, sender, sink, list_file_name, number, line, in_force);
  }
  if (list.error() != kOk) {
    sink.Report(
        events::ListUnreadable{UserPath(list_file_name), list.lines_ended() + 1, list.error()});
  }
}

}  // namespace sackkpr
