/*
 * Converts code page 866 text to UTF-8 for the platform's console and sets the terminal's text
 * colour. Cp866ToUtf8 does the conversion and can let sequences that are already valid UTF-8
 * stand; Write leaves that choice to its default, while WriteGlyphs turns it off, so that each
 * byte from 0x80 up goes through the table. Colour sequences go out only if the console was a
 * terminal when the Console was made.
 */
#include "platform/console.h"

#include <cstdint>

namespace sackkpr {

namespace {

// Unicode code points of the code page 866 characters 0x80 to 0xFF.
constexpr uint16_t kCp866High[128] = {
    0x410,  0x411,  0x412,  0x413,  0x414,  0x415,  0x416,  0x417,  0x418,  0x419,  0x41a,  0x41b,
    0x41c,  0x41d,  0x41e,  0x41f,  0x420,  0x421,  0x422,  0x423,  0x424,  0x425,  0x426,  0x427,
    0x428,  0x429,  0x42a,  0x42b,  0x42c,  0x42d,  0x42e,  0x42f,  0x430,  0x431,  0x432,  0x433,
    0x434,  0x435,  0x436,  0x437,  0x438,  0x439,  0x43a,  0x43b,  0x43c,  0x43d,  0x43e,  0x43f,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x440,  0x441,  0x442,  0x443,  0x444,  0x445,  0x446,  0x447,  0x448,  0x449,  0x44a,  0x44b,
    0x44c,  0x44d,  0x44e,  0x44f,  0x401,  0x451,  0x404,  0x454,  0x407,  0x457,  0x40e,  0x45e,
    0xb0,   0x2219, 0xb7,   0x221a, 0x2116, 0xa4,   0x25a0, 0xa0};

// The colour index has blue at 1 and red at 4, SGR the other way round: 1 gives 34 and 4 gives 31.
// From 8 on come the bright codes, so 12 gives 91.
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

// Length of the valid UTF-8 sequence at the start of `s`, or 0.
size_t Utf8Length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  size_t len;
  uint32_t cp;
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and bytes above 0xF4 only code points
  // past 0x10FFFF, so neither begins a sequence.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Well-formed bytes can still spell a forbidden value: E0 80 80 gives 0, which is overlong, and
  // ED A0 80 gives 0xD800, a surrogate.
  if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
      (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
    return 0;
  }
  return len;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Three bytes are enough for the table, whose largest entry, 0x25A0, becomes E2 96 A0.
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Cp866ToUtf8(std::string_view text, bool pass_utf8) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(text[i++]);
    } else if (const size_t len = pass_utf8 ? Utf8Length(text.substr(i)) : 0) {
      // With `pass_utf8`, D0 90 goes out as it is and reads as U+0410; without it, the same two
      // bytes become U+2568 and U+0420.
      out.append(text.substr(i, len));
      i += len;
    } else {
      AppendUtf8(kCp866High[b - 0x80], &out);
      ++i;
    }
  }
  return out;
}

Console::Console(Platform& platform) : platform_(platform), colour_(platform.ConsoleIsTerminal()) {}

void Console::SetColour(int colour) {
  if (!colour_) return;
  // The mask keeps the index within the 16 entries: 17 is shown as 1.
  platform_.ConsoleWrite("\x1b[" + std::to_string(kSgrForeground[colour & 0x0F]) + "m");
}

void Console::RestoreColour() {
  if (colour_) platform_.ConsoleWrite("\x1b[39m");
}

void Console::Write(std::string_view text) { platform_.ConsoleWrite(Cp866ToUtf8(text)); }

void Console::WriteGlyphs(std::string_view text) {
  platform_.ConsoleWrite(Cp866ToUtf8(text, false));
}

void Console::EndLine() { platform_.ConsoleWrite("\n"); }

void Console::Flush() { platform_.ConsoleFlush(); }

}  // namespace sackkpr
