// MatchMask on any mask and name (the input's first line is the mask, the rest the name, up to
// 256 bytes each), against a plain table-driven matcher with a UTF-8 reading and a letter table
// of its own, with the letter-case and "*.*" rules, and with a bound on the time a single match
// may take.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "text/path.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

constexpr size_t kLongest = 256;
constexpr auto kBound = std::chrono::milliseconds(10);

// The characters of UTF-8 text, read by the table of well-formed byte sequences (Unicode,
// table 3-7); each byte of anything else stands for itself, above every code point.
std::vector<uint32_t> Characters(std::string_view text) {
  struct Form {
    unsigned char lead_low, lead_high, second_low, second_high;
    int length;
  };
  static constexpr Form kForms[] = {
      {0x00, 0x7F, 0, 0, 1},       {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  std::vector<uint32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    int length = 0;
    for (const Form& f : kForms) {
      if (byte(i) < f.lead_low || byte(i) > f.lead_high) continue;
      bool fits = i + f.length <= text.size() &&
                  (f.length == 1 || (byte(i + 1) >= f.second_low && byte(i + 1) <= f.second_high));
      for (int k = 2; fits && k < f.length; ++k) fits = byte(i + k) >= 0x80 && byte(i + k) <= 0xBF;
      if (fits) length = f.length;
    }
    if (length == 0) {
      out.push_back(0x200000 | byte(i++));
      continue;
    }
    // The value itself only matters for the letter table; the text of the character would do.
    uint32_t c = 0;
    for (int k = 0; k < length; ++k) c = c << 8 | byte(i + k);
    out.push_back(c);
    i += static_cast<size_t>(length);
  }
  return out;
}

// Upper and lower case of the same letter, as their UTF-8 bytes packed into a number: ASCII, the
// Russian alphabet and the rest of the Cyrillic block and its supplement.
uint32_t Upper(uint32_t c) {
  static const std::map<uint32_t, uint32_t> kUpper = [] {
    // clang-format counts bytes, not characters, and would break these lines anew each run.
    // clang-format off
    const std::string upper = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯЀЁЂЃЄЅІЇЈЉЊЋЌЍЎЏ"
                              "ѠѢѤѦѨѪѬѮѰѲѴѶѸѺѼѾҀҊҌҎҐҒҔҖҘҚҜҞҠҢҤҦҨҪҬҮҰҲҴҶҸҺҼҾӁӃӅӇӉӋӍӀ"
                              "ӐӒӔӖӘӚӜӞӠӢӤӦӨӪӬӮӰӲӴӶӸӺӼӾԀԂԄԆԈԊԌԎԐԒԔԖԘԚԜԞԠԢԤԦԨԪԬԮ";
    const std::string lower = "абвгдежзийклмнопрстуфхцчшщъыьэюяѐёђѓєѕіїјљњћќѝўџ"
                              "ѡѣѥѧѩѫѭѯѱѳѵѷѹѻѽѿҁҋҍҏґғҕҗҙқҝҟҡңҥҧҩҫҭүұҳҵҷҹһҽҿӂӄӆӈӊӌӎӏ"
                              "ӑӓӕӗәӛӝӟӡӣӥӧөӫӭӯӱӳӵӷӹӻӽӿԁԃԅԇԉԋԍԏԑԓԕԗԙԛԝԟԡԣԥԧԩԫԭԯ";
    // clang-format on
    std::map<uint32_t, uint32_t> table;
    for (char c = 'a'; c <= 'z'; ++c) table[static_cast<uint32_t>(c)] = c - 'a' + 'A';
    const std::vector<uint32_t> from = Characters(lower), to = Characters(upper);
    for (size_t i = 0; i < from.size(); ++i) table[from[i]] = to[i];
    return table;
  }();
  const auto found = kUpper.find(c);
  return found == kUpper.end() ? c : found->second;
}

// '?' is one character, '*' any run of them, any other character itself in either case. The
// table tells, for every i and j, whether mask[i..] matches name[j..].
bool TableMatch(const std::vector<uint32_t>& mask, const std::vector<uint32_t>& name) {
  const size_t width = name.size() + 1;
  std::vector<char> table((mask.size() + 1) * width, 0);
  const auto at = [&](size_t i, size_t j) -> char& { return table[i * width + j]; };
  at(mask.size(), name.size()) = 1;
  for (size_t i = mask.size(); i-- > 0;) {
    for (size_t j = width; j-- > 0;) {
      if (mask[i] == '*') {
        at(i, j) = at(i + 1, j) || (j < name.size() && at(i, j + 1));
      } else if (j < name.size() && (mask[i] == '?' || Upper(mask[i]) == Upper(name[j]))) {
        at(i, j) = at(i + 1, j + 1);
      }
    }
  }
  return at(0, 0) != 0;
}

// A mask ending in ".*" also matches a name without a '.' by what stands before the ".*".
bool Reference(std::string_view mask, std::string_view name) {
  if (TableMatch(Characters(mask), Characters(name))) return true;
  return mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
         name.find('.') == std::string_view::npos &&
         TableMatch(Characters(mask.substr(0, mask.size() - 2)), Characters(name));
}

// The text with its ASCII letters in upper case, which leaves its UTF-8 as it was.
std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The match, held to the time bound. A machine busy with other work can stall any one call, so
// only a match that takes too long three times over counts.
bool TimedMatch(std::string_view mask, std::string_view name) {
  bool matched = false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    matched = MatchMask(mask, name);
    if (std::chrono::steady_clock::now() - start < kBound) return matched;
  }
  Fail("a single match takes less than 10 ms", std::string(mask) + " / " + std::string(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t end = input.find('\n');
  const std::string_view mask = input.substr(0, end);
  const std::string_view name = end == std::string_view::npos ? "" : input.substr(end + 1);
  if (mask.size() > kLongest || name.size() > kLongest) return -1;  // not kept in the corpus

  const bool matched = TimedMatch(mask, name);
  Require(matched == Reference(mask, name), "MatchMask agrees with the table",
          std::string(mask) + " / " + std::string(name));
  Require(
      MatchMask(AsciiUpper(mask), name) == matched && MatchMask(mask, AsciiUpper(name)) == matched,
      "a mask matches in any letter case");
  Require(MatchMask(name, name), "a name, taken as a mask, matches itself");
  Require(MatchMask("*.*", name) && MatchMask("*", name), "*.* and * match every name");
  (void)TimedMatch(name, mask);  // the other way round, for the time bound
  return 0;
}
