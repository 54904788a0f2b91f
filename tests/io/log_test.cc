#include "io/log.h"

#include <gtest/gtest.h>

#include "memory_host.h"

namespace sackkpr {
namespace {

using std::chrono::year;

TEST(LogTime, DayMonthAndTimeAsBinkdWritesThem) {
  const struct {
    LocalTime time;
    const char* text;
  } cases[] = {
      {{0, year{2026} / 12 / 23, 14, 48, 32}, "23 Dec 14:48:32"},
      {{0, year{2027} / 1 / 5, 0, 7, 9}, "05 Jan 00:07:09"},
      {{0, year{2024} / 2 / 29, 23, 59, 59}, "29 Feb 23:59:59"},
      {{0, year{2026} / 13 / 1, 1, 2, 3}, "?"},  // no date the system could tell
      {{}, "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(LogTime(c.time), c.text);
}

TEST(LogTime, ALineOfTheLogHasTheHostsDate) {
  testing::MemoryHost host;
  host.PutDir("/var/log");
  {
    Log log(host);
    ASSERT_EQ(log.Open("/var/log/sackkpr.log"), kOk);
    ASSERT_EQ(log.Write(Log::Mark::kAction, "Make filebox"), kOk);
  }
  EXPECT_EQ(*host.Data("/var/log/sackkpr.log"), "+ 15 Dec 12:00:00 [4242] Make filebox\n");
}

// A run killed in the middle of a line left it without its end: the next line starts on its own.
TEST(Log, ALineCutShortIsEndedBeforeTheNext) {
  for (const std::string before : {"", "+ a whole line\n", "+ a line cut sh"}) {
    testing::MemoryHost host;
    host.PutFile("/var/log/sackkpr.log", before);
    {
      Log log(host);
      ASSERT_EQ(log.Open("/var/log/sackkpr.log"), kOk);
      ASSERT_EQ(log.Write(Log::Mark::kAction, "next"), kOk);
    }
    const std::string ended = before.empty() || before.ends_with('\n') ? before : before + "\n";
    EXPECT_EQ(*host.Data("/var/log/sackkpr.log"), ended + "+ 15 Dec 12:00:00 [4242] next\n");
  }
}

}  // namespace
}  // namespace sackkpr
