#include "boxes/listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_host.h"
#include "test_util.h"
#include "text/path.h"

namespace sackkpr {
namespace {

using Names = std::vector<std::string>;
using testing::TempDir;
using testing::WriteFile;

// The test host, counting the directory reads.
struct CountingHost : testing::TestHost {
  Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    ++reads;
    return TestHost::ListDir(dir, entries);
  }
  int reads = 0;
};

struct ListingsFixture {
  ListingsFixture() {
    testing::MakeDirectory(dir / "out");
    testing::MakeDirectory(dir / "out/sub.pkt");
    for (const char* name :
         {"b.pkt", "A.PKT", "a.txt", ".hidden.pkt", "README", "привет.zip", "Ж.pkt", "x.pkt.bak"}) {
      WriteFile(dir / "out/" + name, name);
    }
    EXPECT_EQ(symlink("A.PKT", (dir / "out/link.pkt").c_str()), 0);
    EXPECT_EQ(symlink("nothing", (dir / "out/dangling.pkt").c_str()), 0);
  }
  TempDir dir;
  CountingHost host;
  Listings listings{host};
};

// What a mask of the listing finds is what a search of the directory finds, for every mask, and the
// directory is read once however its masks write it.
TEST(ListingsTest, FindWhatTheHostFindsFromOneRead) {
  ListingsFixture f;
  const std::string out = f.dir / "out/";
  const char* patterns[] = {"*.PKT",    "*.pkt", "a*",    "?.PKT", "*.*",     "README.*", "*",
                            "ПРИВЕТ.*", "ж.*",   "x.pkt", "",      "nothing", "*.PK?",    "b.pkt"};
  for (const char* pattern : patterns) {
    Names expected;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      if (name[0] != '.' && entry.is_regular_file() && MatchMask(pattern, name)) {
        expected.push_back(name);
      }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(f.listings.Matching(out, pattern), expected) << pattern;
  }
  EXPECT_EQ(f.listings.Matching(out, "*.pkt"),
            (Names{"A.PKT", "b.pkt", "link.pkt", "Ж.pkt"}));  // in byte order, no hidden one
  EXPECT_EQ(f.listings.Matching(f.dir / "out//", "B.PKT"), Names{"b.pkt"});
  EXPECT_EQ(f.listings.Matching(f.dir / "out/../out/", "B.PKT"), Names{"b.pkt"});
  EXPECT_EQ(f.host.reads, 1);
  // A directory that cannot be read holds nothing, and is not read again either.
  EXPECT_EQ(f.listings.Matching(f.dir / "missing/", "*"), Names{});
  EXPECT_EQ(f.listings.Matching(f.dir / "missing/", "*"), Names{});
  EXPECT_EQ(f.host.reads, 2);
}

// What the run itself changes: an erased file is no longer found, a directory the run wrote
// into is read again.
TEST(ListingsTest, KeepTrueToWhatTheRunChanges) {
  ListingsFixture f;
  const std::string out = f.dir / "out/";
  EXPECT_EQ(f.listings.Matching(out, "?.pkt"), (Names{"A.PKT", "b.pkt", "Ж.pkt"}));
  ASSERT_EQ(unlink((out + "b.pkt").c_str()), 0);
  f.listings.Erased(out, "b.pkt");
  f.listings.Erased(out, "not-listed.pkt");
  EXPECT_EQ(f.listings.Matching(f.dir / "out//", "?.pkt"), (Names{"A.PKT", "Ж.pkt"}));
  EXPECT_EQ(f.listings.Matching(out, "b.pkt"), Names{});
  EXPECT_EQ(f.host.reads, 1);
  WriteFile(out + "c.pkt", "new");
  f.listings.Changed(f.dir / "out/./");
  EXPECT_EQ(f.listings.Matching(out, "?.pkt"), (Names{"A.PKT", "c.pkt", "Ж.pkt"}));
  EXPECT_EQ(f.host.reads, 2);
  // Erasing in a directory that was never read reads nothing.
  f.listings.Erased(f.dir / "other/", "a");
  EXPECT_EQ(f.host.reads, 2);
}

// Only the names that a source of "^" takes on its way out name the run that set it aside.
TEST(ListingsTest, TellTheRunOfASourceSetAside) {
  const struct {
    const char* name;
    int run;
  } cases[] = {
      {".A.PKT.4711.erase", 4711},
      {".A.PKT.4711-1.erase", 4711},
      {".A.PKT.4711-99.erase", 4711},
      {".sackkpr.2147483647.erase", 2147483647},
      {".a-1.b.7.erase", 7},
      {".x.1.erase", 1},
      {"A.PKT.4711.erase", 0},  // no hidden name: a source like any other
      {"..A.4711.erase", 0},    // a hidden source is never sent, nor set aside
      {".4711.erase", 0},       // no source name
      {"..4711.erase", 0},
      {".A.PKT.erase", 0},        // no process
      {".A.PKT.04711.erase", 0},  // no number that a run writes
      {".A.PKT.4711-100.erase", 0},
      {".A.PKT.4711-0.erase", 0},
      {".A.PKT.4711-.erase", 0},
      {".A.PKT.47x1.erase", 0},
      {".A.PKT.2147483648.erase", 0},
      {".A.PKT.99999999999.erase", 0},
      {".A.PKT.4711.erase.bak", 0},
      {".A.PKT.4711.ERASE", 0},
      {".A.PKT.4711.swp", 0},
      {".A.PKT.4711.4712.erase", 4712},
      {".erase", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(AsideRun(c.name), c.run) << c.name;
}

// The sources set aside are handed out once a run, also when the directory is read again, and
// only those that are files.
TEST(ListingsTest, HandOutEverySourceSetAsideOnce) {
  ListingsFixture f;
  const std::string out = f.dir / "out/";
  WriteFile(out + ".b.pkt.4711.erase", "b");
  WriteFile(out + ".sackkpr.12-3.erase", "c");
  WriteFile(out + ".b.pkt.4711.swp", "no");
  testing::MakeDirectory(out + ".c.pkt.4711.erase");
  ASSERT_EQ(symlink("A.PKT", (out + ".d.pkt.4711.erase").c_str()), 0);
  EXPECT_EQ(f.listings.TakeLeftovers(), Names{});
  EXPECT_EQ(f.listings.Matching(f.dir / "out/../out/", "*.zip"), Names{"привет.zip"});
  EXPECT_EQ(f.listings.TakeLeftovers(),
            (Names{out + ".b.pkt.4711.erase", out + ".sackkpr.12-3.erase"}));
  EXPECT_EQ(f.listings.TakeLeftovers(), Names{});
  f.listings.Changed(out);
  WriteFile(out + ".e.pkt.1.erase", "e");
  EXPECT_EQ(f.listings.Matching(out, "b.pkt"), Names{"b.pkt"});
  EXPECT_EQ(f.host.reads, 2);
  EXPECT_EQ(f.listings.TakeLeftovers(), Names{out + ".e.pkt.1.erase"});
}

}  // namespace
}  // namespace sackkpr
