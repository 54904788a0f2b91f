#include "boxes/listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using Names = std::vector<std::string>;
using testing::TempDir;
using testing::WriteFile;

// The test host, counting the directory reads.
struct CountingHost : testing::TestHost {
  Result FindFiles(const std::string& mask, std::vector<std::string>* names) override {
    ++reads;
    return TestHost::FindFiles(mask, names);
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

// What a mask of the listing finds is what the host's own search finds, for every mask, and the
// directory is read once however its masks write it.
TEST(ListingsTest, FindWhatTheHostFindsFromOneRead) {
  ListingsFixture f;
  const std::string out = f.dir / "out/";
  const char* patterns[] = {"*.PKT",    "*.pkt", "a*",    "?.PKT", "*.*",     "README.*", "*",
                            "ПРИВЕТ.*", "ж.*",   "x.pkt", "",      "nothing", "*.PK?",    "b.pkt"};
  for (const char* pattern : patterns) {
    Names expected;
    (void)f.host.TestHost::FindFiles(out + pattern, &expected);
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

}  // namespace
}  // namespace sackkpr
