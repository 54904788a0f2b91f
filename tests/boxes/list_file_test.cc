#include "boxes/list_file.h"

#include <gtest/gtest.h>

#include <utility>

#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;

// Every line with its number, in every line end the host knows, up to a Ctrl-Z; a skipped line
// is said with its number.
TEST(ListFileTest, HandsOverEveryLineWithItsNumber) {
  DeskFixture f;
  const std::string list = f.dir / "a.lst";
  f.Put(list, "one\r\ntwo words\rthree\n\nskip me\r\nsix\x1Aseven\r\n");
  std::vector<std::pair<size_t, std::string>> seen;
  ReadListFile(f.host, f.reporter, list, [&](size_t number, const std::string& line) {
    seen.emplace_back(number, line);
    return line == "skip me" ? std::string("no reason") : std::string();
  });
  EXPECT_EQ(seen,
            (std::vector<std::pair<size_t, std::string>>{
                {1, "one"}, {2, "two words"}, {3, "three"}, {4, ""}, {5, "skip me"}, {6, "six"}}));
  EXPECT_EQ(f.Lines(),
            std::vector<std::string>{"\u25A0 Line 5 of '" + list + "' skipped: no reason"});
}

TEST(ListFileTest, AWordLongerThanAPathIsNamed) {
  EXPECT_EQ(LongWordIn({"a", std::string(kPathMax, 'x')}), "");
  EXPECT_EQ(LongWordIn({"a", std::string(kPathMax + 1, 'x'), "b"}),
            "a word of 4096 characters, longer than a path can be (4095)");
  EXPECT_EQ(LongWordIn({}), "");
}

}  // namespace
}  // namespace sackkpr
