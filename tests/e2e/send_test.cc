// Sending files with -F, -T and -L through the real program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ActionLines;
using testing::Exists;
using testing::ListDirectory;
using testing::ReadFile;
using testing::RunSackkpr;
using testing::TempDir;
using testing::Today;
using testing::WriteFile;

struct Site {
  Site() {
    testing::MakeDirectory(dir / "boxes");
    testing::MakeDirectory(dir / "OUT");
    WriteFile(config(), head());
  }
  std::string config() const { return dir / "sack.ini"; }
  std::string head() const {
    return "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\nAddress=2:5020/52\r\n";
  }
  testing::RunResult Run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), "-P" + config());
    return RunSackkpr(dir.path(), args, input);
  }
  std::string box(const std::string& name) const { return dir / "boxes/" + name + "/"; }
  TempDir dir;
};

TEST(SendEndToEnd, TheTypicalRun) {
  Site s;
  WriteFile(s.dir / "OUT/B.ZIP", "bbb");
  WriteFile(s.dir / "OUT/A.ZIP", "aa");
  WriteFile(s.dir / "OUT/C.TXT", "c");
  const auto run = s.Run({"-A2:5020/52", "-D7", "-F" + s.dir / "OUT/*.ZIP"});
  const std::string box = s.box("024SS01K.00");
  EXPECT_EQ(ActionLines(run.out),
            (std::vector<std::string>{
                "\u25A0 Make filebox '024SS01K.00' - Ok.",
                "\u25A0 Copying '" + s.dir / "OUT/A.ZIP" + "' to '" + box + "' - Ok.",
                "\u25A0 Copying '" + s.dir / "OUT/B.ZIP" + "' to '" + box + "' - Ok."}));
  EXPECT_EQ(ListDirectory(box), (std::vector<std::string>{"A.ZIP", "B.ZIP"}));
  EXPECT_EQ(ReadFile(box + "B.ZIP"), "bbb");
  EXPECT_EQ(ReadFile(s.config()),
            s.head() + "[SackHold keeper]\r\nFile Box=024SS01K.00 7 " + Today() + "\r\n");
}

// A backslash in a name found on the disk is a character of that name, not a separator: the
// file "a\\b.pkt" is sent, never the "b.pkt" in the directory "a" beside it.
TEST(SendEndToEnd, ABackslashInAFoundNameIsPartOfIt) {
  Site s;
  testing::MakeDirectory(s.dir / "OUT/a");
  WriteFile(s.dir / "OUT/a\\b.pkt", "mine");
  WriteFile(s.dir / "OUT/a/b.pkt", "other");
  auto run = s.Run({"-T", "-A2:5020/52", "-F^" + s.dir / "OUT/*.pkt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(ReadFile(s.box("024SS01K.00") + "TOBESENT.$$$"),
            std::string("^") + s.dir / "OUT/a\\b.pkt" + "\r\n");
  run = s.Run({"-A2:5020/77", "-F" + s.dir / "OUT/*.pkt"});
  EXPECT_EQ(run.status, 0);
  const std::string box = s.box("024SS02D.00");
  EXPECT_EQ(ActionLines(run.out),
            (std::vector<std::string>{
                "\u25A0 Make filebox '024SS02D.00' - Ok.",
                "\u25A0 Copying '" + s.dir / "OUT/a\\b.pkt" + "' to '" + box + "' - Ok."}));
  EXPECT_EQ(ListDirectory(box), (std::vector<std::string>{"a\\b.pkt"}));
  EXPECT_EQ(ReadFile(box + "a\\b.pkt"), "mine");
  EXPECT_EQ(ReadFile(s.dir / "OUT/a/b.pkt"), "other");
}

TEST(SendEndToEnd, ListModeOrderAndBatchLists) {
  Site s;
  WriteFile(s.dir / "OUT/a.pkt", "a");
  WriteFile(s.dir / "jobs.lst", "H 2:5020/77 #OUT/a.pkt\r\n2:5020/78 OUT\\a.pkt\r\n");
  // -T before -L lists the batch's files; -T after it only reaches the final step.
  auto run = s.Run({"-T", "-Ljobs.lst", "-A2:5020/79", "-FOUT/*.PKT"});
  const std::string full = s.dir / "OUT/a.pkt";
  EXPECT_EQ(ReadFile(s.box("024SS02D.00H") + "TOBESENT.$$$"), "#" + full + "\r\n");
  EXPECT_EQ(ReadFile(s.box("024SS02E.00") + "TOBESENT.$$$"), full + "\r\n");
  EXPECT_EQ(ReadFile(s.box("024SS02F.00") + "TOBESENT.$$$"), full + "\r\n");
  EXPECT_EQ(ReadFile(full), "a");
  run = s.Run({"-Ljobs.lst", "-T", "-A2:5020/79", "-FOUT/*.PKT"});
  EXPECT_EQ(ActionLines(run.out),
            (std::vector<std::string>{
                "\u25A0 Make filebox '024SS02D.00H' - Ok.",
                "\u25A0 Copying '" + full + "' to '" + s.box("024SS02D.00H") + "' - Ok.",
                "\u25A0 Make filebox '024SS02E.00' - Ok.",
                "\u25A0 Copying '" + full + "' to '" + s.box("024SS02E.00") + "' - Ok.",
                "\u25A0 Make filebox '024SS02F.00' - Ok.",
                "\u25A0 Update '" + s.box("024SS02F.00") + "TOBESENT.$$$'"}));
  EXPECT_EQ(ReadFile(full), "");  // truncated after its verified copy
  EXPECT_EQ(ReadFile(s.box("024SS02F.00") + "TOBESENT.$$$"), full + "\r\n" + full + "\r\n");
}

TEST(SendEndToEnd, StandardInputForListsAndMasks) {
  Site s;
  WriteFile(s.dir / "OUT/a.pkt", "a");
  auto run = s.Run({"-L"}, "2:5020/80 OUT/a.pkt\n");
  EXPECT_TRUE(Exists(s.box("024SS02G.00") + "a.pkt"));
  run = s.Run({"-A2:5020/81", "-F^@"}, "  OUT/*.pkt comment\r\n\r\n");
  EXPECT_TRUE(Exists(s.box("024SS02H.00") + "a.pkt"));
  EXPECT_FALSE(Exists(s.dir / "OUT/a.pkt"));
}

// A -F that names nothing at the end means nothing: the run is refused, and nothing is listed.
TEST(SendEndToEnd, AnEmptyLastFIsRefused) {
  Site s;
  WriteFile(s.dir / "OUT/a.pkt", "a");
  const auto run = s.Run({"-T", "-A2:5020/52", "-FOUT/a.pkt", "-F"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "sackkpr: -F needs a file argument\nTry 'sackkpr --help'.\n");
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ListDirectory(s.dir / "boxes"), std::vector<std::string>{});
}

TEST(SendEndToEnd, BadListsAndSourcesNeverStopTheRun) {
  Site s;
  WriteFile(s.dir / "OUT/keep.pkt", "keep");
  ASSERT_EQ(mkfifo((s.dir / "OUT/fifo.pkt").c_str(), 0644), 0);
  std::mt19937 random(42);
  std::string noise;
  for (int i = 0; i < 300000; ++i) noise.push_back(static_cast<char>(random()));
  const std::vector<std::string> lists = {
      noise,
      std::string(3 << 20, 'x'),
      std::string("2:5020/52 \0^OUT/*.pkt\r\n", 23),
      "\t2:5020/52\t^OUT/*.pkt\r\n#\r\n^\r\n@\r\nH\r\n2:5020/52 # ^ @ @@ #@ ^@nothing\r\n",
      "2:5020/52 ^OUT/*.pkt " + std::string(1 << 20, 'y') + "\r\n",
      "no address at all\r\n/////\r\n:::\r\n2:5020/52 @jobs.lst\r\n",
  };
  for (const std::string& list : lists) {
    WriteFile(s.dir / "jobs.lst", list);
    WriteFile(s.dir / "masks.lst", list);
    const auto run = s.Run({"-Ljobs.lst", "-A2:5020/52", "-F^@masks.lst"});
    EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status;  // an end, and no crash
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("Done memory size"), std::string::npos);
    // Whatever happened, the source is either still there or safely in a box.
    const bool sent = Exists(s.box("024SS01K.00") + "keep.pkt");
    EXPECT_TRUE(Exists(s.dir / "OUT/keep.pkt") != sent);
    if (sent) {
      EXPECT_EQ(ReadFile(s.box("024SS01K.00") + "keep.pkt"), "keep");
      unlink((s.box("024SS01K.00") + "keep.pkt").c_str());
      WriteFile(s.dir / "OUT/keep.pkt", "keep");
    }
  }
  // Devices and FIFOs are never sources; one asked for by name is said.
  WriteFile(s.dir / "devs.lst", "/dev/null\r\n/dev/zero\r\n/dev/tty*\r\n/dev/loop*\r\n");
  const auto run = s.Run({"-A2:5020/52", "-F@devs.lst"});
  EXPECT_EQ(ActionLines(run.out),
            (std::vector<std::string>{"\u25A0 Make filebox '024SS01K.00' - Ok.",
                                      "\u25A0 Can't send '/dev/null': it is no regular file",
                                      "\u25A0 Can't send '/dev/zero': it is no regular file",
                                      "\u25A0 No file matches '/dev/tty*'",
                                      "\u25A0 No file matches '/dev/loop*'"}));
  const auto fifo = s.Run({"-A2:5020/52", "-FOUT/*.pkt"});
  EXPECT_EQ(ActionLines(fifo.out).size(), 2u);  // the box and keep.pkt, not the FIFO
}

// A source that a killed run of -F^ left set aside, its copy in the box already, is erased by
// the next run over its directory: a line in the log, none on a quiet console, no failure. The
// one of a run that still lives stays.
TEST(SendEndToEnd, ASourceLeftAsideByAKilledRunIsErasedByTheNext) {
  Site s;
  WriteFile(s.config(), s.head() + "LogFile=" + s.dir / "sack.log" + "\r\n");
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string left = s.dir / "OUT/.A.PKT." + std::to_string(gone) + ".erase";
  const std::string live = s.dir / "OUT/.B.PKT." + std::to_string(getppid()) + ".erase";
  for (const std::string& name : {left, live}) {
    WriteFile(name, "sent already");
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};  // written long ago
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }
  WriteFile(s.dir / "OUT/C.PKT", "mail");
  const auto run = s.Run({"-q", "-A2:5020/52", "-F^" + s.dir / "OUT/*.PKT"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(Exists(left));
  EXPECT_EQ(ReadFile(live), "sent already");
  EXPECT_EQ(ListDirectory(s.dir / "OUT"),
            std::vector<std::string>{".B.PKT." + std::to_string(getppid()) + ".erase"});
  EXPECT_EQ(ReadFile(s.box("024SS01K.00") + "C.PKT"), "mail");
  const std::string log = ReadFile(s.dir / "sack.log");
  const std::string line = "Leftover '" + left + "' of an ended run erased\n";
  const size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log[log.rfind('\n', at) + 1], '-') << "a detail line";
  EXPECT_EQ(log.find("Leftover", at + 1), std::string::npos) << log;
}

// The sources of a large batch go on many threads at once, and are said in the order of their
// names, as one by one: the read-only ones are kept with their copy in the box, the others go.
TEST(SendEndToEnd, ALargeBatchLetsItsSourcesGoInOrder) {
  Site s;
  std::vector<std::string> lines{"\u25A0 Make filebox '024SS01K.00' - Ok."}, kept, copied;
  const std::string box = s.box("024SS01K.00");
  for (int i = 0; i < 300; ++i) {
    char name[16];
    snprintf(name, sizeof(name), "F%03d.PKT", i);
    const std::string source = s.dir / "OUT/" + name;
    WriteFile(source, std::string(i, 'x'));
    const bool read_only = i % 7 == 3;
    if (read_only) {
      ASSERT_EQ(chmod(source.c_str(), 0444), 0);
    }
    (read_only ? kept : copied).push_back(name);
    const std::string outcome = read_only ? "Ok, source kept: it is read-only." : "Ok.";
    lines.push_back("\u25A0 Copying '" + source + "' to '" + box + "' - " + outcome);
  }
  const auto run = s.Run({"-A2:5020/52", "-F^" + s.dir / "OUT/*.PKT"});
  EXPECT_EQ(run.status, 1);  // a source kept
  EXPECT_EQ(ActionLines(run.out), lines);
  EXPECT_EQ(ListDirectory(s.dir / "OUT"), kept);
  std::vector<std::string> all = kept;
  all.insert(all.end(), copied.begin(), copied.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(ListDirectory(box), all);
  EXPECT_EQ(ReadFile(box + "F299.PKT"), std::string(299, 'x'));
}

}  // namespace
}  // namespace sackkpr
