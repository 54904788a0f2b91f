/*
 * Turns text into UTF-8 in shown_ and sends it out through Put; if the console can't be opened,
 * output is dropped and colour stays off.
 */
#include "io/console.h"

#include "text/cp866.h"
#include "text/text.h"

namespace sackkpr {

namespace {

// SGR foreground codes of the console colours 0 to 15.
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

}  // namespace

Console::Console(Platform& platform) {
  FileStamp stamp;
  if (platform.Open("", Access::kConsole, &out_, &stamp).ok()) colour_ = stamp.terminal;
}

// Output nobody reads (a closed pipe, a full disk) is not the run's failure.
void Console::Put(std::string_view bytes) {
  if (out_.is_open()) (void)out_.Write(bytes.data(), bytes.size());
}

void Console::SetColour(int colour) {
  if (!colour_) return;
  // Only the low four bits choose the entry: kYellow, 14, sends code 93.
  Put("\x1b[" + std::to_string(kSgrForeground[colour & 0x0F]) + "m");
}

void Console::RestoreColour() {
  if (colour_) Put("\x1b[39m");
}

void Console::Write(std::string_view text) {
  Shown(text);
  Put(shown_);
}

void Console::WriteLine(std::string_view text) {
  Shown(text);
  // The line end joins the text first, so a single Put carries both.
  shown_ += '\n';
  Put(shown_);
}

// Replaces what shown_ held, so callers must Put it before the next call; text that is all
// printable skips the Printable step.
void Console::Shown(std::string_view text) {
  shown_.clear();
  if (AllPrintable(text)) {
    AppendCp866AsUtf8(text, true, &shown_);
  } else {
    AppendCp866AsUtf8(Printable(text), true, &shown_);
  }
}

void Console::WriteGlyphs(std::string_view text) { Put(Cp866ToUtf8(text, false)); }

void Console::WriteRaw(std::string_view bytes) { Put(bytes); }

void Console::EndLine() { Put("\n"); }

void Console::Flush() {
  if (out_.is_open()) (void)out_.Sync();
}

}  // namespace sackkpr
