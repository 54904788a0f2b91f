// Addresses and box names. Every line of the input is an address, a destination to complete, a
// box name, and when it reads "Domain=VALUE" a domain for Brake names; the input's first bytes
// are also taken as the four parts of an address. For every
// style, the name made from an address decodes back to it exactly when the address fits the
// style, and whatever a name decodes to, made into a name again, decodes to the same.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "boxes/address.h"
#include "boxes/box_names.h"
#include "boxes/desk_settings.h"
#include "boxes/make_box.h"
#include "config/ini_file.h"
#include "fuzz_support.h"
#include "text/string_list.h"
#include "text/text.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

constexpr BoxStyle kStyles[] = {BoxStyle::kTMail, BoxStyle::kLong, BoxStyle::kBrake};
constexpr size_t kReferenceMax = 64;  // std::regex recurses: longer texts only read back

bool Same(const NodeAddress& a, const NodeAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

bool Stands(const std::optional<DecodedBox>& box, BoxStyle style, bool hold,
            const NodeAddress& address) {
  return box && box->style == style && box->hold == hold && Same(box->address, address);
}

// What a short name keeps of the address: 10 bits of zone and point, 15 of net and node.
NodeAddress ShortBits(const NodeAddress& a) {
  return {a.zone & 1023, a.net & 32767, a.node & 32767, a.point & 1023};
}

void CheckNames(const NodeAddress& address, const std::string& domain) {
  for (const bool hold : {false, true}) {
    const std::string short_name = hold ? HoldBoxName(address) : BoxName(address);
    Require(Stands(DecodeBoxName(short_name), BoxStyle::kTMail, hold, ShortBits(address)),
            "a short name keeps the low bits of every part", short_name);
    Require(FitsBoxName(address) == Same(ShortBits(address), address),
            "an address fits a short name exactly when the name keeps all of it");
    for (const BoxStyle style : kStyles) {
      const std::string name = StyledBoxName(style, domain, address, hold);
      Require(Stands(DecodeBoxName(name), style, hold, address) == FitsBoxStyle(style, address),
              "a name stands for its address exactly when the address fits the style", name);
    }
  }
}

// Whatever a name decodes to, the name of that style made from it decodes to the same.
void CheckDecode(std::string_view name) {
  const std::optional<DecodedBox> box = DecodeBoxName(name);
  if (!box) return;
  Require(FitsBoxStyle(box->style, box->address),
          "a name stands only for an address that fits its style", name);
  const std::string domain =
      box->style == BoxStyle::kBrake ? std::string(name.substr(0, name.find('.'))) : "fidonet";
  const std::string again = StyledBoxName(box->style, domain, box->address, box->hold);
  Require(Stands(DecodeBoxName(again), box->style, box->hold, box->address),
          "a decoded name, made again, stands for the same address", again);
}

// The forms of an address, read by a grammar of their own: the parts are checked for their
// size apart.
const std::regex kForm(
    "[ \t]*(?:(\\d+):(\\d+)/(\\d+)(?:\\.(\\d+))?|(\\d+)/(\\d+)(?:\\.(\\d+))?|(\\d+)(?:\\.(\\d+))?|"
    "\\.(\\d+)|)(?:@[A-Za-z0-9_-]+)?[ \t]*");

bool IsAddressText(const std::string& text) {
  std::smatch match;
  if (!std::regex_match(text, match, kForm)) return false;
  for (size_t i = 1; i < match.size(); ++i) {
    const std::string digits = match[i].str();
    const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
    if (digits.size() - first > 10 ||
        (digits.size() - first == 10 && digits.substr(first) > "2147483647")) {
      return false;
    }
  }
  return true;
}

// Text is an address exactly when the grammar says so, and an address reads back from its text.
void CheckParse(const std::string& text) {
  const std::optional<NodeAddress> address = ParseAddress(text);
  if (text.size() <= kReferenceMax) {
    Require(address.has_value() == IsAddressText(text),
            "a text is an address exactly when it has one of the forms", text);
  }
  if (!address) return;
  const std::string written = AddressText(*address);
  const std::optional<NodeAddress> again = ParseAddress(written);
  Require(again && Same(*again, *address), "an address reads back from its text", written);
}

// Whether every part that was written, 0 included, is in the completed address as it was.
bool Kept(const NodeAddress& given, const WrittenParts& written, const NodeAddress& got) {
  return (!written.zone || got.zone == given.zone) && (!written.net || got.net == given.net) &&
         (!written.node || got.node == given.node) && got.point == given.point;
}

// Whether the completed address took its missing parts from this own address.
bool FilledFrom(const WrittenParts& written, const NodeAddress& got, const NodeAddress& own) {
  return (written.zone || got.zone == own.zone) && (written.net || got.net == own.net) &&
         (written.node || got.node == own.node);
}

// Whether the own address `j` is the one to complete from, by its score against the destination:
// the first, unless a later one scores above 0; then the earliest of the later ones that score
// highest. The first one's own score is never taken (as the unit tests of MakeBox have it).
bool Picked(const std::vector<int>& scores, size_t j) {
  const auto best = std::max_element(scores.begin() + 1, scores.end());  // the earliest of them
  if (best == scores.end() || *best == 0) return j == 0;
  return j == static_cast<size_t>(best - scores.begin());
}

// The missing zone, net and node come from one own address, the one picked; the point and the
// parts that were given stay.
void CheckCompletion(const std::string& destination, const std::vector<std::string>& lines) {
  StringList own;  // as the configuration's Address lines are kept: in byte order, addresses only
  for (const std::string& line : lines) {
    if (!line.empty() && ParseAddress(line)) (void)own.Insert(line);
  }
  WrittenParts written;
  const std::optional<NodeAddress> given = ParseAddress(destination, nullptr, &written);
  if (!given) return;
  const std::optional<NodeAddress> completed = CompleteAddress(*given, written, own);
  if (own.Count() == 0 || written.whole()) {
    Require(completed.has_value() == written.whole(),
            "without own addresses only a whole address is one", destination);
    Require(!completed || Same(*completed, *given), "a whole address is never completed");
    return;
  }
  Require(completed.has_value(), "own addresses complete every address", destination);
  const NodeAddress got = *completed;
  Require(Kept(*given, written, got), "the point, and every part written, stay as they were");
  std::vector<int> scores;
  for (size_t i = 0; i < own.Count(); ++i) {
    scores.push_back(AddressAffinity(*ParseAddress(own.At(i)), *given));
  }
  bool explained = false;
  for (size_t j = 0; j < own.Count() && !explained; ++j) {
    explained = Picked(scores, j) && FilledFrom(written, got, *ParseAddress(own.At(j)));
  }
  Require(explained, "the missing parts come from the own address that agrees best", destination);
}

void CheckAffinity(const std::string& text_a, const std::string& text_b) {
  const std::optional<NodeAddress> a = ParseAddress(text_a), b = ParseAddress(text_b);
  if (!a || !b) return;
  const int score = AddressAffinity(*a, *b);
  Require(score >= 0 && score <= 3, "an affinity is 0 to 3");
  Require(score == AddressAffinity(*b, *a), "an affinity is the same both ways");
  Require(AddressAffinity(*a, *a) == 3, "an address agrees with itself in full");
}

// The first bytes as four parts, whole and in the ranges where the styles differ.
std::vector<NodeAddress> RawAddresses(const uint8_t* data, size_t size) {
  std::vector<NodeAddress> addresses;
  if (size < 16) return addresses;
  int32_t parts[4];
  std::memcpy(parts, data, sizeof parts);
  addresses.push_back({parts[0], parts[1], parts[2], parts[3]});
  // Around the largest value a style takes, and a little beyond it.
  const auto near = [](int32_t value, int32_t most) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) % static_cast<uint32_t>(most + 64));
  };
  addresses.push_back(
      {near(parts[0], 1023), near(parts[1], 32767), near(parts[2], 32767), near(parts[3], 1023)});
  addresses.push_back(
      {near(parts[0], 65535), near(parts[1], 65535), near(parts[2], 65535), near(parts[3], 65535)});
  return addresses;
}

// The domain of Brake names that the configuration reader makes of a line "Domain=VALUE".
std::string LoadedDomain(const std::string& line) {
  const std::string name = ProcessDir() + "/domain.ini";
  WriteFile(name, "[Main]\r\n" + line + "\r\n");
  FuzzHost host;
  IniFile config(host);
  config.Init(name);
  return LoadSettings(config).domain;
}

// For a line "Domain=VALUE": whatever Domain the configuration gives, a Brake name is one path
// component below the box root, one word (a registration is the name, the lifetime and the
// day, split at blanks), and -S reads back the address it was made for.
void CheckDomain(const std::string& line) {
  if (!line.starts_with("Domain=")) return;
  const NodeAddress address{2, 5020, 52, 0};
  const std::string name = StyledBoxName(BoxStyle::kBrake, LoadedDomain(line), address, false);
  Require(name.find_first_of(std::string("/\\ \0", 4)) == std::string::npos,
          "a Brake name is one word and one path component, whatever the Domain", name);
  Require(Stands(DecodeBoxName(name), BoxStyle::kBrake, false, address),
          "a Brake name stands for its address, whatever the Domain", name);
}

// A domain from the first line's letters, digits, '-' and '_'; "fidonet" when it has none.
std::string Domain(const std::string& line) {
  std::string domain;
  for (const char c : line) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_') domain += c;
  }
  return domain.empty() ? "fidonet" : domain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = Split(input, '\n');
  const std::string domain = Domain(lines[0]);
  CheckDecode(input);
  for (const std::string& line : lines) {
    CheckDomain(line);
    CheckParse(line);
    CheckDecode(line);
    CheckAffinity(line, lines[0]);
    if (const std::optional<NodeAddress> address = ParseAddress(line)) {
      CheckNames(*address, domain);
      CheckNames(*address, "fidonet");
    }
  }
  for (const NodeAddress& address : RawAddresses(data, size)) CheckNames(address, domain);
  CheckCompletion(lines[0], std::vector<std::string>(lines.begin() + 1, lines.end()));
  return 0;
}
