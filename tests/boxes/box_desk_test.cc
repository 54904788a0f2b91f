/*
 * The tests give a desk a configuration text through DeskFixture and look at what it loaded or at
 * what Finish leaves in the file. The load tests read the settings: box root, copy buffer size and
 * own addresses. The write-back tests compare the whole file, so they also fix the place of the
 * entries and the lines that must stay untouched. In between, a test may change the registry or
 * replace the file on disk, and the result has to respect both.
 */
#include "boxes/box_desk.h"

#include <gtest/gtest.h>

#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;

TEST(BoxDeskLoad, BoxRootGetsOneSeparator) {
  struct Case {
    std::string value, root;
  } cases[] = {
      // A backslash that a user wrote is a separator.
      {"C:\\BOXES", "C:/BOXES/"},
      {"C:\\BOXES\\", "C:/BOXES/"},
      {"/var/boxes", "/var/boxes/"},
      {"/var/boxes/", "/var/boxes/"},
      {"", ""},
      // The line is read whole.
      {std::string(300, 'b'), std::string(300, 'b') + "/"},
  };
  for (const Case& c : cases) {
    // The false goes with texts that bring their own [Main] section; in the write-back tests the
    // fixture puts one with FileBoxes in front.
    DeskFixture f("[Main]\r\nFileBoxes=" + c.value + "\r\n", false);
    EXPECT_EQ(f.desk->settings().box_root, c.root) << c.value;
  }
}

TEST(BoxDeskLoad, CopyBufferAndLists) {
  struct Case {
    const char* line;
    // A missing, empty or unreadable value gives 32000, while a written 0 is kept, so the loader
    // has to tell the two apart; StrToInt alone gives 0 for both. -1 keeps its low 16 bits, 65535.
    uint16_t size;
  } cases[] = {{"", 32000},
               {"CopyBuffer=\r\n", 32000},
               {"CopyBuffer=big\r\n", 32000},
               {"CopyBuffer=0\r\n", 0},
               {"CopyBuffer=4096\r\n", 4096},
               {"CopyBuffer=-1\r\n", 65535}};
  for (const Case& c : cases) {
    DeskFixture f(std::string("[Main]\r\n") + c.line, false);
    EXPECT_EQ(f.desk->settings().copy_buffer_size, c.size) << c.line;
    EXPECT_EQ(f.desk->copy_buffer_size(), c.size) << c.line;
  }
  DeskFixture f(
      "[Main]\r\nAddress=1:3/4\r\nAddress=1:23/45\r\nAddress=1:23/4\r\nAddress=1:23/45\r\n"
      "Address=\r\nAddress=9:9/9\r\n");
  // Of six lines three remain: the second 1:23/45 is a duplicate, and the empty line ends the
  // list, so 9:9/9 is not read. An assertion, because At does not check its index.
  ASSERT_EQ(f.desk->settings().own_addresses.Count(), 3u);
  // Byte order, not numeric order: "1:23/4" is a prefix of "1:23/45", and both come before "1:3/4"
  // because '2' is less than '3'.
  EXPECT_EQ(f.desk->settings().own_addresses.At(0), "1:23/4");
  EXPECT_EQ(f.desk->settings().own_addresses.At(1), "1:23/45");
  EXPECT_EQ(f.desk->settings().own_addresses.At(2), "1:3/4");
}

TEST(BoxDeskWriteBack, SortsAndDeduplicatesAndKeepsTheRest) {
  DeskFixture f(
      "Address=2:5020/52\r\n\r\n[SackHold keeper]\r\nFile Box=ZZZ 1 1 2026-12-01\r\n; note\r\n"
      "File Box=AAA 2 2 2026-12-02\r\nFile Box=ZZZ 1 1 2026-12-01\r\n[Other]\r\n"
      "File Box=not ours\r\n");
  // The / binds tighter than the +, so the directory and "boxes" are joined before the texts
  // around them are added.
  const std::string root = "[Main]\r\nFileBoxes=" + f.dir / "boxes" + "\r\n";
  // The entries move behind the other lines of their section, here the note, and the equal ZZZ
  // lines become one. A File Box line in another section is left alone.
  EXPECT_EQ(f.Finish(),
            root +
                "Address=2:5020/52\r\n\r\n[SackHold keeper]\r\n; note\r\n"
                "File Box=AAA 2 2 2026-12-02\r\nFile Box=ZZZ 1 1 2026-12-01\r\n[Other]\r\n"
                "File Box=not ours\r\n");
  EXPECT_EQ(f.host.out, "");
}

TEST(BoxDeskWriteBack, EmptyListRemovesEveryLineAndAMissingSectionIsAdded) {
  // The section header stays even when no entry is left under it.
  DeskFixture empty("[SackHold keeper]\r\nFile Box=\r\nFile Box=\r\n");
  EXPECT_EQ(empty.Finish(),
            "[Main]\r\nFileBoxes=" + empty.dir / "boxes" + "\r\n[SackHold keeper]\r\n");
  // An empty line is dropped; the entries after it are not.
  DeskFixture gap(
      "[SackHold keeper]\r\nFile Box=Y 1 1 2026-12-01\r\nFile Box=\r\nFile Box=X 1 1 "
      "2026-12-01\r\n");
  // Unlike an empty Address line, an empty File Box line does not end the list.
  EXPECT_EQ(gap.Entries(), (std::vector<std::string>{"X 1 1 2026-12-01", "Y 1 1 2026-12-01"}));
  EXPECT_EQ(gap.Finish(), "[Main]\r\nFileBoxes=" + gap.dir / "boxes" +
                              "\r\n[SackHold keeper]\r\nFile Box=X 1 1 2026-12-01\r\n"
                              "File Box=Y 1 1 2026-12-01\r\n");
  DeskFixture added;
  for (const char* entry : {"B 1 1 2026-12-01", "A 1 1 2026-12-01", "C 1 1 2026-12-01"}) {
    added.registry.Add(entry, testing::kTestToday);
  }
  EXPECT_EQ(added.Finish(), "[Main]\r\nFileBoxes=" + added.dir / "boxes" +
                                "\r\n[SackHold keeper]\r\nFile Box=A 1 1 2026-12-01\r\n"
                                "File Box=B 1 1 2026-12-01\r\nFile Box=C 1 1 2026-12-01\r\n");
}

// Entries someone added, changed or removed by hand during the run stay as they made them; what
// the run itself registered or removed goes into the file as it is then.
TEST(BoxDeskWriteBack, HandEditsOfTheEntriesDuringTheRunStay) {
  // The four names cover the cases of the merge: KEEP is left alone, GONE and EDIT change on disk,
  // and RUN is removed by the run.
  DeskFixture f(
      "[SackHold keeper]\r\nFile Box=KEEP 7 1 2026-12-01\r\nFile Box=GONE 7 1 2026-12-01\r\n"
      "File Box=EDIT 7 1 2026-12-01\r\nFile Box=RUN 7 1 2026-12-01\r\n");
  ASSERT_TRUE(f.registry.Register("NEW", 7, testing::kTestToday));
  for (size_t i = 0; i < f.registry.Count(); ++i) {
    if (f.registry.Entry(i).name == "RUN") f.registry.Forget(i);
  }
  // Meanwhile, by hand: GONE removed, EDIT given 30 days, HAND added.
  const std::string root = "[Main]\r\nFileBoxes=" + f.dir / "boxes" + "\r\n";
  // Written after loading and before Finish, so the registry still holds GONE and the old EDIT,
  // while the file still holds RUN.
  f.Put(f.config_path(), root +
                             "[SackHold keeper]\r\nFile Box=KEEP 7 1 2026-12-01\r\n"
                             "File Box=EDIT 30 1 2026-12-01\r\nFile Box=RUN 7 1 2026-12-01\r\n"
                             "File Box=HAND 9 2 2026-12-02\r\n; the sysop's\r\n");
  // GONE does not come back from the registry and RUN does not come back from the file.
  EXPECT_EQ(f.Finish(),
            root +
                "[SackHold keeper]\r\n; the sysop's\r\nFile Box=EDIT 30 1 2026-12-01\r\n"
                "File Box=HAND 9 2 2026-12-02\r\nFile Box=KEEP 7 1 2026-12-01\r\n"
                "File Box=NEW 7 15 2026-12-15\r\n");
}

TEST(BoxDeskWriteBack, AFullListKeepsTheConfigurationAsItIs) {
  std::string text = "[SackHold keeper]\r\n";
  // The <= makes one entry more than the list can hold. Counting from 100000 keeps the numbers at
  // six digits, so the entries differ and are already in byte order.
  for (size_t i = 0; i <= StringList::kMaxItems; ++i) {
    text += "File Box=B" + std::to_string(100000 + i) + " 7 1\r\n";
  }
  DeskFixture f(text);
  // Read back from disk rather than taken from text, because the fixture has added the [Main]
  // section.
  const std::string before = f.Get(f.config_path());
  EXPECT_EQ(f.registry.Count(), StringList::kMaxItems);
  EXPECT_FALSE(f.loaded);
  // Writing the list back would lose the entry that did not fit, so after a failed load the file
  // must stay byte for byte the same.
  EXPECT_EQ(f.Finish(), before);
}

}  // namespace
}  // namespace sackkpr
