// The coloured text console: code page 866 text shown as UTF-8, colours as SGR sequences on a
// terminal only.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace sackkpr {

// Console colour numbers.
enum Colour : int { kBlue = 1, kGreen = 2, kLightGrey = 7, kYellow = 14, kWhite = 15 };

class Console {
 public:
  explicit Console(Platform& platform);

  void SetColour(int colour);
  // Back to the terminal's own foreground.
  void RestoreColour();
  // Text that may carry host names: valid UTF-8 in it is shown as it is.
  void Write(std::string_view text);
  // The same, and the end of the line.
  void WriteLine(std::string_view text);
  // The program's own code page 866 text, every byte a glyph: box-drawing pairs such as "═╗"
  // would otherwise read as UTF-8.
  void WriteGlyphs(std::string_view text);
  void EndLine();
  // Bytes for another program to read, as they are: no colour, nothing changed.
  void WriteRaw(std::string_view bytes);
  // Shows what was written so far at once.
  void Flush();

 private:
  void Put(std::string_view bytes);
  // Puts the text, as it is shown, into `shown_`.
  void Shown(std::string_view text);

  File out_;
  bool colour_ = false;
  std::string shown_;  // the last text written, as shown: kept for the next one's bytes
};

}  // namespace sackkpr
