// Copies made by many workers: every run gives the lines, the log, the files and the exit status
// of the same run made one copy at a time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::MakeDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What a run left: its console, its log without times and process numbers, and every file, with
// the site's own path written "$D".
struct Outcome {
  int status = -1;
  std::vector<std::string> out;
  std::string err, log;
  std::map<std::string, std::string> files;
};

// Files of `size` bytes named "<stem><i>.bin", each of its own bytes.
void Files(const std::string& dir, const std::string& stem, int count, size_t size) {
  MakeDirectory(dir);
  for (int i = 0; i < count; ++i) {
    std::string bytes(size + static_cast<size_t>(i), static_cast<char>('a' + i % 26));
    bytes += stem + std::to_string(i);
    WriteFile(dir + "/" + stem + std::to_string(i) + ".bin", bytes);
  }
}

// Runs as nobody, in a site that nobody owns, so that a file of mode 0 cannot be read.
Outcome RunAt(const std::function<void(const std::string&)>& setup,
              const std::vector<std::string>& args, const std::string& jobs) {
  TempDir site;
  const std::string d = site.path();
  MakeDirectory(d + "/boxes");
  WriteFile(d + "/sack.ini", "[Main]\r\nFileBoxes=" + d +
                                 "/boxes\r\nAddress=2:5020/52\r\nLogFile=" + d + "/sack.log\r\n");
  setup(d);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(d)) {
    (void)lchown(entry.path().c_str(), kNobody, kNobody);
  }
  (void)chown(d.c_str(), kNobody, kNobody);
  std::vector<std::string> words{"--jobs=" + jobs, "-P" + d + "/sack.ini"};
  for (const std::string& arg : args) words.push_back(Replaced(arg, "$D", d));
  testing::Launch launch;
  launch.as_nobody = true;
  const testing::RunResult run = testing::RunBounded(d, words, launch);
  Outcome outcome{run.status,
                  testing::ActionLines(Replaced(run.out, d, "$D")),
                  Replaced(run.err, d, "$D"),
                  "",
                  {}};
  std::istringstream log(ReadFile(d + "/sack.log"));
  for (std::string line; std::getline(log, line);) {
    testing::LogLine parts;
    outcome.log += testing::SplitLogLine(line, &parts)
                       ? std::string(1, parts.mark) + " " +
                             Replaced(Replaced(parts.text, d, "$D"), "--jobs=" + jobs + " ", "") +
                             "\n"
                       : line + "\n";
  }
  for (auto& [name, what] : testing::Snapshot(d)) {
    if (name != "/sack.log") outcome.files[name] = Replaced(what, d, "$D");
  }
  return outcome;
}

TEST(Jobs, ManyWorkersSayAndLeaveWhatOneDoes) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> setup;
    std::vector<std::string> args;
    int status;
  };
  // Masks of one argument or list, whose copies may still be made while the next is matched.
  const auto masks = [](const std::string& d, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += Replaced(line, "$D", d) + "\r\n";
    WriteFile(d + "/masks.lst", text);
  };
  const std::vector<Case> cases = {
      {"kept copies, large ones among them, one unreadable, one whose name is in the box, and a "
       "mask over the box",
       [&](const std::string& d) {
         Files(d + "/src", "f", 300, 3000);
         Files(d + "/src", "big", 3, 1 << 20);
         chmod((d + "/src/f9.bin").c_str(), 0);
         MakeDirectory(d + "/boxes/024SS001.00");
         WriteFile(d + "/boxes/024SS001.00/f7.bin", "there before");
         WriteFile(d + "/boxes/024SS001.00/big1.bin", "there before");
         masks(d, {"$D/src/*", "$D/boxes/024SS001.00/f9*", "$D/src/f9.bin"});
       },
       {"-A2:5020/1", "-F@$D/masks.lst"},
       1},
      {"sources that go, a read-only one, their directory listed again, a mask over the box",
       [&](const std::string& d) {
         Files(d + "/a", "e", 200, 100);
         Files(d + "/b", "t", 200, 100);
         chmod((d + "/b/t3.bin").c_str(), 0444);
         Files(d + "/c", "e", 50, 10);
         masks(d,
               {"^$D/a/*", "$D/boxes/024SS001.00/e9*", "#$D/b/*", "$D/a/*", "$D/b/t1*", "^$D/c/*"});
       },
       {"-A2:5020/1", "-F@$D/masks.lst"},
       1},
      {"names that come twice into one box, from two directories and two masks",
       [&](const std::string& d) {
         Files(d + "/a", "x", 6, 1 << 20);
         Files(d + "/b", "x", 100, 20);
         Files(d + "/c", "x", 100, 30);
         masks(d, {"$D/a/*", "$D/b/*", "^$D/c/*", "$D/a/x1*"});
       },
       {"-A2:5020/1", "-F@$D/masks.lst"},
       1},
      {"a batch list to many boxes, with sources that go and lines of list mode",
       [](const std::string& d) {
         Files(d + "/a", "k", 60, 10);
         Files(d + "/c", "e", 40, 10);
         std::string list;
         for (int node = 1; node <= 12; ++node) {
           list +=
               "2:5020/" + std::to_string(node) + " " + d + "/a/k" + std::to_string(node % 3) + "*";
           list += node == 5 ? " ^" + d + "/c/*\r\n" : "\r\n";
         }
         WriteFile(d + "/jobs.lst", list);
         WriteFile(d + "/listed.lst", "2:5020/1 ^" + d + "/a/k5*\r\n2:5020/2 " + d + "/c/*\r\n");
       },
       {"-L$D/jobs.lst", "-T", "-L$D/listed.lst"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome one = RunAt(c.setup, c.args, "1");
    if (one.status == testing::kCannotDropPrivileges) GTEST_SKIP() << "no user nobody to run as";
    const Outcome eight = RunAt(c.setup, c.args, "8");
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_EQ(eight.log, one.log);
    EXPECT_EQ(eight.files, one.files);
    // The runs did what they were asked, and failed where they had to.
    EXPECT_EQ(one.status, c.status);
    EXPECT_NE(one.log.find("- Ok."), std::string::npos);
  }
}

// Root beside the owner of the boxes: every thread lets its sources go as root, which alone may
// write their directory, even one made while the run acted as the boxes' owner.
TEST(Jobs, EveryWorkerOfARootRunActsAsRootOutsideTheBoxes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const std::string jobs : {"1", "8"}) {
    SCOPED_TRACE("--jobs=" + jobs);
    TempDir site;
    const std::string d = site.path();
    MakeDirectory(d + "/boxes");
    ASSERT_EQ(chown((d + "/boxes").c_str(), kNobody, kNobody), 0);
    Files(d + "/out", "f", 200, 100);
    chmod((d + "/out").c_str(), 0755);
    WriteFile(d + "/sack.ini", "[Main]\r\nFileBoxes=" + d + "/boxes\r\nAddress=2:5020/52\r\n");
    const testing::RunResult run = testing::RunBounded(
        d, {"--jobs=" + jobs, "-P" + d + "/sack.ini", "-A2:5020/52", "-F^" + d + "/out/*"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> lines = testing::ActionLines(run.out);
    EXPECT_EQ(lines.size(), 201u);  // the box made, and each copy
    for (const std::string& line : lines)
      EXPECT_NE(line.find("' - Ok."), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_empty(d + "/out"));
    size_t copies = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(d + "/boxes/024SS01K.00")) {
      ++copies;
    }
    EXPECT_EQ(copies, 200u);
  }
}

// A run that can have fewer threads than its jobs, or none, does all the work with those it has:
// thread creation is made to fail from its first, or its third, try on.
TEST(Jobs, FewerThreadsThanJobsDoAllTheWork) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime makes threads of its own";
#endif
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  for (const std::string from : {"1", "3"}) {
    SCOPED_TRACE("threads fail from the try " + from + " on");
    TempDir site;
    const std::string d = site.path();
    MakeDirectory(d + "/boxes");
    Files(d + "/out", "f", 200, 100);
    WriteFile(d + "/sack.ini", "[Main]\r\nFileBoxes=" + d + "/boxes\r\nAddress=2:5020/52\r\n");
    const std::string fail = ":error=EAGAIN:when=" + from + "+";
    const testing::RunResult run = testing::RunSackkpr(
        d,
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=clone,clone3", "-e", "inject=clone" + fail,
         "-e", "inject=clone3" + fail, "--", SACKKPR_BINARY, "--jobs=8", "-P" + d + "/sack.ini",
         "-A2:5020/52", "-F^" + d + "/out/*"},
        "", "/usr/bin/strace");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> lines = testing::ActionLines(run.out);
    EXPECT_EQ(lines.size(), 201u);  // the box made, and each copy
    for (const std::string& line : lines)
      EXPECT_NE(line.find("' - Ok."), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_empty(d + "/out"));
  }
}

// Under a low limit of open files, the copies handed out ahead and the batch waiting for its
// sync share what may be open: every copy is made, as with one job.
TEST(Jobs, ALowLimitOfOpenFilesFailsNoCopy) {
  for (const std::string jobs : {"8", "32"}) {
    SCOPED_TRACE("--jobs=" + jobs);
    TempDir site;
    const std::string d = site.path();
    MakeDirectory(d + "/boxes");
    Files(d + "/out", "f", 2000, 10);
    WriteFile(d + "/sack.ini", "[Main]\r\nFileBoxes=" + d + "/boxes\r\nAddress=2:5020/52\r\n");
    const testing::RunResult run = testing::RunSackkpr(
        d,
        {"-c", "ulimit -n 300 && exec \"$0\" \"$@\"", SACKKPR_BINARY, "--jobs=" + jobs,
         "-P" + d + "/sack.ini", "-A2:5020/52", "-F^" + d + "/out/*"},
        "", "/bin/sh");
    EXPECT_EQ(run.status, 0) << run.err;
    size_t done = 0;
    for (const std::string& line : testing::ActionLines(run.out)) {
      done += line.find("' - Ok.") != std::string::npos;
    }
    EXPECT_EQ(done, 2001u);  // the box made, and each copy
    EXPECT_TRUE(std::filesystem::is_empty(d + "/out"));
  }
}

}  // namespace
}  // namespace sackkpr
