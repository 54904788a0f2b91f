/*
 * Sends similar coloured output to a host that is a terminal and to one that is not, then compares
 * the raw bytes: the escape sequences appear in the first only.
 */
#include "io/console.h"

#include <gtest/gtest.h>

#include "memory_host.h"

namespace sackkpr {
namespace {

TEST(ConsoleTest, ColoursOnlyOnATerminal) {
  testing::MemoryHost terminal;
  terminal.terminal = true;
  Console on(terminal);
  on.SetColour(kBlue);
  on.Write("x");
  on.SetColour(kYellow);
  on.SetColour(0);
  on.SetColour(kWhite);
  on.RestoreColour();
  on.EndLine();
  EXPECT_EQ(terminal.out, "\x1b[34mx\x1b[93m\x1b[30m\x1b[97m\x1b[39m\n");

  testing::MemoryHost file;
  file.terminal = false;
  Console off(file);
  off.SetColour(kBlue);
  off.Write("x");
  off.RestoreColour();
  off.EndLine();
  EXPECT_EQ(file.out, "x\n");
}

}  // namespace
}  // namespace sackkpr
