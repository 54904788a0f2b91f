#include "platform/console.h"

#include <gtest/gtest.h>

#include "platform/posix_platform.h"

namespace sackkpr {
namespace {

// The real host with its standard output caught.
class CapturedConsole : public PosixPlatform {
 public:
  explicit CapturedConsole(bool terminal) : terminal_(terminal) {}
  bool ConsoleIsTerminal() override { return terminal_; }
  void ConsoleWrite(std::string_view bytes) override { out.append(bytes); }
  void ConsoleFlush() override { ++flushes; }
  std::string out;
  int flushes = 0;

 private:
  bool terminal_;
};

TEST(Cp866, ShowsCodePage866AsUtf8AndPassesUtf8) {
  EXPECT_EQ(Cp866ToUtf8("\xFE Ok"), "\xE2\x96\xA0 Ok");
  EXPECT_EQ(Cp866ToUtf8("\xDA\xCD\xBB\xB3\xBA\xC0\xC4\xBD", false),
            "\xE2\x94\x8C\xE2\x95\x90\xE2\x95\x97\xE2\x94\x82\xE2\x95\x91\xE2\x94\x94\xE2\x94\x80"
            "\xE2\x95\x9C");
  EXPECT_EQ(Cp866ToUtf8("\x80\xAF\xE0\xF1\xFF"), "\xD0\x90\xD0\xBF\xD1\x80\xD1\x91\xC2\xA0");
  // Host file names are UTF-8 and stay as they are.
  EXPECT_EQ(Cp866ToUtf8("/home/\xD1\x84\xD0\xB8\xD0\xB4\xD0\xBE"),
            "/home/\xD1\x84\xD0\xB8\xD0\xB4\xD0\xBE");
  EXPECT_EQ(Cp866ToUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  // A broken sequence is code page 866 after all: 0xD1 alone is ╤, 0xC0 0x80 is an overlong form.
  EXPECT_EQ(Cp866ToUtf8("\xD1"), "\xE2\x95\xA4");
  EXPECT_EQ(Cp866ToUtf8("\xC0\x80"), "\xE2\x94\x94\xD0\x90");
  EXPECT_EQ(Cp866ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
  // The banner's "═╗" is valid UTF-8 by accident; as glyphs it stays what it is.
  EXPECT_EQ(Cp866ToUtf8("\xCD\xBB"), "\xCD\xBB");
  EXPECT_EQ(Cp866ToUtf8("\xCD\xBB", false), "\xE2\x95\x90\xE2\x95\x97");
}

TEST(ConsoleTest, ColoursOnlyOnATerminal) {
  CapturedConsole terminal(true);
  Console on(terminal);
  on.SetColour(kBlue);
  on.Write("x");
  on.SetColour(kYellow);
  on.SetColour(0);
  on.SetColour(kWhite);
  on.RestoreColour();
  on.EndLine();
  on.Flush();
  EXPECT_EQ(terminal.out, "\x1b[34mx\x1b[93m\x1b[30m\x1b[97m\x1b[39m\n");
  EXPECT_EQ(terminal.flushes, 1);

  CapturedConsole file(false);
  Console off(file);
  off.SetColour(kBlue);
  off.Write("x");
  off.RestoreColour();
  off.EndLine();
  EXPECT_EQ(file.out, "x\n");
}

}  // namespace
}  // namespace sackkpr
