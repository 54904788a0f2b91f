// Batches through the real program, watched with strace: many lines and masks over one large
// source directory cost one listing of it, one rewrite of each list file and a few syncs, and
// every send still does and says exactly what it did before.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ActionLines;
using testing::Exists;
using testing::ListDirectory;
using testing::ReadFile;
using testing::RunSackkpr;
using testing::TempDir;
using testing::WriteFile;
using Lines = std::vector<std::string>;

constexpr char kStrace[] = "/usr/bin/strace";
// The leak check of a sanitized build cannot run under strace, and the sanitizers' runtime makes
// calls of its own: the calls are counted on the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr char kSanitizedWhy[] = "system calls are counted on the build without sanitizers";
const std::string kMark = "\u25A0 ";

// The system calls of a run, one line each, as strace writes them.
struct Trace {
  std::map<std::string, int> counts;
  std::vector<std::pair<std::string, std::string>> calls;  // name, line
  int Count(std::initializer_list<const char*> names) const {
    int total = 0;
    for (const char* name : names) {
      const auto it = counts.find(name);
      if (it != counts.end()) total += it->second;
    }
    return total;
  }
  static bool IsSync(const std::string& name) {
    return name == "fsync" || name == "fdatasync" || name == "syncfs" || name == "sync";
  }
  int Syncs() const { return Count({"fsync", "fdatasync", "syncfs", "sync"}); }
  // How often the run waited for the disk again after it erased or truncated a file.
  int SyncRounds() const {
    int rounds = 0;
    bool acted = true;
    for (const auto& [name, line] : calls) {
      if (IsSync(name) && acted) ++rounds;
      if (IsSync(name)) acted = false;
      if (name == "unlink" || name == "unlinkat" || name == "ftruncate") acted = true;
    }
    return rounds;
  }
  int Renames() const { return Count({"rename", "renameat", "renameat2"}); }
};

struct Site {
  // A box root and a source directory OUT of `files` files f0000 ... of a few bytes each.
  explicit Site(int files, const std::string& extra = "") {
    testing::MakeDirectory(dir / "boxes");
    testing::MakeDirectory(dir / "outb");
    testing::MakeDirectory(dir / "OUT");
    for (int i = 0; i < files; ++i) WriteFile(dir / "OUT/" + Name(i), "data of " + Name(i));
    WriteFile(config(),
              "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\nAddress=2:5020/52\r\n" + extra);
  }
  static std::string Name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    return name;
  }
  std::string config() const { return dir / "sack.ini"; }
  std::string box(const std::string& name) const { return dir / "boxes/" + name + "/"; }
  std::string source(int i) const { return dir / "OUT/" + Name(i); }
  testing::RunResult Run(Lines args) {
    args.insert(args.begin(), "-P" + config());
    return RunSackkpr(dir.path(), args);
  }
  // The run under strace: its output, and every system call it made.
  testing::RunResult Traced(Lines args, Trace* trace) {
    const std::string log = dir.path() + ".trace";
    args.insert(args.begin(), {"-f", "-qq", "-o", log, "--", SACKKPR_BINARY, "-P" + config()});
    const testing::RunResult run = RunSackkpr(dir.path(), args, "", kStrace);
    std::istringstream in(ReadFile(log));
    std::remove(log.c_str());
    static const std::regex call(R"(^\d+\s+([a-z0-9_]+)\()");
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, call)) continue;
      ++trace->counts[m[1]];
      trace->calls.emplace_back(m[1], line);
    }
    return run;
  }
  TempDir dir;
};

// `count` lines of a batch list, each sending one file of OUT (every `step`th) to 2:5020/52.
std::string Jobs(int count, int step, const std::string& prefix = "") {
  std::string jobs;
  for (int i = 0; i < count; ++i)
    jobs += "2:5020/52 " + prefix + "OUT/" + Site::Name(i * step) + "\r\n";
  return jobs;
}

TEST(Batch, EverySourceDirectoryIsListedOnce) {
  if (kSanitized) GTEST_SKIP() << kSanitizedWhy;
  // A batch of one line and one of 300 lines over the same directory of 3,000 files read it as
  // often: the listing does not grow with the lines.
  int one_line = 0;
  for (const int lines : {1, 300}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    Site s(3000);
    WriteFile(s.dir / "jobs.lst", Jobs(lines, 10));
    Trace trace;
    const auto run = s.Traced({"-Ljobs.lst"}, &trace);
    EXPECT_EQ(run.status, 0);
    const Lines out = ActionLines(run.out);
    ASSERT_EQ(out.size(), 2u * lines);
    EXPECT_EQ(out.back(), kMark + "Copying '" + s.source((lines - 1) * 10) + "' to '" +
                              s.box("024SS01K.00") + "' - Ok.");
    EXPECT_EQ(ListDirectory(s.box("024SS01K.00")).size(), static_cast<size_t>(lines));
    const int listings = trace.Count({"getdents64", "getdents"});
    if (lines == 1) {
      one_line = listings;
    } else {
      EXPECT_LE(listings, one_line) << "directory reads for 300 lines against one";
    }
  }
}

struct ListCase {
  const char* what;
  std::string extra_config;  // the outbound, for flow files
  Lines args;
  std::string list;  // below the site
};

TEST(Batch, AListFileIsRewrittenOnceForManySends) {
  if (kSanitized) GTEST_SKIP() << kSanitizedWhy;
  const std::vector<ListCase> cases = {
      {"-T -L into TOBESENT.$$$", "", {"-T", "-Ljobs.lst"}, "boxes/024SS01K.00/TOBESENT.$$$"},
      {"-T -L into a flow file",
       "Outbound=OUTB_DIR\r\nOutboundZone=2\r\n",
       {"-T", "-Ljobs.lst"},
       "outb/139c0034.flo"},
      {"-T -F@list", "", {"-T", "-A2:5020/52", "-F@masks.lst"}, "boxes/024SS01K.00/TOBESENT.$$$"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<int, Trace> traces;
    for (const int lines : {1, 200}) {
      Site s(400);
      std::string extra = c.extra_config;
      if (!extra.empty()) extra.replace(extra.find("OUTB_DIR"), 8, s.dir / "outb");
      WriteFile(s.config(), ReadFile(s.config()) + extra);
      WriteFile(s.dir / "jobs.lst", Jobs(lines, 2, "^"));
      std::string masks, expected;
      for (int i = 0; i < lines; ++i) {
        masks += "^OUT/" + Site::Name(i * 2) + "\r\n";
        expected += std::string("^") + s.source(i * 2) + "\r\n";
      }
      WriteFile(s.dir / "masks.lst", masks);
      const auto run = s.Traced(c.args, &traces[lines]);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ReadFile(s.dir / c.list), expected);
      // Each send has its own line, and says so only once the list is in place.
      int updates = 0;
      for (const std::string& line : ActionLines(run.out)) {
        if (line.rfind(kMark + "Update", 0) != 0) continue;
        EXPECT_EQ(line, kMark + "Update '" + s.dir / c.list + "'");
        ++updates;
      }
      EXPECT_EQ(updates, lines);
      EXPECT_TRUE(Exists(s.source(0))) << "list mode erased a source";
    }
    EXPECT_LE(traces[200].Syncs(), traces[1].Syncs());
    EXPECT_LE(traces[200].Renames(), traces[1].Renames());
    EXPECT_LE(traces[200].Count({"write", "pwrite64"}),
              traces[1].Count({"write", "pwrite64"}) + 200 + 10)  // a console line each
        << "writes";
  }
}

TEST(Batch, ErasedAndTruncatedSourcesAreSyncedTogether) {
  if (kSanitized) GTEST_SKIP() << kSanitizedWhy;
  for (const char* prefix : {"^", "#"}) {
    SCOPED_TRACE(prefix);
    Site s(300);
    Trace trace;
    const auto run = s.Traced({"-A2:5020/52", std::string("-F") + prefix + "OUT/*"}, &trace);
    EXPECT_EQ(run.status, 0);
    const Lines out = ActionLines(run.out);
    ASSERT_EQ(out.size(), 301u);
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(out[1 + i],
                kMark + "Copying '" + s.source(i) + "' to '" + s.box("024SS01K.00") + "' - Ok.");
      EXPECT_EQ(ReadFile(s.box("024SS01K.00") + Site::Name(i)), "data of " + Site::Name(i));
      if (prefix[0] == '^') {
        EXPECT_FALSE(Exists(s.source(i)));
      } else {
        EXPECT_EQ(ReadFile(s.source(i)), "");
      }
    }
    // The copies are made durable many at a time, and then their sources go, not each copy and
    // its source on their own.
    EXPECT_GE(trace.Syncs(), 1);
    EXPECT_LE(trace.SyncRounds(), 10);
  }
}

TEST(Batch, NoNeedlessCallsPerFile) {
  if (kSanitized) GTEST_SKIP() << kSanitizedWhy;
  for (const int jobs : {1, 4}) {
    std::map<int, Trace> traces;
    for (const int files : {100, 200}) {
      Site s(files);
      const auto run =
          s.Traced({"--jobs=" + std::to_string(jobs), "-A2:5020/52", "-FOUT/*"}, &traces[files]);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(ListDirectory(s.box("024SS01K.00")).size(), static_cast<size_t>(files));
      // The copy's name in the box is given by linkat, which refuses a name that is taken: no
      // other call looks at it by its path first.
      int looks = 0;
      std::string first;
      for (const auto& [name, line] : traces[files].calls) {
        if (name == "linkat" || line.find(s.box("024SS01K.00") + "f") == std::string::npos) {
          continue;
        }
        if (looks++ == 0) first = line;
      }
      EXPECT_EQ(looks, 0) << "other calls on the copies' names, the first: " << first;
    }
    // One look at a source before its copy and one after it, and the two looks that share the
    // new copy with its box's owner and group (the box's and the copy's own); with several jobs,
    // one look ahead at each name in the box.
    const auto stats = [&](int files) {
      return traces[files].Count({"fstat", "newfstatat", "statx", "stat", "lstat"});
    };
    EXPECT_LE(stats(200) - stats(100), (jobs == 1 ? 4 : 5) * 100) << jobs << " jobs";
  }
}

TEST(Batch, TheListingSeesWhatTheRunChanged) {
  Site s(4);
  // Line 1 erases f0000 and f0001, line 2 truncates f0002: a later mask of the same directory
  // finds neither erased file but the empty one; a mask of box 52 finds what line 1 put there.
  WriteFile(s.dir / "jobs.lst",
            "2:5020/52 ^OUT/f0000 ^OUT/f0001\r\n2:5020/53 #OUT/f0002\r\n2:5020/77 OUT/*\r\n"
            "2:5020/78 boxes/024SS01K.00/*\r\n");
  auto run = s.Run({"-Ljobs.lst"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ListDirectory(s.box("024SS02D.00")), (Lines{"f0002", "f0003"}));
  EXPECT_EQ(ReadFile(s.box("024SS02D.00") + "f0002"), "");
  EXPECT_EQ(ReadFile(s.box("024SS02D.00") + "f0003"), "data of f0003");
  EXPECT_EQ(ListDirectory(s.box("024SS02E.00")), (Lines{"f0000", "f0001"}));
  EXPECT_EQ(ListDirectory(s.dir / "OUT"), (Lines{"f0002", "f0003"}));

  // In list mode a later mask of a box finds the list that an earlier line wrote there.
  WriteFile(s.dir / "jobs.lst", "2:5020/52 OUT/f0003\r\n2:5020/80 boxes/024SS01K.00/TOB*\r\n");
  run = s.Run({"-T", "-Ljobs.lst"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(s.box("024SS02G.00") + "TOBESENT.$$$"),
            s.box("024SS01K.00") + "TOBESENT.$$$\r\n");
}

// A copy that waits for its sync is the box's already: a later mask over the box sends it, and a
// later file of its name finds it there, as when every copy is done at once.
TEST(Batch, LaterSendsSeeTheCopiesThatWait) {
  Site s(1);
  testing::MakeDirectory(s.dir / "OTHER");
  WriteFile(s.dir / "OTHER/f0000", "other");
  WriteFile(s.dir / "jobs.lst",
            "2:5020/52 ^OUT/f0000\r\n2:5020/53 boxes/024SS01K.00/*\r\n"
            "2:5020/52 OTHER/f0000\r\n");
  const auto run = s.Run({"-Ljobs.lst"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(ActionLines(run.out),
            (Lines{kMark + "Make filebox '024SS01K.00' - Ok.",
                   kMark + "Copying '" + s.source(0) + "' to '" + s.box("024SS01K.00") + "' - Ok.",
                   kMark + "Make filebox '024SS01L.00' - Ok.",
                   kMark + "Copying '" + s.box("024SS01K.00") + "f0000' to '" +
                       s.box("024SS01L.00") + "' - Ok.",
                   kMark + "Make filebox '024SS01K.00' - Ok.",
                   kMark + "File already exist '" + s.box("024SS01K.00") + "f0000'"}))
      << run.out;
  EXPECT_EQ(ReadFile(s.box("024SS01K.00") + "f0000"), "data of f0000");
  EXPECT_EQ(ReadFile(s.box("024SS01L.00") + "f0000"), "data of f0000");
  EXPECT_EQ(ReadFile(s.dir / "OTHER/f0000"), "other");
  EXPECT_FALSE(Exists(s.source(0)));
}

}  // namespace
}  // namespace sackkpr
