#include "io/console.h"

#include "text/cp866.h"
#include "text/text.h"

namespace sackkpr {

namespace {

// SGR foreground codes of the console colours 0 to 15.
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

}  // namespace

Console::Console(Platform& platform) : platform_(platform), colour_(platform.ConsoleIsTerminal()) {}

void Console::SetColour(int colour) {
  if (!colour_) return;
  platform_.ConsoleWrite("\x1b[" + std::to_string(kSgrForeground[colour & 0x0F]) + "m");
}

void Console::RestoreColour() {
  if (colour_) platform_.ConsoleWrite("\x1b[39m");
}

void Console::Write(std::string_view text) { platform_.ConsoleWrite(Cp866ToUtf8(Printable(text))); }

void Console::WriteGlyphs(std::string_view text) {
  platform_.ConsoleWrite(Cp866ToUtf8(text, false));
}

void Console::WriteRaw(std::string_view bytes) { platform_.ConsoleWrite(bytes); }

void Console::EndLine() { platform_.ConsoleWrite("\n"); }

void Console::Flush() { platform_.ConsoleFlush(); }

}  // namespace sackkpr
