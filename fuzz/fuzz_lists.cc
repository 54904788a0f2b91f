// Batch lists and mask lists of any contents. The input is written as a batch list, run with
// RunList, and as a mask list, sent into a box with "@" (and "#@" or "^@"); its last byte also
// picks the configuration, list mode and a lifetime. The boxes made are held against what the
// list's lines ask for, read by the line and word rules, and nothing sent may be lost.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boxes/flavour.h"
#include "boxes/make_box.h"
#include "desk_scene.h"
#include "fuzz_support.h"
#include "text/text.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

// The words of a line: separated by blanks or tabs.
std::vector<std::string> ListWords(const std::string& line) {
  std::string text = line;
  std::replace(text.begin(), text.end(), '\t', ' ');
  std::vector<std::string> words = Split(text, ' ');
  std::erase(words, std::string());
  return words;
}

// The flavour a first word names: one of binkd's five words, or its initial, in any case.
std::optional<Flavour> ListFlavour(const std::string& word) {
  static const std::pair<const char*, Flavour> kWords[] = {
      {"normal", Flavour::kNormal}, {"hold", Flavour::kHold},           {"crash", Flavour::kCrash},
      {"direct", Flavour::kDirect}, {"immediate", Flavour::kImmediate},
  };
  std::string lower = word;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  for (const auto& [text, flavour] : kWords) {
    if (lower == text || (lower.size() == 1 && lower[0] == text[0])) return flavour;
  }
  return std::nullopt;
}

// The boxes a batch list asks for: "[H] address file-argument..." on every line but comments
// ("#" or ";"), of the flavour a first word names (a hold box after any other first word that
// begins with "H" or "h"), for each line whose
// words all fit a path and whose address is one that a name can hold. A line that lists its
// files into the outbound makes no box.
std::set<std::string> AskedBoxes(std::string_view list, const DeskSettings& settings,
                                 bool list_mode) {
  std::set<std::string> names;
  for (const std::string& line : TextLines(list, SIZE_MAX)) {
    const std::vector<std::string> words = ListWords(line);
    if (words.empty() || words[0][0] == '#' || words[0][0] == ';') continue;
    std::optional<Flavour> flavour = ListFlavour(words[0]);
    if (!flavour && (words[0][0] == 'H' || words[0][0] == 'h')) flavour = Flavour::kHold;
    const size_t at = flavour ? 1 : 0;
    const auto too_long = [](const std::string& word) { return word.size() > kPathMax; };
    if (words.size() <= at || std::any_of(words.begin(), words.end(), too_long)) continue;
    if (list_mode && !settings.outbound.empty() && words.size() > at + 1) continue;
    std::string domain;
    WrittenParts written;
    const std::optional<NodeAddress> given = ParseAddress(words[at], &domain, &written);
    if (!given) continue;
    const std::optional<NodeAddress> address =
        CompleteAddress(*given, written, settings.own_addresses);
    if (!address || !FitsBoxStyle(settings.box_style, *address)) continue;
    const Flavour chosen = flavour.value_or(Flavour::kNormal);
    // Only Brake names carry the flavours beyond hold.
    if (settings.box_style != BoxStyle::kBrake && chosen != Flavour::kNormal &&
        chosen != Flavour::kHold) {
      continue;
    }
    names.insert(StyledBoxName(settings.box_style, domain.empty() ? settings.domain : domain,
                               *address, chosen));
  }
  return names;
}

std::set<std::string> BoxesThere(const Scene& scene) {
  const std::vector<std::string> names = ListNames(scene.boxes);
  return {names.begin(), names.end()};
}

// Runs the batch list; the boxes there afterwards are the ones before and the ones asked for,
// each registered for the lifetime from today when there is one.
void CheckBatch(Desk& desk, std::string_view list, const InForce& options) {
  std::set<std::string> expected = BoxesThere(desk.scene);
  const std::set<std::string> asked = AskedBoxes(list, desk.desk->settings(), options.list_mode);
  expected.insert(asked.begin(), asked.end());
  desk.desk->RunList("in.lst", options);
  Require(BoxesThere(desk.scene) == expected, "a batch list makes the boxes its lines ask for");
  if (options.lifetime_days == 0) return;
  const std::vector<std::string>& items = desk.registry.Items();
  const Date today = desk.scene.today;
  const std::string registration = " " + std::to_string(options.lifetime_days) + " " +
                                   std::to_string(static_cast<unsigned>(today.day())) + " " +
                                   DateText(today);
  for (const std::string& name : asked) {
    Require(std::find(items.begin(), items.end(), name + registration) != items.end(),
            "every box of a batch list is registered from today", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuietStandardInput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t pick = size > 0 ? data[size - 1] : 0;
  const Scene scene(pick);
  WriteFile(scene.work + "/in.lst", input);
  WriteFile(scene.work + "/masks.in", input);
  const Snapshot before = TakeSnapshot(scene);
  Desk desk(scene);
  InForce options;
  options.list_mode = (pick & 0x40) != 0;
  options.lifetime_days = (pick & 0x80) != 0 ? 7 : 0;

  CheckBatch(desk, input, options);
  const std::optional<Box> box = desk.desk->MakeBox("2:5020/52.1", false);
  Require(box.has_value(), "the box for the mask list can be made");
  static const char* const kPrefixes[] = {"@", "#@", "^@"};
  desk.desk->SendFiles(std::string(kPrefixes[size % 3]) + "masks.in", *box, options.list_mode);

  CheckScene(desk, input, options.list_mode);
  CheckNothingLost(scene, before, options.list_mode);
  desk.Finish();
  return 0;
}
