/*
 * Feeds ProcessIdIn a table of file texts: trailing blanks and line ends are tolerated, anything
 * unreadable gives 0.
 */
#include "boxes/busy_flag.h"

#include <gtest/gtest.h>

namespace sackkpr {
namespace {

TEST(BusyFlagTest, TheProcessIdIsReadAsBinkdWritesIt) {
  struct Case {
    const char* text;
    int pid;
  };
  // Ten digits give 0 although 1234567890 fits a 32-bit int; nine are still read.
  for (const Case& c :
       {Case{"4711\n", 4711}, Case{"4711", 4711}, Case{"4711\r\n", 4711}, Case{"4711 \n", 4711},
        Case{"", 0}, Case{"\n", 0}, Case{"binkd\n", 0}, Case{"47x11\n", 0}, Case{" 4711\n", 0},
        Case{"-4711\n", 0}, Case{"1234567890\n", 0}, Case{"123456789\n", 123456789}}) {
    EXPECT_EQ(ProcessIdIn(c.text), c.pid) << c.text;
  }
}

}  // namespace
}  // namespace sackkpr
