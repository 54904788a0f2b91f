/*
 * Turns flavour words into the enum and back, and builds flow file extensions; FlavourWord holds
 * the one set of words that the other two functions draw on.
 */
#include "boxes/flavour.h"

#include "text/text.h"

namespace sackkpr {

namespace {
constexpr Flavour kFlavours[] = {Flavour::kNormal, Flavour::kHold, Flavour::kCrash,
                                 Flavour::kDirect, Flavour::kImmediate};
}  // namespace

std::optional<Flavour> ParseFlavour(std::string_view word) {
  const std::string upper = UpperCase866(word);
  for (const Flavour flavour : kFlavours) {
    const std::string name = UpperCase866(FlavourWord(flavour));
    // No two words share an initial, so one letter is enough: "C" and "crash" both give kCrash,
    // while "cr" and an empty word match nothing.
    if (upper == name || upper == name.substr(0, 1)) return flavour;
  }
  return std::nullopt;
}

const char* FlavourWord(Flavour flavour) {
  switch (flavour) {
    case Flavour::kHold:
      return "hold";
    case Flavour::kCrash:
      return "crash";
    case Flavour::kDirect:
      return "direct";
    case Flavour::kImmediate:
      return "immediate";
    case Flavour::kNormal:
      break;
  }
  return "normal";
}

std::string FlowExtension(Flavour flavour) {
  // binkd's letters: f for normal, the flavour's initial for the others.
  const char letter = flavour == Flavour::kNormal ? 'f' : FlavourWord(flavour)[0];
  return std::string(".") + letter + "lo";
}

}  // namespace sackkpr
