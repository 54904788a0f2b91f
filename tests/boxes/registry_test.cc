#include "boxes/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;
using testing::kTestToday;

std::string Section(const std::vector<std::string>& entries) {
  std::string text = "[SackHold keeper]\r\n";
  for (const std::string& entry : entries) text += "File Box=" + entry + "\r\n";
  return text;
}

// A name is found by its whole first word, in the first of its entries in the file's order, also
// beside names that begin alike.
TEST(RegistryTest, FindsANameByItsFirstWordAlone) {
  DeskFixture f(Section({"AB 3 15 2026-12-15", "A.B 4 15 2026-12-15", "A 9 15 2026-12-15",
                         "A 2 15 2026-12-15", "B", "C\t5\t15\t2026-12-14"}));
  struct Case {
    const char* name;
    int lifetime;  // -1: not registered
  } cases[] = {{"A", 2}, {"AB", 3},  {"A.B", 4}, {"B", 0},
               {"C", 5}, {"A.", -1}, {"", -1},   {"AB 3", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<BoxEntry> entry = f.registry.Find(c.name);
    ASSERT_EQ(entry.has_value(), c.lifetime >= 0);
    if (entry) {
      EXPECT_EQ(entry->name, c.name);
      EXPECT_EQ(entry->lifetime, c.lifetime);
    }
  }
  EXPECT_EQ(f.registry.Find("C")->registered, std::chrono::year{2026} / 12 / 14);
}

// A registration takes the place of every entry of its name, and of no other.
TEST(RegistryTest, RegisteringReplacesEveryEntryOfTheName) {
  DeskFixture f(Section({"A 9 1 2026-12-01", "A 2 3 2026-12-03", "AB 3 15 2026-12-15", "A.B"}));
  ASSERT_TRUE(f.registry.Register("A", 7, kTestToday));
  EXPECT_EQ(f.Entries(), (std::vector<std::string>{"A 7 15 2026-12-15", "A.B 0 0 2026-12-15",
                                                   "AB 3 15 2026-12-15"}));
  EXPECT_EQ(f.registry.Find("A")->lifetime, 7);
  ASSERT_TRUE(f.registry.Register("NEW", 1, kTestToday));
  ASSERT_EQ(f.registry.Count(), 4u);
  EXPECT_EQ(f.registry.At(3), "NEW 1 15 2026-12-15");
  EXPECT_EQ(f.registry.Entry(3).name, "NEW");
  EXPECT_TRUE(f.registry.changed());
}

// Entries forgotten one by one or many at once leave the others at their places in order, and
// their names are no longer found.
TEST(RegistryTest, ForgettingKeepsPositionsAndNamesInStep) {
  const std::vector<std::string> all = {"A 1 15 2026-12-15", "B 1 15 2026-12-15",
                                        "C 1 15 2026-12-15", "D 1 15 2026-12-15",
                                        "E 1 15 2026-12-15"};
  DeskFixture f(Section(all));
  f.registry.ForgetAll({0, 2, 2, 9});
  EXPECT_EQ(f.Entries(), (std::vector<std::string>{all[1], all[3], all[4]}));
  f.registry.Forget(1);
  f.registry.Forget(7);
  EXPECT_EQ(f.Entries(), (std::vector<std::string>{all[1], all[4]}));
  EXPECT_EQ(f.registry.Entry(1).name, "E");
  for (const char* gone : {"A", "C", "D"}) EXPECT_FALSE(f.registry.Find(gone)) << gone;
  EXPECT_TRUE(f.registry.Find("E"));
  ASSERT_TRUE(f.registry.Register("C", 2, kTestToday));
  EXPECT_EQ(f.registry.At(1), "C 2 15 2026-12-15");
}

// A full list refuses a new name but takes a name registered again; a file with more entries than
// the list takes holds the first ones it gives, whatever their order.
TEST(RegistryTest, AFullListTakesTheFirstEntriesOfTheFile) {
  std::vector<std::string> entries;
  for (size_t i = 0; i < StringList::kMaxItems; ++i) {
    entries.push_back("B" + std::to_string(100000 + i) + " 7 15 2026-12-15");
  }
  {
    DeskFixture f(Section(entries));
    ASSERT_TRUE(f.loaded);
    EXPECT_FALSE(f.registry.Register("A", 7, kTestToday));
    EXPECT_TRUE(f.registry.Register("B100005", 9, kTestToday));
    EXPECT_EQ(f.registry.Find("B100005")->lifetime, 9);
    EXPECT_EQ(f.registry.Count(), StringList::kMaxItems);
  }
  entries.push_back("A 7 15 2026-12-15");  // the last one in the file, the first in order
  entries.push_back(entries.front());      // a duplicate is no entry more
  DeskFixture f(Section(entries));
  EXPECT_FALSE(f.loaded);
  EXPECT_EQ(f.registry.Count(), StringList::kMaxItems);
  EXPECT_FALSE(f.registry.Find("A"));
  EXPECT_EQ(f.registry.At(0), entries.front());
}

}  // namespace
}  // namespace sackkpr
