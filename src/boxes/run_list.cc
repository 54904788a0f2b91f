#include "boxes/run_list.h"

#include <optional>

#include "boxes/list_file.h"
#include "text/text.h"

namespace sackkpr {

namespace {

// Why the words of a line cannot be acted on, or "" when they can.
std::string Refusal(const std::vector<std::string>& words, size_t address_at) {
  if (std::string long_word = LongWordIn(words); !long_word.empty()) return long_word;
  if (!ParseAddress(words[address_at])) return "'" + words[address_at] + "' is no address";
  return {};
}

// Acts on a line; why it is skipped instead, or "".
std::string RunLine(BoxMaker& maker, Sender& sender, const std::string& line,
                    const InForce& in_force) {
  const std::vector<std::string> words = Words(line);
  if (words.empty() || words[0][0] == '#' || words[0][0] == ';') return {};  // a comment
  // A first word that is a flavour's word or initial says the line's flavour; one that begins
  // with H says hold, as it always did.
  std::optional<Flavour> flavour = ParseFlavour(words[0]);
  if (!flavour && UpperCase866(words[0][0]) == 'H') flavour = Flavour::kHold;
  const size_t address_at = flavour ? 1 : 0;
  if (words.size() <= address_at) return {};
  if (std::string refusal = Refusal(words, address_at); !refusal.empty()) return refusal;
  const bool sends = words.size() > address_at + 1;
  const std::optional<Box> box =
      maker.MakeBox(words[address_at], flavour.value_or(Flavour::kNormal), in_force.lifetime_days,
                    !IntoOutbound(in_force.list_mode, sends, maker.settings()));
  if (!box) return {};
  for (size_t i = address_at + 1; i < words.size(); ++i) {
    sender.SendFiles(words[i], *box, in_force.list_mode);
  }
  return {};
}

}  // namespace

void RunList(Platform& platform, EventSink& sink, BoxMaker& maker, Sender& sender,
             const std::string& list_file_name, const InForce& in_force) {
  ReadListFile(platform, sink, list_file_name, [&](size_t, const std::string& line) {
    return RunLine(maker, sender, line, in_force);
  });
}

}  // namespace sackkpr
