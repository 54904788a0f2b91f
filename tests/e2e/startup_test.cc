// The program's frame: banner, memory lines, usage and exit status, run for real.
#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::RunSackkpr;
using testing::TempDir;

// Memory figures change from run to run.
std::string MaskMemory(std::string out) {
  const std::string label = "memory size : ";
  for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
    const size_t digits = at + label.size();
    size_t end = digits;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') ++end;
    if (end > digits && end < out.size() && out[end] == 'b') out.replace(digits, end - digits, "N");
  }
  return out;
}

const std::string kBanner =
    "\n"
    "\u250C" +
    [] {
      std::string s;
      for (int i = 0; i < 57; ++i) s += "\u2550";
      return s;
    }() +
    "\u2557\n"
    "\u2502 sackkpr 1.0 - file box keeper for FidoNet free software \u2551\n"
    "\u2502 Written by the sackkpr developers, for sysops    (c)2026\u2551\n"
    "\u2514" +
    [] {
      std::string s;
      for (int i = 0; i < 57; ++i) s += "\u2500";
      return s;
    }() +
    "\u255C\n"
    "\u25A0 Init memory size : Nb\n";

TEST(Startup, NoArgumentsPrintsBannerUsageAndMemory) {
  TempDir dir;
  testing::WriteFile(dir / "x.ini", "");
  const auto run = RunSackkpr(dir.path(), {"-P" + dir / "x.ini"});
  // -P alone is no argument for the walk, so no usage here.
  EXPECT_EQ(MaskMemory(run.out), kBanner + "\u25A0 Done memory size : Nb \n");

  // Without -P the configuration lies beside the program, under its base name.
  std::filesystem::copy_file(SACKKPR_BINARY, dir / "sackkpr");
  std::filesystem::permissions(dir / "sackkpr", std::filesystem::perms::owner_all);
  const auto bare = RunSackkpr(dir.path(), {}, "", dir / "sackkpr");
  EXPECT_TRUE(testing::Exists(dir / "sackkpr.INI"));
  EXPECT_EQ(testing::ReadFile(dir / "sackkpr.INI"), "");
  EXPECT_TRUE(testing::Exists(dir / "x.ini"));
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.err, "");
  EXPECT_EQ(MaskMemory(bare.out),
            kBanner + "\u25A0 There was no '" + dir / "sackkpr.INI" +
                "': made empty, the defaults are used\n"
                "\u25A0 Usage: >sackkpr [-AZone:Net/Node.Point] [-H] [-Ffile] [-M] [-Llistfile]\n"
                "\u25A0                 [-Ddays] [-PNEW.INI] [-T] [-S] [-q]\n"
                "\u25A0 Please read readme-file to more information\n"
                "\u25A0 Done memory size : Nb \n");
  EXPECT_EQ(bare.out.find('\x1b'), std::string::npos);
}

// Whatever the arguments, the run ends with an answer: one that is refused says which word and
// does nothing else.
TEST(Startup, AnyArgumentsEndWithAnAnswer) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"-P" + dir / "c.ini", ""}, "'' is no option, nor the value of one"},
      {{"-P" + dir / "c.ini", "-", "/", "--", "//", "-\x01", std::string(100000, 'A')},
       "'-' is no option, nor the value of one"},
      {{"-P" + dir / "c.ini", "-D" + std::string(5000, '9'), "-Dzz", "\xFF\xFE\x80"},
       "the value of -D has 5000 characters, more than a path can have (4095)"},
      {{"-P" + dir / "c.ini", "-D" + std::string(50, '9')},
       "-D takes a number of days from 0 to 255, not '" + std::string(50, '9') + "'"},
      {{"-P" + dir / "c.ini", "-\x01"}, "unknown option '-\x01'"},
      {{"-P" + dir / "c.ini", "/?"}, "'/?' is no option, nor the value of one"},
      {{"-P" + dir / "c.ini", "-T", "-Tx", "-H", "-Hfoo", "-F", "-F@", "-F#", "-F^"},
       "-T takes no value: '-Tx'"},
      {{"-P" + dir / "c.ini", "-F", "-F@"}, "-F needs a file argument"},
  };
  for (const auto& c : cases) {
    const auto run = RunSackkpr(dir.path(), c.args);
    EXPECT_EQ(run.status, 2) << c.refusal;
    EXPECT_EQ(run.err, "sackkpr: " + c.refusal + "\nTry 'sackkpr --help'.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(testing::Exists(dir / "c.ini"));
  // A -P that names no file is refused too; one that does runs, and answers with what it did
  // (the bare -A has no own address to stand for: 1).
  const auto missing = RunSackkpr(dir.path(), {"-P" + dir / "c.ini", "-M"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "sackkpr: the configuration file '" + dir / "c.ini" +
                             "' of -P does not exist\nTry 'sackkpr --help'.\n");
  EXPECT_FALSE(testing::Exists(dir / "c.ini"));
  testing::WriteFile(dir / "c.ini", "");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-P" + dir / "c.ini", "-Q", "-T", "-A2:5020/52", "-H", "-F@"},
        std::vector<std::string>{"-P" + dir / "c.ini", "-L", "-M", "-S", "-A"}}) {
    const auto run = RunSackkpr(dir.path(), args);
    EXPECT_EQ(run.status, args[1] == "-Q" ? 0 : 1) << args[1];
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace sackkpr
