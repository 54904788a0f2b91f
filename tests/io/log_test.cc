#include "io/log.h"

#include <gtest/gtest.h>

#include "test_host.h"
#include "test_util.h"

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
  testing::TestHost host;
  testing::TempDir dir;
  {
    Log log(host);
    ASSERT_EQ(log.Open(dir / "sackkpr.log"), kOk);
    ASSERT_EQ(log.Write(Log::Mark::kAction, "Make filebox"), kOk);
  }
  const std::string line = testing::ReadFile(dir / "sackkpr.log");
  EXPECT_EQ(line.substr(0, 9), "+ 15 Dec ");
  EXPECT_EQ(line.substr(line.size() - 15), "] Make filebox\n");
}

}  // namespace
}  // namespace sackkpr
