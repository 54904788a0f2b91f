#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;
using testing::Exists;
using testing::IsDirectory;
using testing::ListDirectory;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::WriteFile;

// The days of the month, 1 to 31, on which the entry expires.
std::set<int> ExpiryDays(const std::string& entry) {
  std::set<int> days;
  for (int day = 1; day <= 31; ++day) {
    DeskFixture f("[SackHold keeper]\r\nFile Box=" + entry + "\r\n");
    f.host.day = day;
    f.desk->ExpireBoxes();
    if (f.registry.Count() == 0) days.insert(day);
  }
  return days;
}

std::set<int> Range(int from, int to) {
  std::set<int> days;
  for (int d = from; d <= to; ++d) days.insert(d);
  return days;
}

TEST(ExpireBoxesTest, TheExpiryTest) {
  std::set<int> ten_five = Range(6, 9);
  for (int d : Range(16, 31)) ten_five.insert(d);
  EXPECT_EQ(ExpiryDays("024SS01K.00 5 10"), ten_five);
  EXPECT_EQ(ExpiryDays("024SS01K.00 5 28"), Range(6, 27));
  EXPECT_EQ(ExpiryDays("024SS01K.00 31 1"), std::set<int>{});
  EXPECT_EQ(ExpiryDays("024SS01K.00 200 20"), std::set<int>{});
  // No number: lifetime 0; no day word: registered on day 0.
  std::set<int> all_but_20 = Range(1, 31);
  all_but_20.erase(20);
  EXPECT_EQ(ExpiryDays("024SS01K.00 x 20"), all_but_20);
  EXPECT_EQ(ExpiryDays("024SS01K.00 7"), Range(8, 31));
}

TEST(ExpireBoxesTest, EachEntryHasItsOwnDay) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=AAAAAAAA.00 5 28\r\nFile Box=BBBBBBBB.00 7 2\r\n");
  f.host.day = 3;
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Entries().size(), 2u);
  EXPECT_TRUE(f.Lines().empty());
}

TEST(ExpireBoxesTest, EmptiesAndRemovesExpiredBoxesInListOrder) {
  DeskFixture f(
      "[SackHold keeper]\r\nFile Box=AAAAAAAA.00 1 1\r\nFile Box=BBBBBBBB.00H 1 1\r\n"
      "File Box=CCCCCCCC.00 9 10\r\nFile Box=DDDDDDDD.00 1 1\r\n");
  for (const char* box : {"AAAAAAAA.00", "BBBBBBBB.00H", "CCCCCCCC.00"}) {
    MakeDirectory(f.dir / "boxes/" + box);
    WriteFile(f.dir / "boxes/" + box + "/file.pkt", "x");
    WriteFile(f.dir / "boxes/" + box + "/.hidden", "x");
    WriteFile(f.dir / "boxes/" + box + "/noext", "x");
  }
  std::string before;
  (void)f.host.CurrentDir(&before);
  f.host.day = 10;
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{
                           "\u25A0 Remove filebox 'AAAAAAAA.00'  - Ok.",
                           "\u25A0 Remove filebox 'BBBBBBBB.00H'  - Ok.",
                           "\u25A0 Remove filebox 'DDDDDDDD.00'  - remove from my memory."}));
  EXPECT_FALSE(Exists(f.dir / "boxes/AAAAAAAA.00"));
  EXPECT_FALSE(Exists(f.dir / "boxes/BBBBBBBB.00H"));
  EXPECT_TRUE(Exists(f.dir / "boxes/CCCCCCCC.00/file.pkt"));
  EXPECT_EQ(f.Entries(), std::vector<std::string>{"CCCCCCCC.00 9 10"});
  std::string after;
  (void)f.host.CurrentDir(&after);
  EXPECT_EQ(after, before);
  // A second -M finds nothing more to do.
  f.desk->ExpireBoxes();
  EXPECT_TRUE(f.Lines().empty());
  EXPECT_EQ(f.Finish().find("AAAAAAAA"), std::string::npos);
}

TEST(ExpireBoxesTest, ABoxThatCannotBeEmptiedStays) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=AAAAAAAA.00 1 1\r\nFile Box=BBBBBBBB.00 1 1\r\n");
  MakeDirectory(f.dir / "boxes/AAAAAAAA.00");
  WriteFile(f.dir / "boxes/AAAAAAAA.00/ro.pkt", "x");
  WriteFile(f.dir / "boxes/AAAAAAAA.00/rw.pkt", "x");
  testing::SetReadOnly(f.dir / "boxes/AAAAAAAA.00/ro.pkt", true);
  MakeDirectory(f.dir / "boxes/BBBBBBBB.00/sub");
  WriteFile(f.dir / "boxes/BBBBBBBB.00/sub/deep", "x");
  f.host.day = 10;
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{"\u25A0 Remove filebox 'AAAAAAAA.00'  Don't remove.",
                                      "\u25A0 Remove filebox 'BBBBBBBB.00'  Don't remove."}));
  EXPECT_TRUE(Exists(f.dir / "boxes/AAAAAAAA.00/ro.pkt"));
  EXPECT_FALSE(Exists(f.dir / "boxes/AAAAAAAA.00/rw.pkt"));
  EXPECT_TRUE(Exists(f.dir / "boxes/BBBBBBBB.00/sub/deep"));
  EXPECT_EQ(f.Entries().size(), 2u);
}

TEST(ExpireBoxesTest, EntriesThatNameNoBoxTouchNothing) {
  DeskFixture f(
      "[SackHold keeper]\r\nFile Box=.. 0 0\r\nFile Box=. 0 0\r\nFile Box=../victim 0 0\r\n"
      "File Box=sub/x 0 0\r\nFile Box=a\\b 0 0\r\nFile Box=/etc 0 0\r\nFile Box= 0 0\r\n");
  MakeDirectory(f.dir / "victim");
  WriteFile(f.dir / "victim/keep", "x");
  WriteFile(f.dir / "boxes/keep", "x");
  MakeDirectory(f.dir / "boxes/sub/x");
  f.desk->ExpireBoxes();
  const auto lines = f.Lines();
  // " 0 0" is a value whose first word is "0": a name like any other, and no such box exists.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "\u25A0 Remove filebox '0'  - remove from my memory.",
                       "\u25A0 Remove filebox '.'  Don't remove.",
                       "\u25A0 Remove filebox '..'  Don't remove.",
                       "\u25A0 Remove filebox '../victim'  Don't remove.",
                       "\u25A0 Remove filebox '/etc'  Don't remove.",
                       "\u25A0 Remove filebox 'a\\b'  Don't remove.",
                       "\u25A0 Remove filebox 'sub/x'  Don't remove.",
                   }));
  EXPECT_TRUE(Exists(f.dir / "victim/keep"));
  EXPECT_TRUE(Exists(f.dir / "boxes/keep"));
  EXPECT_TRUE(IsDirectory(f.dir / "boxes/sub/x"));
  EXPECT_EQ(f.Entries().size(), 6u);
}

// A box is a directory of its own: one that is a link, or a file, is never emptied.
TEST(ExpireBoxesTest, ALinkOrAFileIsNoBox) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=LINK 0 0\r\nFile Box=FILE 0 0\r\n");
  testing::MakeDirectory(f.dir / "target");
  WriteFile(f.dir / "target/a", "a");
  WriteFile(f.dir / "target/.h", "h");
  ASSERT_EQ(symlink((f.dir / "target").c_str(), (f.dir / "boxes/LINK").c_str()), 0);
  WriteFile(f.dir / "boxes/FILE", "f");
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"\u25A0 Remove filebox 'FILE'  Don't remove.",
                                                 "\u25A0 Remove filebox 'LINK'  Don't remove."}));
  EXPECT_EQ(ListDirectory(f.dir / "target"), (std::vector<std::string>{".h", "a"}));
  EXPECT_EQ(ReadFile(f.dir / "boxes/FILE"), "f");
  EXPECT_EQ(f.Entries().size(), 2u);
}

// What this run made, and may have filled, waits for the next run.
TEST(ExpireBoxesTest, ABoxOfThisRunIsSpared) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=024SS01K.00 0 0\r\n");
  ASSERT_TRUE(f.desk->MakeBox("2:5020/52", false));
  WriteFile(f.dir / "boxes/024SS01K.00/mail.pkt", "pkt");
  f.Lines();
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(),
            std::vector<std::string>{"\u25A0 Remove filebox '024SS01K.00'  Don't remove."});
  EXPECT_EQ(ReadFile(f.dir / "boxes/024SS01K.00/mail.pkt"), "pkt");
  EXPECT_EQ(f.Entries(), std::vector<std::string>{"024SS01K.00 0 0"});
}

TEST(ExpireBoxesTest, AMissingRootDoesNothing) {
  DeskFixture f("[Main]\r\nFileBoxes=/nonexistent\r\n[SackHold keeper]\r\nFile Box=A 0 0\r\n",
                false);
  f.desk->ExpireBoxes();
  EXPECT_TRUE(f.Lines().empty());
  EXPECT_EQ(f.Entries().size(), 1u);
}

}  // namespace
}  // namespace sackkpr
