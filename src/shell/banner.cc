/*
 * Draws the start-up frame as two text rows between two edges, every piece setting its own colour
 * first, so no function relies on the colour left by another.
 */
#include "shell/banner.h"

#include <string>

namespace sackkpr {

namespace {

void Edge(Console& console, char left, char fill, char right) {
  console.SetColour(kBlue);
  console.WriteGlyphs(std::string(1, left) + std::string(kBannerInner, fill) +
                      std::string(1, right));
  console.EndLine();
}

// Neither pads nor clips: the two texts must fill kBannerInner columns together, as 48 + 9 = 57
// does, or the right border falls out of line with the edges.
void Row(Console& console, int first_colour, std::string_view first, std::string_view second) {
  console.SetColour(kBlue);
  console.WriteGlyphs("\xB3");  // │
  console.SetColour(first_colour);
  console.Write(first);
  console.SetColour(kWhite);
  console.Write(second);
  console.SetColour(kBlue);
  console.WriteGlyphs("\xBA");  // ║
  console.EndLine();
}

}  // namespace

void WriteBanner(Console& console) {
  Edge(console, '\xDA', '\xCD', '\xBB');  // ┌═╗
  // The header's static_assert keeps this unsigned subtraction from wrapping; a 40-character title
  // would leave 57 - 40 - 15 = 2 spaces.
  const std::string distribution =
      std::string(kBannerInner - kTitle.size() - kDistribution.size(), ' ') +
      std::string(kDistribution);
  Row(console, kYellow, kTitle, distribution);
  Row(console, kGreen, kCredit, kYears);
  Edge(console, '\xC0', '\xC4', '\xBD');  // └─╜
}

void WriteInitMemory(Console& console, uint64_t free_bytes) {
  console.SetColour(kBlue);
  console.Write("\xFE Init memory size : " + std::to_string(free_bytes) + "b");
  console.EndLine();
}

void WriteDoneMemory(Console& console, uint64_t free_bytes) {
  console.SetColour(kBlue);
  console.Write("\xFE Done memory size : " + std::to_string(free_bytes) + "b");
}

}  // namespace sackkpr
