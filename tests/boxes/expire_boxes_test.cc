#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"
#include "io/log.h"
#include "text/text.h"

namespace sackkpr {
namespace {

using DeskFixture = testing::RealDeskFixture;
using testing::Exists;
using testing::IsDirectory;
using testing::ListDirectory;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::WriteFile;

using std::chrono::year;
using Date = std::chrono::year_month_day;

// Whether a -M on the day `today` removes the entry, and the entry afterwards, if it stays.
struct Night {
  bool removed;
  std::vector<std::string> entries;
  bool changed;
};
Night ExpireOn(const std::string& entry, Date today) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=" + entry + "\r\n", true, today);
  f.desk->ExpireBoxes();
  return {f.registry.Count() == 0, f.Entries(), f.registry.changed()};
}

// A box lives through the day of registration plus its lifetime and goes the day after it.
TEST(ExpireBoxesTest, TheExpiryRuleOverDates) {
  struct Case {
    const char* entry;
    Date last_kept;
  } cases[] = {
      {"024SS01K.00 7 24 2026-12-24", year{2026} / 12 / 31},  // across the year's end
      {"A 1 31 2027-01-31", year{2027} / 2 / 1},              // a month's end
      {"A 1 28 2027-02-28", year{2027} / 3 / 1},              // February of a common year
      {"A 1 28 2028-02-28", year{2028} / 2 / 29},             // and of a leap year
      {"A 30 30 2028-01-30", year{2028} / 2 / 29},
      {"A 31 1 2026-12-01", year{2027} / 1 / 1},
      {"A 40 15 2026-12-15", year{2027} / 1 / 24},
      {"A 255 25 2026-12-25", year{2027} / 9 / 6},
      {"A 0 10 2026-12-10", year{2026} / 12 / 10},  // a lifetime word that is no number
      {"A x 10 2026-12-10", year{2026} / 12 / 10},
      {"A\t7\t24\t2026-12-24", year{2026} / 12 / 31},  // words apart by tabs, by hand
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    const std::chrono::sys_days last{c.last_kept};
    EXPECT_FALSE(ExpireOn(c.entry, Date{last - std::chrono::days{1}}).removed);
    EXPECT_FALSE(ExpireOn(c.entry, c.last_kept).removed);
    EXPECT_TRUE(ExpireOn(c.entry, Date{last + std::chrono::days{1}}).removed);
    EXPECT_TRUE(ExpireOn(c.entry, Date{last + std::chrono::days{400}}).removed);
  }
}

// A clock that stands before the registration neither expires the box nor moves its date.
TEST(ExpireBoxesTest, AClockBeforeTheRegistrationChangesNothing) {
  for (const Date today : {year{2026} / 12 / 23, year{2026} / 1 / 1, year{2025} / 12 / 31}) {
    const Night night = ExpireOn("024SS01K.00 7 24 2026-12-24", today);
    EXPECT_FALSE(night.removed);
    EXPECT_EQ(night.entries, std::vector<std::string>{"024SS01K.00 7 24 2026-12-24"});
    EXPECT_FALSE(night.changed);
  }
}

// An entry without a date is dated from its day of the month when it is read, and then counts in
// days like any other; a three-word reader sees the same first three words.
TEST(ExpireBoxesTest, OlderEntriesAreGivenTheLatestDateOfTheirDay) {
  struct Case {
    const char* entry;
    Date read_on;
    const char* dated;
  } cases[] = {
      {"024SS01K.00 7 24", year{2026} / 12 / 25, "024SS01K.00 7 24 2026-12-24"},
      {"024SS01K.00 7 24", year{2026} / 12 / 24, "024SS01K.00 7 24 2026-12-24"},
      {"024SS01K.00 7 26", year{2026} / 12 / 25, "024SS01K.00 7 26 2026-11-26"},
      {"024SS01K.00 7 28", year{2027} / 1 / 3, "024SS01K.00 7 28 2026-12-28"},
      {"024SS01K.00 7 31", year{2027} / 3 / 15, "024SS01K.00 7 31 2027-02-28"},
      {"024SS01K.00 7 30", year{2028} / 3 / 1, "024SS01K.00 7 30 2028-02-29"},
      {"024SS01K.00 7 31", year{2027} / 4 / 30, "024SS01K.00 7 31 2027-04-30"},
      {"024SS01K.00 7 0", year{2026} / 12 / 25, "024SS01K.00 7 0 2026-12-25"},
      {"024SS01K.00 7 x", year{2026} / 12 / 25, "024SS01K.00 7 x 2026-12-25"},
      {"024SS01K.00 7", year{2026} / 12 / 25, "024SS01K.00 7 0 2026-12-25"},
      {"024SS01K.00", year{2026} / 12 / 25, "024SS01K.00 0 0 2026-12-25"},
      {"024SS01K.00  7   24", year{2026} / 12 / 25, "024SS01K.00 7 24 2026-12-24"},
      // A fourth word that is no date is kept behind the date.
      {"024SS01K.00 7 15 2026-02-30", year{2026} / 12 / 25,
       "024SS01K.00 7 15 2026-12-15 2026-02-30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    DeskFixture f("[SackHold keeper]\r\nFile Box=" + std::string(c.entry) + "\r\n", true,
                  c.read_on);
    EXPECT_TRUE(f.registry.changed());
    ASSERT_EQ(f.Entries(), std::vector<std::string>{c.dated});
    for (int16_t word = 1; word <= 3; ++word) {
      EXPECT_EQ(StrToInt(ExtractWord(c.dated, ' ', word)),
                StrToInt(ExtractWord(c.entry, ' ', word)));
      EXPECT_EQ(ExtractWord(c.dated, ' ', 1), ExtractWord(c.entry, ' ', 1));
    }
  }
}

// An old file: read once, dated, written back with the dates; the next run changes nothing.
TEST(ExpireBoxesTest, AnOldFileIsWrittenBackWithDates) {
  const std::string old_entries =
      "File Box=024SS01K.00 7 24\r\nFile Box=024SS01K.00H 40 15\r\nFile Box=2.5020.77.0 1 30\r\n";
  DeskFixture f("[SackHold keeper]\r\n" + old_entries + "[Other]\r\nKey=1\r\n", true,
                year{2026} / 12 / 25);
  const std::string text = f.Finish();
  EXPECT_EQ(text, "[Main]\r\nFileBoxes=" + f.dir / "boxes" +
                      "\r\n[SackHold keeper]\r\nFile Box=024SS01K.00 7 24 2026-12-24\r\n"
                      "File Box=024SS01K.00H 40 15 2026-12-15\r\nFile Box=2.5020.77.0 1 30 "
                      "2026-11-30\r\n[Other]\r\nKey=1\r\n");
  // A reader of three words finds every entry as before.
  std::vector<std::string> values;
  for (size_t at = 0; (at = text.find("File Box=", at)) != std::string::npos; at += 9) {
    values.push_back(text.substr(at + 9, text.find('\r', at) - at - 9));
  }
  const std::vector<std::string> before = {"024SS01K.00 7 24", "024SS01K.00H 40 15",
                                           "2.5020.77.0 1 30"};
  ASSERT_EQ(values.size(), before.size());
  for (size_t i = 0; i < values.size(); ++i) {
    for (int16_t word = 1; word <= 3; ++word) {
      EXPECT_EQ(ExtractWord(values[i], ' ', word), ExtractWord(before[i], ' ', word));
    }
  }
}

// Each entry is judged by its own date, whatever comes before it in the list.
TEST(ExpireBoxesTest, EachEntryHasItsOwnDate) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=AAAAAAAA.00 5 28\r\nFile Box=BBBBBBBB.00 7 2\r\n",
                true, year{2027} / 1 / 3);
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), std::vector<std::string>{
                           "\u25A0 Remove filebox 'AAAAAAAA.00'  - remove from my memory."});
  EXPECT_EQ(f.Entries(), std::vector<std::string>{"BBBBBBBB.00 7 2 2027-01-02"});
}

// The nightly -M of a whole half year and more, on one configuration: each box goes on the day
// after its lifetime counted from its date, and never else.
TEST(ExpireBoxesTest, NightlyRunsRemoveEachBoxOnItsDay) {
  testing::TempDir dir;
  MakeDirectory(dir / "boxes");
  const std::string config_path = dir / "t.ini";
  WriteFile(config_path, "[Main]\r\nFileBoxes=" + dir / "boxes" +
                             "\r\n[SackHold keeper]\r\nFile Box=AAAAAAAA.00 40 15\r\n"
                             "File Box=BBBBBBBB.00 1 30\r\nFile Box=DDDDDDDD.00 30 1\r\n");
  std::map<std::string, Date> gone;
  for (std::chrono::sys_days day{year{2026} / 12 / 25}; day <= year{2027} / 9 / 30;
       day += std::chrono::days{1}) {
    testing::TestHost host;
    host.today = Date{day};
    Console console(host);
    Reporter reporter(console);
    IniFile config(host);
    config.Init(config_path);
    Registry registry;
    auto desk = std::make_unique<BoxDesk>(host, reporter, config, registry);
    ASSERT_TRUE(registry.Load(config, host.today));
    desk->ExpireBoxes();
    if (host.today == year{2026} / 12 / 25) {
      ASSERT_TRUE(desk->RegisterBox("CCCCCCCC.00", 255));
    }
    for (const char* name : {"AAAAAAAA.00", "BBBBBBBB.00", "CCCCCCCC.00", "DDDDDDDD.00"}) {
      if (!registry.Find(name) && gone.count(name) == 0) gone[name] = host.today;
    }
    desk.reset();
    ASSERT_EQ(registry.Save(config), kOk);
  }
  EXPECT_EQ(gone, (std::map<std::string, Date>{{"AAAAAAAA.00", year{2027} / 1 / 25},
                                               {"BBBBBBBB.00", year{2026} / 12 / 25},
                                               {"CCCCCCCC.00", year{2027} / 9 / 7},
                                               {"DDDDDDDD.00", year{2027} / 1 / 1}}));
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
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{
                           "\u25A0 Remove filebox 'AAAAAAAA.00'  - Ok.",
                           "\u25A0 Discarded for 330:10570/10570.0: 3 files, 3 bytes",
                           "\u25A0 Remove filebox 'BBBBBBBB.00H'  - Ok.",
                           "\u25A0 Discarded for 363:11627/11627.0: 3 files, 3 bytes",
                           "\u25A0 Remove filebox 'DDDDDDDD.00'  - remove from my memory."}));
  EXPECT_FALSE(Exists(f.dir / "boxes/AAAAAAAA.00"));
  EXPECT_FALSE(Exists(f.dir / "boxes/BBBBBBBB.00H"));
  EXPECT_TRUE(Exists(f.dir / "boxes/CCCCCCCC.00/file.pkt"));
  EXPECT_EQ(f.Entries(), std::vector<std::string>{"CCCCCCCC.00 9 10 2026-12-10"});
  std::string after;
  (void)f.host.CurrentDir(&after);
  EXPECT_EQ(after, before);
  // A second -M finds nothing more to do.
  f.desk->ExpireBoxes();
  EXPECT_TRUE(f.Lines().empty());
  EXPECT_EQ(f.Finish().find("AAAAAAAA"), std::string::npos);
}

// A box that still held files says for whom, how many and how big; the log names each file. An
// empty box keeps its single line.
TEST(ExpireBoxesTest, WhatAnExpiredBoxHeldIsSaid) {
  DeskFixture f(
      "[SackHold keeper]\r\nFile Box=024SS0V7.02H 7 1 2026-12-01\r\n"
      "File Box=024SS0V7.03 7 1 2026-12-01\r\n");
  const std::string box = f.dir / "boxes/024SS0V7.02H";
  MakeDirectory(box);
  MakeDirectory(f.dir / "boxes/024SS0V7.03");
  WriteFile(box + "/NODELIST.358", std::string(50000, 'n'));
  WriteFile(box + "/.hidden", "12");
  Log log(f.host);
  ASSERT_EQ(log.Open(f.dir / "sackkpr.log"), kOk);
  f.reporter.AttachLog(&log, f.dir / "sackkpr.log");
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{"\u25A0 Remove filebox '024SS0V7.02H'  - Ok.",
                                      "\u25A0 Discarded for 2:5020/999.2: 2 files, 50002 bytes",
                                      "\u25A0 Remove filebox '024SS0V7.03'  - Ok."}));
  std::vector<std::string> logged;
  std::istringstream in(ReadFile(f.dir / "sackkpr.log"));
  // "- 15 Dec 12:00:00 [4711] text": the mark and the text.
  for (std::string line; std::getline(in, line);) {
    logged.push_back(line.substr(0, 1) + line.substr(line.find(']') + 1));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"+ Remove filebox '024SS0V7.02H'  - Ok.",
                                              "- Discarded for 2:5020/999.2: 2 files, 50002 bytes",
                                              "- Discarded '" + box + "/.hidden', 2 bytes",
                                              "- Discarded '" + box + "/NODELIST.358', 50000 bytes",
                                              "+ Remove filebox '024SS0V7.03'  - Ok."}));
}

// A name written twice by hand lives as long as its longest entry; the other goes on its own.
TEST(ExpireBoxesTest, ANameOfTwoEntriesLivesAsLongAsTheLongerOne) {
  for (const bool longer_first : {true, false}) {
    const std::string longer = "File Box=024SS0V7.01 30 10 2026-12-10\r\n";
    const std::string expired = "File Box=024SS0V7.01 1 1 2026-12-01\r\n";
    DeskFixture f("[SackHold keeper]\r\n" + (longer_first ? longer + expired : expired + longer));
    const std::string box = f.dir / "boxes/024SS0V7.01";
    MakeDirectory(box);
    WriteFile(box + "/A.PKT", "data");
    f.desk->ExpireBoxes();
    EXPECT_TRUE(f.Lines().empty());
    EXPECT_EQ(ReadFile(box + "/A.PKT"), "data");
    EXPECT_EQ(f.Entries(), std::vector<std::string>{"024SS0V7.01 30 10 2026-12-10"});
  }
}

TEST(ExpireBoxesTest, ABoxThatCannotBeEmptiedStays) {
  DeskFixture f("[SackHold keeper]\r\nFile Box=AAAAAAAA.00 1 1\r\nFile Box=BBBBBBBB.00 1 1\r\n");
  MakeDirectory(f.dir / "boxes/AAAAAAAA.00");
  WriteFile(f.dir / "boxes/AAAAAAAA.00/ro.pkt", "x");
  WriteFile(f.dir / "boxes/AAAAAAAA.00/rw.pkt", "x");
  testing::SetReadOnly(f.dir / "boxes/AAAAAAAA.00/ro.pkt", true);
  MakeDirectory(f.dir / "boxes/BBBBBBBB.00/sub");
  WriteFile(f.dir / "boxes/BBBBBBBB.00/sub/deep", "x");
  f.desk->ExpireBoxes();
  // What went is said even when the box stays.
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{
                "\u25A0 Remove filebox 'AAAAAAAA.00'  Don't remove: Directory not empty.",
                "\u25A0 Discarded for 330:10570/10570.0: 1 file, 1 byte",
                "\u25A0 Remove filebox 'BBBBBBBB.00'  Don't remove: Directory not empty."}));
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
  f.host.today = year{2026} / 12 / 16;  // the day after the registration
  f.desk->ExpireBoxes();
  const auto lines = f.Lines();
  // " 0 0" is a value whose first word is "0": a name like any other, and no such box exists.
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "\u25A0 Remove filebox '.'  Don't remove: the name stands for no box below the box root.",
          "\u25A0 Remove filebox '..'  Don't remove: the name stands for no box below the box "
          "root.",
          "\u25A0 Remove filebox '../victim'  Don't remove: the name stands for no box below the "
          "box root.",
          "\u25A0 Remove filebox '/etc'  Don't remove: the name stands for no box below the box "
          "root.",
          "\u25A0 Remove filebox '0'  - remove from my memory.",
          "\u25A0 Remove filebox 'a\\b'  Don't remove: the name stands for no box below the box "
          "root.",
          "\u25A0 Remove filebox 'sub/x'  Don't remove: the name stands for no box below the box "
          "root.",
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
  f.host.today = year{2026} / 12 / 16;  // the day after the registration
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{
                           "\u25A0 Remove filebox 'FILE'  Don't remove: Not a directory.",
                           "\u25A0 Remove filebox 'LINK'  Don't remove: Not a directory."}));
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
  f.host.today = year{2026} / 12 / 16;  // the day after the registration
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), std::vector<std::string>{
                           "\u25A0 Remove filebox '024SS01K.00'  Don't remove: this run made "
                           "it and may have filled it; the next -M takes it."});
  EXPECT_EQ(ReadFile(f.dir / "boxes/024SS01K.00/mail.pkt"), "pkt");
  EXPECT_EQ(f.Entries(), std::vector<std::string>{"024SS01K.00 0 0 2026-12-15"});
}

// A box root that cannot be reached is said, and the entries stay.
TEST(ExpireBoxesTest, AMissingRootIsSaid) {
  DeskFixture f("[Main]\r\nFileBoxes=/nonexistent\r\n[SackHold keeper]\r\nFile Box=A 0 0\r\n",
                false);
  f.host.today = year{2026} / 12 / 16;  // the day after the registration
  f.desk->ExpireBoxes();
  EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 Can't read the box root '/nonexistent/': "
                                                "No such file or directory"});
  EXPECT_EQ(f.Entries().size(), 1u);
  EXPECT_TRUE(f.reporter.failed());
}

}  // namespace
}  // namespace sackkpr
