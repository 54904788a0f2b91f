/*
 * Feeds lists of command-line words to ParseOptions and checks the CommandLine that comes back: a
 * run with its options, a call for help or the version, or a refusal with its message. Parsed
 * serves lines that must be accepted and hands on their options; the test of refusals looks at
 * `kind` itself. Usage and help go through a Console on a MemoryHost, whose `out` then holds the
 * printed text. Where many lines are tried, they stand in a table that one loop walks, so a new
 * case is a new row.
 */
#include "shell/parse_options.h"

#include <gtest/gtest.h>

#include "memory_host.h"
#include "platform/platform.h"

namespace sackkpr {
namespace {

using Kind = CommandLine::Kind;

// The options of a line that must be accepted. A refusal fails the test and shows the parser's
// message, but does not end it: the caller still gets the options as the parser left them.
RunOptions Parsed(const std::vector<std::string>& args) {
  const CommandLine line = ParseOptions(args);
  EXPECT_EQ(line.kind, Kind::kRun) << line.refusal;
  return line.options;
}

TEST(ParseOptionsTest, NoArgumentsAskForTheUsage) {
  // An empty list sets `usage`; a lone -M is work to do and leaves it unset.
  EXPECT_TRUE(Parsed({}).usage);
  EXPECT_FALSE(Parsed({"-M"}).usage);
  testing::MemoryHost host;
  Console console(host);
  ShowUsage(console);
  EXPECT_EQ(host.out,
            "\xE2\x96\xA0 Usage: >sackkpr [-AZone:Net/Node.Point] [-H] [-Ffile] [-M] [-Llistfile]\n"
            "\xE2\x96\xA0                 [-Ddays] [-PNEW.INI] [-T] [-S] [-q]\n"
            "\xE2\x96\xA0 Please read readme-file to more information\n");
}

// A value follows its letter, or is the next word when that is no option; letters in either
// case. Every -F is kept, in order; the last -A and -P decide.
TEST(ParseOptionsTest, ValuesFollowTheLetterOrAreTheNextWord) {
  const RunOptions o = Parsed({"-a1:2/3", "-A", "2:5020/52", "-F/x/*.PKT", "-f", "/srv/My Files/*",
                               "-P", "/etc/ftn/x.ini", "-H", "-d", "7", "-F", "^@list", "-pa.ini"});
  EXPECT_TRUE(o.address_given);
  EXPECT_EQ(o.target_address, "2:5020/52");
  EXPECT_TRUE(o.hold);
  EXPECT_EQ(o.file_arguments, (std::vector<std::string>{"/x/*.PKT", "/srv/My Files/*", "^@list"}));
  EXPECT_EQ(o.config_name, "a.ini");
  EXPECT_EQ(o.in_force.lifetime_days, 7);
  EXPECT_FALSE(o.quiet);
  // Nothing is cut: a value as long as a path can be.
  const std::string longest(kPathMax, 'x');
  // The limit counts the value without its letter, so the whole word may be two characters longer
  // than kPathMax. The bare -A is there because -F is refused without one; it does not swallow the
  // next word, which is an option.
  EXPECT_EQ(Parsed({"-A", "-F" + longest}).file_arguments, std::vector<std::string>{longest});
  EXPECT_EQ(Parsed({"-A" + longest}).target_address, longest);
}

// A bare -A, -L or -P before an option or at the end keeps its meaning: the own address,
// standard input, the default configuration.
TEST(ParseOptionsTest, BareOptionsBeforeAnOptionOrAtTheEnd) {
  // The first -L meets -T and the second meets -P, so both stay bare, with list mode off for the
  // first and on for the second. The final -P, bare at the end, takes back x.ini.
  const RunOptions o = Parsed({"-Px.ini", "-A", "-L", "-T", "-L", "-P"});
  // An empty address is a legal value of -A, so this flag has to tell that the option was given.
  EXPECT_TRUE(o.address_given);
  EXPECT_EQ(o.target_address, "");
  ASSERT_EQ(o.steps.size(), 2u);
  EXPECT_EQ(o.steps[0].list_name, "");
  EXPECT_FALSE(o.steps[0].in_force.list_mode);
  EXPECT_TRUE(o.steps[1].in_force.list_mode);
  EXPECT_EQ(o.config_name, "");
  // An empty word is no option and is refused when it stands alone, so acceptance here shows that
  // -A took it as its value.
  EXPECT_EQ(Parsed({"-A", ""}).target_address, "");
}

// -L, -M and -S act where they stand, with the -D and -T given before them.
TEST(ParseOptionsTest, StepsKeepTheirPlaceAndWhatIsInForce) {
  // Each step copies the settings at its place: a.lst gets the 7 of -D7, the show and b.lst get
  // the later 0 and list mode, and -M, standing first, gets neither.
  const RunOptions o =
      Parsed({"-M", "-D7", "-La.lst", "-T", "-D", "0", "-S", "-Lb.lst", "-D255", "-q"});
  // An ASSERT, because the loop below indexes four steps and must not run past a shorter list.
  ASSERT_EQ(o.steps.size(), 4u);
  const struct {
    Step::Kind kind;
    const char* list;
    uint8_t days;
    bool list_mode;
  } expected[] = {{Step::Kind::kExpire, "", 0, false},
                  {Step::Kind::kRunList, "a.lst", 7, false},
                  {Step::Kind::kShow, "", 0, true},
                  {Step::Kind::kRunList, "b.lst", 0, true}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(o.steps[i].kind, expected[i].kind) << i;
    EXPECT_EQ(o.steps[i].list_name, expected[i].list) << i;
    EXPECT_EQ(o.steps[i].in_force.lifetime_days, expected[i].days) << i;
    EXPECT_EQ(o.steps[i].in_force.list_mode, expected[i].list_mode) << i;
  }
  // -D255 follows the last step, so it shows in the final settings alone; 255 is also the highest
  // value taken.
  EXPECT_EQ(o.in_force.lifetime_days, 255);
  EXPECT_TRUE(o.in_force.list_mode);
  EXPECT_TRUE(o.quiet);
  EXPECT_TRUE(Parsed({"--quiet"}).quiet);
  EXPECT_TRUE(Parsed({"-Q"}).quiet);
  // Leading zeros do not make the number octal or too long.
  EXPECT_EQ(Parsed({"-D007"}).in_force.lifetime_days, 7);
}

TEST(ParseOptionsTest, JobsFromOneTo64OrTheDefault) {
  // Zero means that no number was given; it cannot be mistaken for a request, since --jobs=0 is
  // refused.
  EXPECT_EQ(Parsed({"-M"}).jobs, 0);
  EXPECT_EQ(Parsed({"--jobs=1", "-M"}).jobs, 1);
  EXPECT_EQ(Parsed({"-M", "--jobs=8"}).jobs, 8);
  EXPECT_EQ(Parsed({"--jobs=3", "--jobs=64", "-M"}).jobs, 64);  // the last one decides
}

TEST(ParseOptionsTest, WordsThatRefuseTheRun) {
  // One character over the limit, for the -F, -L, -A and -P rows; as a stray word it is quoted by
  // its first 60 characters and "...".
  const std::string too_long(kPathMax + 1, 'x');
  // The rows go from single words to words that do not go together. A value joined to its letter
  // is taken even with a dash, so -D-1 complains of '-1', whereas in -D -M the second word is an
  // option and the value counts as empty. Long options take a value only after '=', which makes
  // "--jobs 4" an unknown option. A letter is quoted in the case typed: -hold gives -h, -Txyz
  // gives -T.
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"/tank/whatever"}, "'/tank/whatever' is no option, nor the value of one"},
      {{"/A2:5020/52"}, "'/A2:5020/52' is no option, nor the value of one"},
      {{"-A2:5020/52", "x"}, "'x' is no option, nor the value of one"},
      {{"-"}, "'-' is no option, nor the value of one"},
      {{""}, "'' is no option, nor the value of one"},
      {{"-X"}, "unknown option '-X'"},
      {{"--halp"}, "unknown option '--halp'"},
      {{"--"}, "unknown option '--'"},
      {{"-hold"}, "-h takes no value: '-hold'"},
      {{"-Txyz"}, "-T takes no value: '-Txyz'"},
      {{"-Mx"}, "-M takes no value: '-Mx'"},
      {{"-quiet"}, "-q takes no value: '-quiet'"},
      {{"-D7days"}, "-D takes a number of days from 0 to 255, not '7days'"},
      {{"-D-1"}, "-D takes a number of days from 0 to 255, not '-1'"},
      {{"-D256"}, "-D takes a number of days from 0 to 255, not '256'"},
      {{"-D", "0x10"}, "-D takes a number of days from 0 to 255, not '0x10'"},
      {{"-D"}, "-D takes a number of days from 0 to 255, not ''"},
      {{"-D", "-M"}, "-D takes a number of days from 0 to 255, not ''"},
      {{"-F"}, "-F needs a file argument"},
      {{"-F", "-A2:5020/52"}, "-F needs a file argument"},
      {{"-F" + too_long}, "the value of -F has 4096 characters, more than a path can have (4095)"},
      {{"-L", too_long}, "the value of -L has 4096 characters, more than a path can have (4095)"},
      {{"-A" + too_long}, "the value of -A has 4096 characters, more than a path can have (4095)"},
      {{"-P" + too_long}, "the value of -P has 4096 characters, more than a path can have (4095)"},
      {{too_long}, "'" + std::string(60, 'x') + "...' is no option, nor the value of one"},
      {{"--help", "-X"}, "unknown option '-X'"},  // refused before anything is answered
      {{"-S", "--older-than=3"}, "--older-than takes a number with m, h or d (3d), not '3'"},
      {{"-S", "--older-than=3w"}, "--older-than takes a number with m, h or d (3d), not '3w'"},
      {{"-S", "--older-than=-3d"}, "--older-than takes a number with m, h or d (3d), not '-3d'"},
      {{"-S", "--older-than="}, "--older-than takes a number with m, h or d (3d), not ''"},
      {{"-S", "--older-than", "3d"}, "unknown option '--older-than'"},
      {{"--jobs=0"}, "--jobs takes a number of copies at once from 1 to 64, not '0'"},
      {{"--jobs=65"}, "--jobs takes a number of copies at once from 1 to 64, not '65'"},
      {{"--jobs=-1"}, "--jobs takes a number of copies at once from 1 to 64, not '-1'"},
      {{"--jobs=4x"}, "--jobs takes a number of copies at once from 1 to 64, not '4x'"},
      {{"--jobs="}, "--jobs takes a number of copies at once from 1 to 64, not ''"},
      {{"--jobs", "4"}, "unknown option '--jobs'"},
      {{"--json"}, "--json and --older-than go with -S"},
      {{"-M", "--older-than=3d"}, "--json and --older-than go with -S"},
      {{"-S", "-A2:5020/52", "-F/x"}, "-F sends into the box of -A, which -S only shows"},
      {{"-S", "--json", "-M"}, "-S --json goes with no -L or -M"},
      {{"-L", "jobs.lst", "-S", "--json"}, "-S --json goes with no -L or -M"},
      // Files, a hold box and list mode need to know whose box.
      {{"-F/srv/out/B.ZIP"}, "-F needs an -A to say whose box the files go into"},
      {{"-M", "-F/srv/out/B.ZIP", "-D7"}, "-F needs an -A to say whose box the files go into"},
      {{"-H"}, "-H needs an -A to say whose box is held"},
      {{"-T"}, "-T needs an -A or an -L list to send to"},
      {{"-T", "-M", "-S"}, "-T needs an -A or an -L list to send to"},
      {{"--flavour=urgent", "-A2:5020/52"},
       "--flavour takes normal, hold, crash, direct or immediate, not 'urgent'"},
      {{"--flavour=", "-A2:5020/52"},
       "--flavour takes normal, hold, crash, direct or immediate, not ''"},
      {{"--flavour=crash"}, "--flavour needs an -A to say whose files go so"},
      {{"--poll"}, "--poll needs an -A to say which node to call"},
      {{"--poll", "-A2:5020/52", "-F/x"}, "--poll sends no files: no -F with it"},
      {{"--poll", "-A2:5020/52", "-H"}, "--poll calls, which hold never does"},
      {{"--poll", "-A2:5020/52", "--flavour=Hold"}, "--poll calls, which hold never does"},
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseOptions(c.args);
    // EXPECT lets the remaining rows run after a failure; the expected message tells which row it
    // was.
    EXPECT_EQ(line.kind, Kind::kRefused) << c.refusal;
    EXPECT_EQ(line.refusal, "sackkpr: " + c.refusal);
  }
}

TEST(ParseOptionsTest, WhatTheShowIsAskedFor) {
  const struct {
    std::vector<std::string> args;
    bool json;
    // In seconds: 90m is 5400, 12h is 43200 and 3d is 259200. -1 means that no age was asked for,
    // as 0 is a valid age.
    int64_t older_than;
    bool only_shows;
  } cases[] = {
      {{"-S"}, false, -1, true},
      {{"-s", "--json", "-A2:5020/52"}, true, -1, true},
      {{"--older-than=90m", "-S"}, false, 90 * 60, true},
      {{"-S", "--older-than=12h"}, false, 12 * 3600, true},
      {{"-q", "-S", "--older-than=3d"}, false, 3 * 86400, true},
      {{"-S", "--older-than=0m"}, false, 0, true},
      {{"-M", "-S"}, false, -1, false},
  };
  for (const auto& c : cases) {
    const RunOptions o = Parsed(c.args);
    EXPECT_EQ(o.show.json, c.json) << c.args[0];
    EXPECT_EQ(o.show.older_than, c.older_than) << c.args[0];
    EXPECT_TRUE(o.Shows());
    EXPECT_EQ(o.OnlyShows(), c.only_shows) << c.args[0];
  }
  EXPECT_FALSE(Parsed({"-A2:5020/52", "-F/x"}).OnlyShows());
}

TEST(ParseOptionsTest, FlavoursByWordOrInitialInAnyCase) {
  // `hold` and `flavour` must agree however hold was asked for: -H sets both, and so does
  // --flavour=hold. A later --flavour=n undoes both again.
  const struct {
    std::vector<std::string> args;
    Flavour flavour;
    bool hold;
  } cases[] = {
      {{"-A2:5020/52"}, Flavour::kNormal, false},
      {{"-A2:5020/52", "-H"}, Flavour::kHold, true},
      {{"-A2:5020/52", "--flavour=hold"}, Flavour::kHold, true},
      {{"-A2:5020/52", "--flavour=CRASH"}, Flavour::kCrash, false},
      {{"-A2:5020/52", "--flavour=d"}, Flavour::kDirect, false},
      {{"-A2:5020/52", "--flavour=Immediate"}, Flavour::kImmediate, false},
      {{"-A2:5020/52", "-H", "--flavour=n"}, Flavour::kNormal, false},  // the last one says
  };
  for (const auto& c : cases) {
    const CommandLine line = ParseOptions(c.args);
    ASSERT_EQ(line.kind, Kind::kRun) << line.refusal;
    EXPECT_EQ(line.options.flavour, c.flavour) << c.args.back();
    EXPECT_EQ(line.options.hold, c.hold) << c.args.back();
  }
  EXPECT_TRUE(ParseOptions({"-A2:5020/52", "--poll"}).options.poll);
  EXPECT_TRUE(ParseOptions({"--settings"}).options.settings);
}

// The earlier of the two words decides the kind, even after other options. The rest of the line is
// still checked: the table of refusals has --help followed by -X.
TEST(ParseOptionsTest, HelpAndVersionTheFirstOfThem) {
  EXPECT_EQ(ParseOptions({"-A2:5020/52", "--help", "--version"}).kind, Kind::kHelp);
  EXPECT_EQ(ParseOptions({"--version", "--help"}).kind, Kind::kVersion);
  EXPECT_EQ(ParseOptions({"-M"}).kind, Kind::kRun);
}

// --help names every option and prefix, one line each, and where the manual is.
TEST(ParseOptionsTest, HelpTellsEveryOption) {
  testing::MemoryHost host;
  Console console(host);
  ShowHelp(console);
  for (const char* entry :
       {"  -A ADDRESS ", "  -H ", "  -F FILES ", "  -T ", "  -L LIST ", "  -D DAYS ", "  -M ",
        "  -P FILE ", "  -S ", "  --json ", "  --older-than=AGE ", "  -q, --quiet ", "  ^FILES ",
        "  #FILES ", "  @LIST ", "  --help ", "  --version "}) {
    // The newline in front makes the entry start its line, and the blank that ends each entry
    // keeps a short option from matching the start of a longer one.
    EXPECT_NE(host.out.find(std::string("\n") + entry), std::string::npos) << entry;
  }
  EXPECT_NE(host.out.find("man sackkpr"), std::string::npos);
  size_t widest = 0;
  for (size_t start = 0, end; (end = host.out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    // `end` is the place of the newline, which is not counted: "ab\n" has width 2. Widths are in
    // bytes.
    widest = std::max(widest, end - start);
  }
  EXPECT_LE(widest, 80u);
}

}  // namespace
}  // namespace sackkpr
