// What a script sees of a run: the exit status, the log file, --help and --version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::RunSackkpr;
using testing::TempDir;
using testing::WriteFile;

struct Site {
  explicit Site(const std::string& extra = "") {
    testing::MakeDirectory(dir / "boxes");
    testing::MakeDirectory(dir / "OUT");
    WriteFile(dir / "OUT/a.pkt", "a");
    WriteFile(config(), "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\nAddress=2:5020/52\r\n" +
                            extra + "[SackHold keeper]\r\nFile Box=GONE.00 0 1 2020-01-01\r\n");
  }
  std::string config() const { return dir / "sack.ini"; }
  testing::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "-P" + config());
    return RunSackkpr(dir.path(), args);
  }
  TempDir dir;
};

TEST(ExitStatus, OneWhenAnythingAskedWasNotDone) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"a box and a copy", {"-A2:5020/52", "-FOUT/a.pkt", "-D7"}, 0},
      {"a mask that matches nothing", {"-A2:5020/52", "-FOUT/none*"}, 0},
      {"forgetting a box that is gone", {"-M"}, 0},
      {"a list in the box", {"-T", "-A2:5020/52", "-F^OUT/a.pkt"}, 0},
      {"an address no box name holds", {"-A2:5020/40000"}, 1},
      {"another configuration: boxes in the current directory",
       {"-A2:5020/52", "-Pempty.ini", "-FOUT/a.pkt"},
       0},
      {"a configuration named that is not there", {"-A2:5020/52", "-Pnone.ini"}, 2},
      {"a file named that is not there", {"-A2:5020/52", "-FOUT/none.pkt"}, 1},
      {"files without a box", {"-FOUT/a.pkt"}, 2},
      {"a list file that is missing", {"-Lmissing.lst"}, 1},
      {"a mask list that is missing", {"-A2:5020/52", "-F@missing.lst"}, 1},
      {"a file already in the box", {"-A2:5020/52", "-FOUT/a.pkt", "-LAGAIN.lst"}, 1},
  };
  for (const Case& c : cases) {
    Site s;
    WriteFile(s.dir / "AGAIN.lst", "2:5020/52 OUT/a.pkt\r\n");
    WriteFile(s.dir / "empty.ini", "");
    EXPECT_EQ(s.Run(c.args).status, c.status) << c.what;
  }
  // A box that cannot be made, and a write-back that cannot be done.
  Site root;
  WriteFile(root.config(), "[Main]\r\nFileBoxes=" + root.dir / "missing" + "\r\n");
  EXPECT_EQ(root.Run({"-A2:5020/52"}).status, 1);
  Site ro;
  testing::SetReadOnly(ro.config(), true);
  EXPECT_EQ(ro.Run({"-A2:5020/52", "-D7"}).status, 1);
  EXPECT_EQ(ro.Run({"-A2:5020/52"}).status, 0);  // nothing to save
  // Nor when the file would only come out in its normal form: nothing of this run is lost.
  WriteFile(ro.dir / "lf.ini", "[Main]\nFileBoxes=" + ro.dir / "boxes" + "\n");
  testing::SetReadOnly(ro.dir / "lf.ini", true);
  const auto plain = RunSackkpr(ro.dir.path(), {"-Plf.ini", "-A2:5020/52"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.out.find("Can't write"), std::string::npos);
  // The usage alone is no failure.
  EXPECT_EQ(RunSackkpr(ro.dir.path(), {}).status, 0);
}

TEST(ExitStatus, ABoxThatStaysFailsMinusM) {
  Site s;
  testing::MakeDirectory(s.dir / "boxes/GONE.00/sub");
  const auto run = s.Run({"-M"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("Remove filebox 'GONE.00'  Don't remove: Directory not empty."),
            std::string::npos);
}

std::vector<std::string> LogLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "+ 23 Dec 14:48:32 [4711] text" without its time and process number.
std::string Bare(const std::string& line) {
  testing::LogLine parts;
  if (!testing::SplitLogLine(line, &parts)) return "no stamp: " + line;
  return std::string(1, parts.mark) + " " + parts.text;
}

TEST(LogFile, EveryActionLineWithItsOutcome) {
  TempDir other;
  const std::string log = other / "sackkpr.log";
  Site s("LogFile=" + log + "\r\n");
  const auto run = s.Run({"-A2:5020/52", "-FOUT/a.pkt", "-M", "-A2:5020/99999"});
  ASSERT_EQ(run.status, 1);
  std::vector<std::string> bare;
  for (const std::string& line : LogLines(log)) bare.push_back(Bare(line));
  EXPECT_EQ(bare, (std::vector<std::string>{
                      "+ sackkpr 1.0 started: -P" + s.config() +
                          " -A2:5020/52 -FOUT/a.pkt -M -A2:5020/99999",
                      "+ Remove filebox 'GONE.00'  - remove from my memory.",
                      "! No filebox for '2:5020/99999.0': zones and points go up to 1023, nets "
                      "and nodes up to 32767",
                      "+ sackkpr 1.0 done, exit status 1"}));
  EXPECT_EQ(run.out.find("log file"), std::string::npos);
  // A second run appends.
  s.Run({"-A2:5020/52", "-FOUT/a.pkt"});
  const auto lines = LogLines(log);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(Bare(lines[5]), "+ Make filebox '024SS01K.00' - Ok.");
  EXPECT_EQ(Bare(lines[6]), "+ Copying '" + s.dir / "OUT/a.pkt" + "' to '" +
                                s.dir / "boxes/024SS01K.00/" + "' - Ok.");
}

// A run killed in the middle of a line leaves it cut: the next run begins a line of its own.
TEST(LogFile, ACutLineIsEndedBeforeTheNextRun) {
  TempDir other;
  const std::string log = other / "sackkpr.log";
  WriteFile(log, "+ 23 Dec 14:48:32 [1] Make filebox '024SS");
  Site s("LogFile=" + log + "\r\n");
  s.Run({"-A2:5020/52"});
  const auto lines = LogLines(log);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "+ 23 Dec 14:48:32 [1] Make filebox '024SS");
  EXPECT_EQ(Bare(lines[1]), "+ sackkpr 1.0 started: -P" + s.config() + " -A2:5020/52");
}

TEST(LogFile, OneThatCannotBeOpenedIsSaidOnceAndChangesNothing) {
  Site s("LogFile=/nonexistent/dir/sackkpr.log\r\n");
  const auto run = s.Run({"-A2:5020/52", "-FOUT/a.pkt"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::ActionLines(run.out),
            (std::vector<std::string>{
                "\u25A0 Can't open the log file '/nonexistent/dir/sackkpr.log': No such file or "
                "directory",
                "\u25A0 Make filebox '024SS01K.00' - Ok.",
                "\u25A0 Copying '" + s.dir / "OUT/a.pkt" + "' to '" + s.dir / "boxes/024SS01K.00/" +
                    "' - Ok."}));
}

// A file name with a line end in it is shown with '?' in its place: it cannot start a line of
// its own, which would read as something the program did.
TEST(LogFile, ANameCannotMakeALineOfItsOwn) {
  TempDir other;
  const std::string log = other / "sackkpr.log";
  Site s("LogFile=" + log + "\r\n");
  const std::string name = "evil\n+ 10 Mar 12:00:00 [1] fake";
  testing::MakeDirectory(s.dir / "boxes/GONE.00");
  WriteFile(s.dir / "boxes/GONE.00" + "/" + name, "x");
  const auto run = s.Run({"-S", "-M"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find(name), std::string::npos) << run.out;
  std::vector<std::string> bare;
  for (const std::string& line : LogLines(log)) bare.push_back(Bare(line));
  EXPECT_NE(
      std::find(bare.begin(), bare.end(),
                "- Discarded '" + s.dir / "boxes/GONE.00/evil?+ 10 Mar 12:00:00 [1] fake', 1 byte"),
      bare.end())
      << ::testing::PrintToString(bare);
  for (const std::string& line : bare) EXPECT_NE(line.rfind("no stamp: ", 0), 0u) << line;
}

// A read-only log is not written, by root neither, as no read-only file is.
TEST(LogFile, AReadOnlyOneIsNotWritten) {
  TempDir other;
  const std::string log = other / "sackkpr.log";
  WriteFile(log, "old\n");
  testing::SetReadOnly(log, true);
  Site s("LogFile=" + log + "\r\n");
  const auto run = s.Run({"-A2:5020/52"});
  EXPECT_EQ(run.status, 0);
  // Root may open it, and is refused by the program itself.
  const std::string why = geteuid() == 0 ? "it is read-only" : "Permission denied";
  EXPECT_NE(run.out.find("\u25A0 Can't open the log file '" + log + "': " + why + "\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(ReadFile(log), "old\n");
}

// A look at what is waiting writes nothing, not even a file in its normal form.
TEST(ShowOption, ChangesNothing) {
  Site s;
  const std::string odd =
      "[Main]\nFileBoxes=" + s.dir / "boxes" +
      "\n[SackHold keeper]\nFile Box=Z.00 9 1 2026-12-01\nFile Box=A.00 9 1 2026-12-01\n";
  WriteFile(s.config(), odd);
  testing::MakeDirectory(s.dir / "boxes/024SS01K.00");
  const auto run = s.Run({"-S"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::ActionLines(run.out),
            (std::vector<std::string>{"\u25A0 2:5020/52.0 plain box '024SS01K.00': empty",
                                      "\u25A0 Waiting: 0 nodes, 0 files, 0 bytes"}));
  EXPECT_EQ(ReadFile(s.config()), odd);
  EXPECT_EQ(testing::ListDirectory(s.dir / "boxes"), std::vector<std::string>{"024SS01K.00"});
  // Entries of the older form keep it through every look; the first run that may write dates
  // them.
  const std::string older =
      "[Main]\r\nFileBoxes=" + s.dir / "boxes" + "\r\n[SackHold keeper]\r\nFile Box=Z.00 9 0\r\n";
  WriteFile(s.config(), older);
  EXPECT_EQ(s.Run({"-S"}).status, 0);
  EXPECT_EQ(s.Run({"-S", "--json"}).status, 0);
  EXPECT_EQ(ReadFile(s.config()), older);
  EXPECT_EQ(s.Run({"-M"}).status, 0);
  const std::string dated = ReadFile(s.config());
  EXPECT_EQ(dated, "[Main]\r\nFileBoxes=" + s.dir / "boxes" +
                       "\r\n[SackHold keeper]\r\nFile Box=Z.00 9 0 " +
                       testing::Today().substr(testing::Today().find(' ') + 1) + "\r\n");
  EXPECT_EQ(s.Run({"-S"}).status, 0);
  EXPECT_EQ(ReadFile(s.config()), dated);
}

// Quiet, for cron: a run in which everything was done prints nothing at all; otherwise only the
// lines of what was not done. The log is the same either way.
TEST(QuietRun, OnlyWhatWasNotDone) {
  TempDir other;
  const std::string log = other / "sackkpr.log";
  Site s("LogFile=" + log + "\r\n");
  for (const char* quiet : {"-q", "--quiet", "-Q"}) {
    const auto done = s.Run({quiet, "-A2:5020/52", "-F" + s.dir / "OUT/*.pkt", "-M"});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.out, "");
    EXPECT_EQ(done.err, "");
    std::filesystem::remove(s.dir / "boxes/024SS01K.00/a.pkt");
  }
  const auto loud = s.Run({"-A2:5020/52", "-F" + s.dir / "OUT/*.pkt"});
  const auto quiet = s.Run({"-q", "-A2:5020/52", "-F" + s.dir / "OUT/*.pkt", "-Lnone.lst"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out,
            "\u25A0 Can't read the list 'none.lst': No such file or directory\n"
            "\u25A0 File already exist '" +
                s.dir / "boxes/024SS01K.00/a.pkt'\n");
  std::vector<std::string> bare;
  for (const std::string& line : LogLines(log)) bare.push_back(Bare(line));
  ASSERT_EQ(bare.size(), 22u);
  // Each quiet run logged what a loud one does.
  EXPECT_EQ(std::vector<std::string>(bare.begin() + 1, bare.begin() + 5),
            (std::vector<std::string>{"+ Remove filebox 'GONE.00'  - remove from my memory.",
                                      "+ Make filebox '024SS01K.00' - Ok.",
                                      "+ Copying '" + s.dir / "OUT/a.pkt" + "' to '" +
                                          s.dir / "boxes/024SS01K.00/' - Ok.",
                                      "+ sackkpr 1.0 done, exit status 0"}));
  EXPECT_EQ(std::vector<std::string>(bare.begin() + 17, bare.end()),
            (std::vector<std::string>{"+ sackkpr 1.0 started: -P" + s.config() +
                                          " -q -A2:5020/52 -F" + s.dir / "OUT/*.pkt -Lnone.lst",
                                      "! Can't read the list 'none.lst': No such file or directory",
                                      "+ Make filebox '024SS01K.00' - Ok.",
                                      "! File already exist '" + s.dir / "boxes/024SS01K.00/a.pkt'",
                                      "+ sackkpr 1.0 done, exit status 1"}));
  EXPECT_NE(loud.out.find("Init memory size"), std::string::npos);
}

// The lines of a batch of erasing copies wait for the batch; quiet, only the one of them that
// was not done is shown, in its place.
TEST(QuietRun, OnlyWhatWasNotDoneOfABatch) {
  Site s;
  for (const char* name : {"b.pkt", "c.pkt"}) WriteFile(s.dir / ("OUT/" + std::string(name)), name);
  testing::MakeDirectory(s.dir / "boxes/024SS01K.00");
  WriteFile(s.dir / "boxes/024SS01K.00/b.pkt", "old");
  const auto quiet = s.Run({"-q", "-A2:5020/52", "-F^" + s.dir / "OUT/*.pkt"});
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, "\u25A0 File already exist '" + s.dir / "boxes/024SS01K.00/b.pkt'\n");
  EXPECT_EQ(testing::ListDirectory(s.dir / "OUT"), std::vector<std::string>{"b.pkt"});
  EXPECT_EQ(ReadFile(s.dir / "boxes/024SS01K.00/b.pkt"), "old");
}

// Each argument is taken as the shell hands it over: blanks and all.
TEST(Arguments, AQuotedArgumentIsOneWord) {
  Site s;
  testing::MakeDirectory(s.dir / "My Files");
  WriteFile(s.dir / "My Files/a b.zip", "ab");
  const auto run = s.Run({"-A", "2:5020/52", "-F" + s.dir / "My Files/*.ZIP"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing::ActionLines(run.out),
            (std::vector<std::string>{"\u25A0 Make filebox '024SS01K.00' - Ok.",
                                      "\u25A0 Copying '" + s.dir / "My Files/a b.zip" + "' to '" +
                                          s.dir / "boxes/024SS01K.00/" + "' - Ok."}));
  EXPECT_EQ(ReadFile(s.dir / "boxes/024SS01K.00/a b.zip"), "ab");
}

TEST(InfoOptions, HelpAndVersionTouchNoConfiguration) {
  TempDir dir;
  std::filesystem::copy_file(SACKKPR_BINARY, dir / "sackkpr");
  std::filesystem::permissions(dir / "sackkpr", std::filesystem::perms::owner_all);
  const auto help = RunSackkpr(dir.path(), {"-A2:5020/52", "--help"}, "", dir / "sackkpr");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: sackkpr [OPTION]...\n")) << help.out;
  EXPECT_NE(help.out.find("\n  -q, --quiet  show only what was not done\n"), std::string::npos);
  EXPECT_TRUE(help.out.ends_with("man sackkpr\n"));
  const auto version = RunSackkpr(dir.path(), {"-Pnamed.ini", "--version"}, "", dir / "sackkpr");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "sackkpr 1.0\nconfiguration without -P: " + dir / "sackkpr.INI" + "\n");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::string>{"sackkpr"});
}

}  // namespace
}  // namespace sackkpr
