#include "shell/parse_options.h"

#include <gtest/gtest.h>

#include <memory>

#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

// A desk whose boxes go into a temporary directory.
struct Walk {
  Walk() {
    testing::WriteFile(dir / "t.ini", "[Main]\r\nFileBoxes=" + dir.path() + "\r\n");
    config.Init(dir / "t.ini");
    desk = std::make_unique<BoxDesk>(platform, reporter, config, registry);
  }
  RunOptions Run(const std::vector<std::string>& args) {
    return ParseOptions(*desk, console, args);
  }
  testing::TempDir dir;
  testing::TestHost platform;
  Console console{platform};
  IniFile config{platform};
  Registry registry;
  Reporter reporter{console};
  std::unique_ptr<BoxDesk> desk;
};

TEST(OptionLetterTest, DashOrSlashAndALetter) {
  char letter = 0;
  EXPECT_TRUE(OptionLetter("-a1:23/45", &letter));
  EXPECT_EQ(letter, 'A');
  EXPECT_TRUE(OptionLetter("/t", &letter));
  EXPECT_EQ(letter, 'T');
  EXPECT_TRUE(OptionLetter("-\xE0", &letter));
  EXPECT_EQ(letter, '\xE0');  // only a to z are upper-cased
  EXPECT_FALSE(OptionLetter("-", &letter));
  EXPECT_FALSE(OptionLetter("/", &letter));
  EXPECT_FALSE(OptionLetter("A1", &letter));
  EXPECT_FALSE(OptionLetter("", &letter));
}

TEST(ParseOptionsTest, NoArgumentsShowsUsage) {
  Walk w;
  w.Run({});
  EXPECT_EQ(w.platform.out,
            "\xE2\x96\xA0 Usage: >sackkpr [-AZone:Net/Node.Point] [-H] [-Ffile] [-M] [-Llistfile]\n"
            "\xE2\x96\xA0                 [-D] [-PNEW.INI] [-T]\n"
            "\xE2\x96\xA0 Please read readme-file to more information\n");
}

TEST(ParseOptionsTest, LifetimeIsTheLowByte) {
  struct Case {
    const char* arg;
    uint8_t days;
  } cases[] = {{"-D7", 7}, {"-D300", 44}, {"-D-1", 255}, {"-Dx", 0}, {"-D", 0}, {"/d$10", 16}};
  for (const Case& c : cases) {
    Walk w;
    EXPECT_EQ(w.Run({"-D99", c.arg}).lifetime_days, c.days) << c.arg;
    EXPECT_EQ(w.platform.out, "");
  }
}

TEST(ParseOptionsTest, LaterOptionsReplaceEarlierOnes) {
  Walk w;
  const RunOptions o = w.Run({"-A1:2/3", "/a1:23/45.6789012345678901234567890", "-FA.TXT", "-F",
                              "-Txyz", "-D5", "-D0", "-Pother.ini", "word", "-", "/", "-Q"});
  EXPECT_EQ(o.target_address, "1:23/45.67890123456789012");
  EXPECT_EQ(o.target_address.size(), 25u);
  EXPECT_EQ(o.file_argument, "");
  EXPECT_TRUE(o.list_mode);
  EXPECT_EQ(o.lifetime_days, 0);
  EXPECT_EQ(w.platform.out.find("Usage"), std::string::npos);
}

TEST(ParseOptionsTest, ArgumentsAreCutTo255) {
  Walk w;
  const RunOptions o = w.Run({"-F" + std::string(400, 'x'), "-address"});
  EXPECT_EQ(o.file_argument, std::string(253, 'x'));
  EXPECT_EQ(o.target_address, "ddress");
}

}  // namespace
}  // namespace sackkpr
