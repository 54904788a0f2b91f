#include "boxes/listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "memory_host.h"
#include "test_host.h"
#include "test_util.h"
#include "text/path.h"

namespace sackkpr {
namespace {

using Names = std::vector<std::string>;

// A host that counts the directory reads.
template <typename Host>
struct Counting : Host {
  Result ListDir(const std::string& dir, std::vector<DirEntry>* entries) override {
    ++reads;
    return Host::ListDir(dir, entries);
  }
  int reads = 0;
};

const std::string kOut = "/srv/out/";

struct ListingsFixture {
  ListingsFixture() {
    host.PutDir(kOut + "sub.pkt");
    for (const char* name :
         {"b.pkt", "A.PKT", "a.txt", ".hidden.pkt", "README", "привет.zip", "Ж.pkt", "x.pkt.bak"}) {
      host.PutFile(kOut + name, name);
    }
  }
  Counting<testing::MemoryHost> host;
  Listings listings{host};
};

// What a mask of the listing finds is what a search of the directory finds, for every mask, and the
// directory is read once however its masks write it.
TEST(ListingsTest, FindWhatTheHostFindsFromOneRead) {
  ListingsFixture f;
  const char* patterns[] = {"*.PKT",    "*.pkt", "a*",    "?.PKT", "*.*",     "README.*", "*",
                            "ПРИВЕТ.*", "ж.*",   "x.pkt", "",      "nothing", "*.PK?",    "b.pkt"};
  for (const char* pattern : patterns) {
    // The tree is in byte order; directories end in '/'.
    Names expected;
    for (const std::string& path : f.host.Tree(kOut)) {
      const std::string name = path.substr(kOut.size());
      if (name[0] != '.' && name.find('/') == std::string::npos && MatchMask(pattern, name)) {
        expected.push_back(name);
      }
    }
    EXPECT_EQ(f.listings.Matching(kOut, pattern), expected) << pattern;
  }
  EXPECT_EQ(f.listings.Matching(kOut, "*.pkt"),
            (Names{"A.PKT", "b.pkt", "Ж.pkt"}));  // in byte order, no hidden one
  EXPECT_EQ(f.listings.Matching("/srv/out//", "B.PKT"), Names{"b.pkt"});
  EXPECT_EQ(f.listings.Matching("/srv/out/../out/", "B.PKT"), Names{"b.pkt"});
  EXPECT_EQ(f.host.reads, 1);
  // A directory that cannot be read holds nothing, and is not read again either.
  EXPECT_EQ(f.listings.Matching("/srv/missing/", "*"), Names{});
  EXPECT_EQ(f.listings.Matching("/srv/missing/", "*"), Names{});
  EXPECT_EQ(f.host.reads, 2);
}

// What the run itself changes: an erased file is no longer found, a directory the run wrote
// into is read again.
TEST(ListingsTest, KeepTrueToWhatTheRunChanges) {
  ListingsFixture f;
  EXPECT_EQ(f.listings.Matching(kOut, "?.pkt"), (Names{"A.PKT", "b.pkt", "Ж.pkt"}));
  ASSERT_EQ(f.host.Erase(kOut + "b.pkt"), kOk);
  f.listings.Erased(kOut, "b.pkt");
  f.listings.Erased(kOut, "not-listed.pkt");
  EXPECT_EQ(f.listings.Matching("/srv/out//", "?.pkt"), (Names{"A.PKT", "Ж.pkt"}));
  EXPECT_EQ(f.listings.Matching(kOut, "b.pkt"), Names{});
  EXPECT_EQ(f.host.reads, 1);
  f.host.PutFile(kOut + "c.pkt", "new");
  f.listings.Changed("/srv/out/./");
  EXPECT_EQ(f.listings.Matching(kOut, "?.pkt"), (Names{"A.PKT", "c.pkt", "Ж.pkt"}));
  EXPECT_EQ(f.host.reads, 2);
  // Erasing in a directory that was never read reads nothing.
  f.listings.Erased("/srv/other/", "a");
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
  f.host.PutFile(kOut + ".b.pkt.4711.erase", "b");
  f.host.PutFile(kOut + ".sackkpr.12-3.erase", "c");
  f.host.PutFile(kOut + ".b.pkt.4711.swp", "no");
  f.host.PutDir(kOut + ".c.pkt.4711.erase");
  EXPECT_EQ(f.listings.TakeLeftovers(), Names{});
  EXPECT_EQ(f.listings.Matching("/srv/out/../out/", "*.zip"), Names{"привет.zip"});
  EXPECT_EQ(f.listings.TakeLeftovers(),
            (Names{kOut + ".b.pkt.4711.erase", kOut + ".sackkpr.12-3.erase"}));
  EXPECT_EQ(f.listings.TakeLeftovers(), Names{});
  f.listings.Changed(kOut);
  f.host.PutFile(kOut + ".e.pkt.1.erase", "e");
  EXPECT_EQ(f.listings.Matching(kOut, "b.pkt"), Names{"b.pkt"});
  EXPECT_EQ(f.host.reads, 2);
  EXPECT_EQ(f.listings.TakeLeftovers(), Names{kOut + ".e.pkt.1.erase"});
}

// Links need the kernel: one to a regular file is listed as that file; a dangling one, one to a
// directory and one under the name of a source set aside are not.
TEST(ListingsTest, TakeALinkForWhatItNames) {
  testing::TempDir dir;
  const std::string out = dir / "out/";
  testing::MakeDirectory(out + "sub.pkt");
  testing::WriteFile(out + "A.PKT", "A.PKT");
  testing::WriteFile(out + ".b.pkt.4711.erase", "b");
  ASSERT_EQ(symlink("A.PKT", (out + "link.pkt").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (out + "dangling.pkt").c_str()), 0);
  ASSERT_EQ(symlink("sub.pkt", (out + "dir.pkt").c_str()), 0);
  ASSERT_EQ(symlink("A.PKT", (out + ".d.pkt.4711.erase").c_str()), 0);
  Counting<testing::TestHost> host;
  Listings listings{host};
  EXPECT_EQ(listings.Matching(out, "*.pkt"), (Names{"A.PKT", "link.pkt"}));
  EXPECT_EQ(listings.Matching(out, "?*"), (Names{"A.PKT", "link.pkt"}));
  EXPECT_EQ(listings.Matching(out, "d*"), Names{});
  EXPECT_EQ(host.reads, 1);
  EXPECT_EQ(listings.TakeLeftovers(), Names{out + ".b.pkt.4711.erase"});
}

}  // namespace
}  // namespace sackkpr
