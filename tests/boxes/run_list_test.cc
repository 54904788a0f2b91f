#include <gtest/gtest.h>

#include <algorithm>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;

struct ListFixture : DeskFixture {
  ListFixture() : DeskFixture("[Main]\r\nAddress=2:5020/52\r\n") {
    MakeDir(dir / "out");
    Put(dir / "out/X.ZIP", "zip");
    Put(dir / "out/Y.PKT", "pkt");
  }
  std::vector<std::string> Run(const std::string& list) {
    Put(dir / "jobs.lst", list);
    desk->RunList(dir / "jobs.lst", options);
    return Lines();
  }
  InForce options;
  std::string Make(const std::string& box) { return "\u25A0 Make filebox '" + box + "' - Ok."; }
  std::string Copying(const std::string& name, const std::string& box) {
    return "\u25A0 Copying '" + dir / "out/" + name + "' to '" + dir / "boxes/" + box + "/' - Ok.";
  }
};

TEST(RunListTest, HoldWordsAndAddresses) {
  ListFixture f;
  const std::string x = f.dir / "out/X.ZIP";
  EXPECT_EQ(
      f.Run("H 2:5020/52 " + x + "\r\nh 2:5020/53\r\nHold 2:5020/54\r\n2:5020/55 " + x + "\r\n"),
      (std::vector<std::string>{f.Make("024SS01K.00H"), f.Copying("X.ZIP", "024SS01K.00H"),
                                f.Make("024SS01L.00H"), f.Make("024SS01M.00H"),
                                f.Make("024SS01N.00"), f.Copying("X.ZIP", "024SS01N.00")}));
}

// Into an outbound, a first word that names a flavour (or is its initial) chooses the flow file.
TEST(RunListTest, FlavourWordsChooseTheFlowFile) {
  const testing::MemoryDir top("/top");
  DeskFixture f([&](DeskFixture& f) { f.MakeDir(top / "outb"); },
                "Outbound=" + top / "outb" + "\r\nAddress=2:5020/52\r\n");
  f.Put(top / "X.ZIP", "zip");
  const std::string x = top / "X.ZIP";
  f.Put(f.dir / "jobs.lst", "crash 2:5020/1 " + x + "\r\nC 2:5020/2 " + x + "\r\nd 2:5020/3 " + x +
                                "\r\nIMMEDIATE 2:5020/4 " + x + "\r\nh 2:5020/5 " + x +
                                "\r\nNormal 2:5020/6 " + x + "\r\n2:5020/7 " + x + "\r\n");
  InForce in_force;
  in_force.list_mode = true;
  f.desk->RunList(f.dir / "jobs.lst", in_force);
  for (const char* flow : {"139c0001.clo", "139c0002.clo", "139c0003.dlo", "139c0004.ilo",
                           "139c0005.hlo", "139c0006.flo", "139c0007.flo"}) {
    EXPECT_EQ(f.Get(top / "outb/" + flow), x + "\r\n") << flow;
  }
  EXPECT_FALSE(f.reporter.failed());
}

// A box of a short name says no crash: such a line is said, and the list goes on.
TEST(RunListTest, AFlavourNoBoxNameSaysSkipsTheLine) {
  ListFixture f;
  const std::string x = f.dir / "out/X.ZIP";
  EXPECT_EQ(
      f.Run("crash 2:5020/1 " + x + "\r\n2:5020/2 " + x + "\r\n"),
      (std::vector<std::string>{"\u25A0 No filebox for '2:5020/1.0' crash: box names of TMail "
                                "or Long say only normal and hold; set BoxNames=Brake, or "
                                "send with -T into an Outbound",
                                f.Make("024SS002.00"), f.Copying("X.ZIP", "024SS002.00")}));
  EXPECT_TRUE(f.reporter.failed());
}

TEST(RunListTest, LinesWithoutAnAddressAreSkipped) {
  ListFixture f;
  // A tab separates words as a blank does, so a line of tabs holds no address.
  EXPECT_TRUE(f.Run("\r\n   \r\nH\r\nhold   \r\n\t\r\n\t \t\r\nH\t\r\n").empty());
}

TEST(RunListTest, WordsAreFileArgumentsInTurn) {
  ListFixture f;
  const std::string out = f.dir / "out/";
  const auto lines = f.Run("  77   ^" + out + "X.ZIP    #" + out + "Y.PKT   \r\n");
  EXPECT_EQ(lines,
            (std::vector<std::string>{f.Make("024SS02D.00"), f.Copying("X.ZIP", "024SS02D.00"),
                                      f.Copying("Y.PKT", "024SS02D.00")}));
  EXPECT_FALSE(f.Has(out + "X.ZIP"));
  EXPECT_EQ(f.Get(out + "Y.PKT"), "");
}

// Nothing of a line is cut: an address that is none, or a word longer than any path, skips
// the line with its number, and the list goes on. A Ctrl-Z ends the list.
TEST(RunListTest, ALineThatIsRefusedIsSaidWithItsNumber) {
  ListFixture f;
  f.options.lifetime_days = 3;
  const std::string list = f.dir / "jobs.lst";
  EXPECT_EQ(f.Run("2:5020/52.1000000000000009\r\n"
                  "H foo " +
                  f.dir / "out/X.ZIP" +
                  "\r\n"
                  "\r\n2:5020/53 " +
                  std::string(kPathMax + 1, 'x') +
                  "\n"
                  "2:5020/52 " +
                  std::string(kPathMax, 'x') +
                  "\r"
                  "2:5020/52\r\n\x1a"
                  "2:5020/77\r\n"),
            (std::vector<std::string>{
                "\u25A0 Line 1 of '" + list +
                    "' skipped: '2:5020/52.1000000000000009' is no "
                    "address",
                "\u25A0 Line 2 of '" + list + "' skipped: 'foo' is no address",
                "\u25A0 Line 4 of '" + list +
                    "' skipped: a word of 4096 characters, longer than "
                    "a path can be (4095)",
                f.Make("024SS01K.00"),
                "\u25A0 Can't send '" + std::string(kPathMax, 'x') + "': File name too long",
                f.Make("024SS01K.00")}));
  EXPECT_EQ(f.Entries(), std::vector<std::string>{"024SS01K.00 3 15 2026-12-15"});
  EXPECT_TRUE(f.reporter.failed());
}

// Only a first word begins a comment: a later ';x' is a file argument, and a file of that name
// asked for and not there is said.
TEST(RunListTest, CommentsBeginWithAHashOrASemicolon) {
  ListFixture f;
  EXPECT_EQ(f.Run("# nightly jobs\r\n  ; 2:5020/77\r\n\t#2:5020/78\r\n2:5020/79 ;x\r\n"),
            (std::vector<std::string>{f.Make("024SS02F.00"),
                                      "\u25A0 Can't send ';x': No such file or directory"}));
  EXPECT_TRUE(f.reporter.failed());
}

TEST(RunListTest, AFailedBoxSkipsItsFiles) {
  DeskFixture f("[Main]\r\nFileBoxes=/nonexistent\r\n", false);
  f.Put(f.dir / "src", "x");
  f.Put(f.dir / "jobs.lst", "1:2/3 ^" + f.dir / "src" + "\r\n");
  f.desk->RunList(f.dir / "jobs.lst", {});
  EXPECT_EQ(f.Lines(),
            std::vector<std::string>{
                "\u25A0 Make filebox '01002003.00' -Don't make: No such file or directory."});
  EXPECT_TRUE(f.Has(f.dir / "src"));
  f.desk->RunList(f.dir / "missing.lst", {});
  EXPECT_EQ(f.Lines(),
            std::vector<std::string>{"\u25A0 Can't read the list '" + f.dir / "missing.lst" +
                                     "': No such file or directory"});
  f.desk->RunList(f.dir.path(), {});
  EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 Can't read the list '" + f.dir.path() +
                                                "': Is a directory"});
}

TEST(RunListTest, AReadFailureEndsTheListAndActsOnNoPartialLine) {
  const testing::MemoryDir dir;
  testing::MemoryHost host;
  Console console(host);
  IniFile config(host);
  host.PutFile(dir / "t.ini", "[Main]\r\nFileBoxes=" + dir.path() + "\r\n");
  config.Init(dir / "t.ini");
  Registry registry;
  Reporter reporter(console);
  BoxDesk desk(host, reporter, config, registry);
  // The first block ends inside the second line: "1:2/3\r\n" then part of "1:2/44...".
  host.PutFile(dir / "jobs.lst", "1:2/3\r\n1:2/4444444444444444444444444444444444\r\n1:2/5\r\n");
  // Reads of 40 bytes, and the second one fails.
  host.read_block = 40;
  host.reads_before_fault = 1;
  desk.RunList(dir / "jobs.lst", {});
  EXPECT_EQ(host.out,
            "\xE2\x96\xA0 Make filebox '01002003.00' - Ok.\n\xE2\x96\xA0 Can't read line 2 of '" +
                dir / "jobs.lst" + "': Input/output error - the rest is skipped.\n");
  EXPECT_TRUE(reporter.failed());
}

// Wherever a read fails, the line it stops at is said, and only the lines before it are done;
// blank lines and every kind of line end count.
TEST(RunListTest, AReadFailureSaysTheLineItStoppedAt) {
  // Lines: "" (CR LF), "" (LF), "1:2/3" (CR), "" (CR LF), "1:2/4" (LF), "" (CR), "1:2/5" (CR LF).
  const std::string list = "\r\n\n1:2/3\r\r\n1:2/4\n\r1:2/5\r\n";
  // How many bytes must have been read for each line end to count: a CR only once the byte
  // after it was, which may be its LF.
  const std::vector<size_t> ended_after = {2, 3, 10, 11, 17, 19};
  for (size_t read = 0; read < list.size(); ++read) {
    SCOPED_TRACE("a read fails after " + std::to_string(read) + " bytes");
    ListFixture f;
    f.Put(f.dir / "jobs.lst", list);
    f.host.read_block = 1;
    f.host.reads_before_fault = static_cast<int>(read);
    f.desk->RunList(f.dir / "jobs.lst", f.options);
    const size_t line = 1 + std::count_if(ended_after.begin(), ended_after.end(),
                                          [&](size_t n) { return n <= read; });
    std::vector<std::string> expected;
    if (line > 3) expected.push_back(f.Make("01002003.00"));
    if (line > 5) expected.push_back(f.Make("01002004.00"));
    expected.push_back("\u25A0 Can't read line " + std::to_string(line) + " of '" +
                       f.dir / "jobs.lst" + "': Input/output error - the rest is skipped.");
    EXPECT_EQ(f.Lines(), expected);
  }
}

}  // namespace
}  // namespace sackkpr
