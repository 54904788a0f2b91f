// How urgently the mailer sends a node's files: binkd's five flavours.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sackkpr {

enum class Flavour { kNormal, kHold, kCrash, kDirect, kImmediate };

// A flavour's whole word or its initial, in any letter case.
std::optional<Flavour> ParseFlavour(std::string_view word);
// "normal", "hold", "crash", "direct", "immediate": the words of Brake names.
const char* FlavourWord(Flavour flavour);
// The extension of the flow file: ".flo", ".hlo", ".clo", ".dlo", ".ilo".
std::string FlowExtension(Flavour flavour);

}  // namespace sackkpr
