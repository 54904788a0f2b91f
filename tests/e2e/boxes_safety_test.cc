// Boxes and sources under pressure, through the real program: links where boxes and lists should
// be, boxes a run has just filled, full disks, sources that cannot go or that grow, modes, and
// addresses that no box name can hold.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "test_util.h"

namespace sackkpr {
namespace {

using std::chrono::steady_clock;
using testing::ActionLines;
using testing::Exists;
using testing::ListDirectory;
using testing::ReadFile;
using testing::RunBounded;
using testing::RunResult;
using testing::Snapshot;
using testing::TempDir;
using testing::Today;
using testing::WriteFile;
using Names = std::vector<std::string>;

const std::string kMark = "\u25A0 ";
constexpr uid_t kNobody = 65534;

std::string MakeLine(const std::string& box) { return kMark + "Make filebox '" + box + "' - Ok."; }

std::string CopyLine(const std::string& source, const std::string& box_path,
                     const std::string& end = "- Ok.") {
  return kMark + "Copying '" + source + "' to '" + box_path + "' " + end;
}

// `end` (" - Ok.", " Don't remove.") brings a blank of its own: two follow the quote.
std::string RemoveLine(const std::string& box, const std::string& end) {
  return kMark + "Remove filebox '" + box + "' " + end;
}

std::string NoBoxLine(const std::string& address) {
  return kMark + "No filebox for '" + address +
         "': zones and points go up to 1023, nets and nodes up to 32767";
}

std::string UpdateLine(const std::string& list) { return kMark + "Update '" + list + "'"; }

// How the program is started: its umask, and whether it runs as nobody instead of root.
// The program came to its end by itself, not by a signal; what it did is told by its lines.
bool Ended(const RunResult& run) { return run.status >= 0; }

std::string Octal(mode_t mode) {
  char text[16];
  std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(mode));
  return text;
}

std::string ModeOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "missing";
  return Octal(st.st_mode & 07777);
}

// Compares long contents without printing them whole.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const size_t at = static_cast<size_t>(differ.first - actual.begin());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes instead of " << expected.size() << ", first differing at "
         << at << ": " << ::testing::PrintToString(actual.substr(at, 40)) << " instead of "
         << ::testing::PrintToString(expected.substr(at, 40));
}

// A configuration with a box root and a directory of sources beside it.
struct Site {
  explicit Site(const std::string& address = "2:5020/52") : address(address) {
    testing::MakeDirectory(root());
    testing::MakeDirectory(dir / "OUT");
    WriteFile(config(), head());
  }
  std::string config() const { return dir / "sack.ini"; }
  std::string root() const { return dir / "boxes"; }
  std::string head() const {
    return "[Main]\r\nFileBoxes=" + root() + "\r\nAddress=" + address + "\r\n";
  }
  std::string box(const std::string& name) const { return root() + "/" + name + "/"; }
  RunResult Run(Names args, const testing::Launch& child = {}) const {
    args.insert(args.begin(), "-P" + config());
    return RunBounded(dir.path(), args, child);
  }
  TempDir dir;
  std::string address;
};

TEST(BoxesSafety, ExpiringEmptiesAndRemovesOnlyARealDirectory) {
  using Setup = std::function<void(const Site&, const std::string& box)>;
  struct Case {
    const char* what;
    Setup setup;
    bool removed;
  };
  const auto link_to = [](const std::string& relative) {
    return [relative](const Site& s, const std::string& box) {
      ASSERT_EQ(symlink((s.dir / relative).c_str(), box.c_str()), 0);
    };
  };
  const std::vector<Case> cases = {
      {"a link to a directory outside the root", link_to("elsewhere"), false},
      {"a link to another box", link_to("boxes/024SS02D.00"), false},
      {"a link to a file", link_to("elsewhere/a.pkt"), false},
      {"a dangling link", link_to("nowhere"), false},
      {"a file", [](const Site&, const std::string& box) { WriteFile(box, "not a box"); }, false},
      {"a FIFO",
       [](const Site&, const std::string& box) { ASSERT_EQ(mkfifo(box.c_str(), 0644), 0); }, false},
      {"a directory with a hidden file",
       [](const Site&, const std::string& box) {
         testing::MakeDirectory(box);
         WriteFile(box + "/mail.pkt", "pkt");
         WriteFile(box + "/.hidden", "hidden");
       },
       true},
      // The links inside go, what they lead to stays.
      {"a directory with links to a directory and a file outside",
       [](const Site& s, const std::string& box) {
         testing::MakeDirectory(box);
         WriteFile(box + "/.hidden", "hidden");
         ASSERT_EQ(symlink((s.dir / "elsewhere").c_str(), (box + "/dir").c_str()), 0);
         ASSERT_EQ(symlink((s.dir / "elsewhere/a.pkt").c_str(), (box + "/a.pkt").c_str()), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    testing::MakeDirectory(s.dir / "elsewhere");
    WriteFile(s.dir / "elsewhere/a.pkt", "a");
    WriteFile(s.dir / "elsewhere/.hidden", "hidden");
    testing::MakeDirectory(s.root() + "/024SS02D.00");
    WriteFile(s.root() + "/024SS02D.00/b.pkt", "b");
    const std::string box = s.root() + "/024SS01K.00";
    c.setup(s, box);
    const std::string text =
        s.head() + "[SackHold keeper]\r\nFile Box=024SS01K.00 0 1 2020-01-01\r\n";
    WriteFile(s.config(), text);
    const auto outside = Snapshot(s.dir / "elsewhere");
    const auto boxes = Snapshot(s.root());

    const RunResult run = s.Run({"-M"});
    EXPECT_TRUE(Ended(run)) << run.err;
    // The line of the box, then what was erased in it, if anything.
    Names lines = ActionLines(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              RemoveLine("024SS01K.00", c.removed ? " - Ok." : " Don't remove: Not a directory."));
    for (size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind("\u25A0 Discarded for 2:5020/52.0: ", 0), 0u) << lines[i];
    }
    EXPECT_LE(lines.size(), 2u);
    EXPECT_EQ(Snapshot(s.dir / "elsewhere"), outside);
    if (c.removed) {
      EXPECT_FALSE(Exists(box));
      EXPECT_EQ(ListDirectory(s.root()), Names{"024SS02D.00"});
      EXPECT_EQ(ReadFile(s.config()).find("File Box="), std::string::npos);
    } else {
      EXPECT_EQ(Snapshot(s.root()), boxes);
      EXPECT_EQ(ReadFile(s.config()), text);
    }
  }
}

TEST(BoxesSafety, ABoxThatABatchFilledIsNotExpiredByTheSameRun) {
  struct Case {
    const char* what;
    bool box_exists;  // with an old file in it
    std::string job;
  };
  const std::vector<Case> cases = {
      {"a new box with a copy", false, "2:5020/1 ^OUT/MAIL.PKT"},
      {"an old box with a copy", true, "2:5020/1 ^OUT/MAIL.PKT"},
      {"an old box made again", true, "2:5020/1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    const std::string spared = s.box("024SS001.00");
    if (c.box_exists) {
      testing::MakeDirectory(spared);
      WriteFile(spared + "OLD.PKT", "old");
    }
    // Expired as well, but not touched by the batch: it goes.
    testing::MakeDirectory(s.box("024SS002.00"));
    WriteFile(s.box("024SS002.00") + "X.PKT", "x");
    WriteFile(s.dir / "OUT/MAIL.PKT", "mail");
    WriteFile(s.dir / "jobs.lst", c.job + "\r\n");
    const std::string keeper = "[SackHold keeper]\r\nFile Box=024SS001.00 0 1 2020-01-01\r\n";
    WriteFile(s.config(), s.head() + keeper + "File Box=024SS002.00 0 1 2020-01-01\r\n");

    const RunResult run = s.Run({"-Ljobs.lst", "-M"});
    EXPECT_TRUE(Ended(run)) << run.err;
    const bool sends = c.job.find('^') != std::string::npos;
    Names lines = {MakeLine("024SS001.00")};
    if (sends) lines.push_back(CopyLine(s.dir / "OUT/MAIL.PKT", spared));
    lines.push_back(RemoveLine("024SS001.00",
                               " Don't remove: this run made it and may have filled it; the next "
                               "-M takes it."));
    lines.push_back(RemoveLine("024SS002.00", " - Ok."));
    lines.push_back("\u25A0 Discarded for 2:5020/2.0: 1 file, 1 byte");
    EXPECT_EQ(ActionLines(run.out), lines);

    Names held;
    if (sends) held.push_back("MAIL.PKT");
    if (c.box_exists) held.push_back("OLD.PKT");
    ASSERT_TRUE(testing::IsDirectory(spared));
    EXPECT_EQ(ListDirectory(spared), held);
    if (sends) {
      EXPECT_EQ(ReadFile(spared + "MAIL.PKT"), "mail");
    }
    EXPECT_EQ(Exists(s.dir / "OUT/MAIL.PKT"), !sends);
    EXPECT_EQ(ListDirectory(s.root()), Names{"024SS001.00"});
    EXPECT_EQ(ReadFile(s.config()), s.head() + keeper);
  }
}

TEST(BoxesSafety, AListIsNeverWrittenThroughALink) {
  struct Case {
    const char* what;
    std::string target;  // what TOBESENT.$$$ leads to, from the box
    bool absolute;
  };
  const std::vector<Case> cases = {
      {"a link to a file outside", "outside/victim.lst", true},
      {"a relative link to a file outside", "../../outside/victim.lst", false},
      {"a dangling link", "outside/new.lst", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    testing::MakeDirectory(s.dir / "outside");
    // The Ctrl-Z near the end is where an append would cut the file.
    const std::string victim = "C:\\KEEP\\ME.PKT\r\n\x1A and what follows it";
    WriteFile(s.dir / "outside/victim.lst", victim);
    WriteFile(s.dir / "OUT/a.pkt", "a");
    const std::string box = s.box("024SS01K.00");
    testing::MakeDirectory(box);
    const std::string target = c.absolute ? s.dir / c.target : c.target;
    ASSERT_EQ(symlink(target.c_str(), (box + "TOBESENT.$$$").c_str()), 0);
    auto before = Snapshot(s.dir.path());
    before.erase("/boxes/024SS01K.00/TOBESENT.$$$");

    const RunResult run = s.Run({"-T", "-A2:5020/52", "-F" + s.dir / "OUT/a.pkt"});
    EXPECT_TRUE(Ended(run)) << run.err;
    const Names lines = ActionLines(run.out);
    ASSERT_FALSE(lines.empty()) << run.out;
    EXPECT_EQ(lines.front(), MakeLine("024SS01K.00"));
    EXPECT_EQ(ReadFile(s.dir / "outside/victim.lst"), victim);
    EXPECT_FALSE(Exists(s.dir / "outside/new.lst"));
    // Whatever became of the link, nothing but the box's own list may have changed.
    auto after = Snapshot(s.dir.path());
    after.erase("/boxes/024SS01K.00/TOBESENT.$$$");
    EXPECT_EQ(after, before);
  }
}

TEST(BoxesSafety, RunsOnTwoConfigurationsKeepEachOthersListLines) {
  // Two configurations share a box root, so their locks keep no run off the other's list.
  Site s;
  const std::string other = s.dir / "other.ini";
  WriteFile(other, s.head());
  const std::string box = s.box("024SS01K.00"), list = box + "TOBESENT.$$$";
  testing::MakeDirectory(box);
  constexpr int kRuns = 20, kFiles = 20;
  std::set<std::string> expected;
  for (int run = 0; run < kRuns; ++run) {
    for (int file = 0; file < kFiles; ++file) {
      const std::string name =
          s.dir / "OUT/R" + std::to_string(run) + "F" + std::to_string(file) + ".PKT";
      WriteFile(name, "p");
      expected.insert(name);
    }
  }
  std::vector<RunResult> runs(kRuns);
  std::vector<std::thread> threads;
  for (int run = 0; run < kRuns; ++run) {
    threads.emplace_back([&, run] {
      const std::string config = run % 2 ? other : s.config();
      runs[run] = RunBounded(s.dir.path(), {"-P" + config, "-T", "-A2:5020/52",
                                            "-F" + s.dir / "OUT/R" + std::to_string(run) + "F*"});
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_EQ(runs[run].status, 0) << "run " << run << ": " << runs[run].out;
    EXPECT_EQ(ActionLines(runs[run].out), (Names{MakeLine("024SS01K.00"), UpdateLine(list)}))
        << "run " << run;
  }
  std::multiset<std::string> listed;
  std::istringstream lines(ReadFile(list));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty() || line.back() != '\r') << "a line without its CR LF: " << line;
    listed.insert(line.substr(0, line.size() - 1));
  }
  Names missing;
  for (const std::string& name : expected) {
    if (listed.count(name) != 1) missing.push_back(name);
  }
  EXPECT_EQ(listed.size(), expected.size()) << "lines in the list of " << expected.size();
  EXPECT_EQ(missing.size(), 0u) << "files not listed once, the first: "
                                << (missing.empty() ? "" : missing.front());
  EXPECT_EQ(ListDirectory(box), Names{"TOBESENT.$$$"});
}

// The process id of a process that has ended.
pid_t GonePid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(BoxesSafety, ABusyFlagIsTakenOverOnlyWhenItIsStale) {
  struct Case {
    const char* what;
    std::string flag;    // what the flag holds
    int age;             // its age, in seconds
    std::string reason;  // of the takeover; empty: the node stays busy
  };
  const std::string gone = std::to_string(GonePid()), alive = std::to_string(getpid());
  const std::vector<Case> cases = {
      {"a process that is gone, 2 min ago", gone + "\n", 120, "process " + gone + " is gone"},
      {"a process that is gone, without a line end", gone, 120, "process " + gone + " is gone"},
      {"a process that is gone, 30 s ago", gone + "\n", 30, ""},
      {"a live process, 2 h ago", alive + "\n", 7200, ""},
      {"no process id, 2 h ago", "", 7200, ""},
      {"no process id, 13 h ago", "", 13 * 3600, "it names no process and is 13 h old"},
      {"no number, 13 h ago", "binkd\n", 13 * 3600, "it names no process and is 13 h old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site s;
    const std::string outb = s.dir / "outb", busy = outb + "/139c0034.bsy";
    const std::string flow = outb + "/139c0034.flo", file = s.dir / "OUT/a.pkt";
    testing::MakeDirectory(outb);
    WriteFile(s.config(), s.head() + "Outbound=" + outb + "\r\n");
    WriteFile(file, "a");
    WriteFile(busy, c.flag);
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= c.age;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, busy.c_str(), times, 0), 0);

    const RunResult run = s.Run({"-T", "-A2:5020/52", "-F" + file});
    if (c.reason.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(ActionLines(run.out),
                (Names{UpdateLine(flow) + " - Don't update: the node is busy."}));
      EXPECT_EQ(ReadFile(busy), c.flag);
      EXPECT_EQ(ListDirectory(outb), Names{"139c0034.bsy"});
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(
          ActionLines(run.out),
          (Names{kMark + "Stale busy flag '" + busy + "' removed: " + c.reason, UpdateLine(flow)}));
      EXPECT_EQ(ReadFile(flow), file + "\r\n");
      EXPECT_EQ(ListDirectory(outb), Names{"139c0034.flo"});
    }
  }
}

// Mounts a small tmpfs and always takes it off again.
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    testing::MakeDirectory(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Fills the file system of `path` until nothing fits.
void Fill(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(4096, 'f');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

TEST(BoxesSafety, AFullDiskLeavesTheListAsItWas) {
  TempDir dir;
  const SmallDisk disk(dir / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  testing::MakeDirectory(dir / "OUT");
  // Long names, so that every appended line needs a new page of the disk.
  const std::string file = dir / "OUT" + "/" + std::string(150, 'A') + ".PKT";
  WriteFile(file, "a");
  const std::string config = dir / "sack.ini", outb = dir / "disk/outb";
  const std::string head = "[Main]\r\nFileBoxes=" + dir / "disk" + "\r\nAddress=2:5020/52\r\n";
  const std::string box = dir / "disk/024SS01K.00/";

  const std::string line(62, 'L');
  std::string page;  // 4096 bytes of lines
  while (page.size() < 4096) page += line + "\r\n";
  struct Case {
    const char* what;
    std::optional<std::string> old_list;  // none: there is no list yet
    size_t kept;                          // how much of it stays before the new lines
    bool flow = false;                    // binkd's flow file instead of the box's list
  };
  const std::vector<Case> cases = {
      {"a full page", page, 4096},
      {"a Ctrl-Z as the last byte", page.substr(0, 4095) + "\x1A", 4095},
      {"a Ctrl-Z before the end", page + page.substr(0, 3996) + "\x1A" + std::string(99, 'z'),
       8092},
      {"no list yet", std::nullopt, 0},
      {"no flow file yet", std::nullopt, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(box);
    std::filesystem::remove_all(outb);
    testing::MakeDirectory(box);
    testing::MakeDirectory(outb);
    const std::string list = c.flow ? outb + "/139c0034.flo" : box + "TOBESENT.$$$";
    if (c.old_list) WriteFile(list, *c.old_list);
    WriteFile(config, head + (c.flow ? "Outbound=" + outb + "\r\n" : ""));
    const Names before = ListDirectory(c.flow ? outb : box);
    Fill(dir / "disk/filler");
    RunResult run = RunBounded(dir.path(), {"-P" + config, "-T", "-A2:5020/52", "-F" + file});
    EXPECT_TRUE(Ended(run)) << run.err;
    // Into the outbound, no box is made.
    const Names make = c.flow ? Names{} : Names{MakeLine("024SS01K.00")};
    Names full = make;
    full.push_back(UpdateLine(list) + " - Don't update: No space left on device.");
    EXPECT_EQ(ActionLines(run.out), full);
    if (c.old_list) {
      EXPECT_TRUE(SameBytes(ReadFile(list), *c.old_list));
    }
    EXPECT_EQ(ListDirectory(c.flow ? outb : box), before) << "a list where there was none";

    unlink((dir / "disk/filler").c_str());
    run = RunBounded(dir.path(), {"-P" + config, "-T", "-A2:5020/52", "-F" + file});
    Names updated = make;
    updated.push_back(UpdateLine(list));
    EXPECT_EQ(ActionLines(run.out), updated);
    // What stays, its last line ended where it was cut, and the new line.
    std::string kept = c.old_list.value_or("").substr(0, c.kept);
    if (!kept.empty() && kept.back() != '\n') kept += kept.back() == '\r' ? "\n" : "\r\n";
    EXPECT_TRUE(SameBytes(ReadFile(list), kept + file + "\r\n"));
  }
}

// A memory file that may grow but never shrink, reached by a link in the sources' directory.
class SealedFile {
 public:
  explicit SealedFile(const std::string& contents) {
    fd_ = memfd_create("sealed", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (fd_ < 0) return;
    sealed_ =
        write(fd_, contents.data(), contents.size()) == static_cast<ssize_t>(contents.size()) &&
        fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK) == 0;
  }
  ~SealedFile() {
    if (fd_ >= 0) close(fd_);
  }
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;
  bool sealed() const { return sealed_; }
  std::string path() const {
    return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd_);
  }

 private:
  int fd_ = -1;
  bool sealed_ = false;
};

// A home with a box root and a configuration, beside a directory of sources, all of root's; the
// home can be given to nobody, for runs as nobody.
struct Home {
  Home() {
    EXPECT_EQ(chmod(dir.path().c_str(), 0755), 0);
    testing::MakeDirectory(home + "/boxes");
    testing::MakeDirectory(dir / "OUT");
    WriteFile(config, "[Main]\r\nFileBoxes=" + home + "/boxes\r\nAddress=2:5020/52\r\n");
  }
  void GiveToNobody() const {
    for (const std::string& path : {home, home + "/boxes", config}) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
  }
  TempDir dir;
  std::string home = dir / "home", config = home + "/sack.ini", box = home + "/boxes/024SS01K.00/";
};

TEST(BoxesSafety, ASourceThatCannotGoIsKeptAndSaysSo) {
  struct Case {
    const char* what;
    char action;
    bool sealed;  // else: in a directory the run, as nobody, may not write
    const char* why;
  };
  for (const Case& c :
       {Case{"truncated through a link", '#', true,
             "it is a symbolic link, which is never followed"},
        Case{"erased from a directory it may not write", '^', false, "Permission denied"}}) {
    SCOPED_TRACE(c.what);
    if (!c.sealed && geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
    const Home h;
    const std::string source = h.dir / "OUT/a.pkt", config = h.config;
    const SealedFile sealed("mail");
    testing::Launch child;
    if (c.sealed) {
      ASSERT_TRUE(sealed.sealed());
      ASSERT_EQ(symlink(sealed.path().c_str(), source.c_str()), 0);
    } else {
      WriteFile(source, "mail");
      ASSERT_EQ(chmod(source.c_str(), 0666), 0);
      ASSERT_EQ(chmod((h.dir / "OUT").c_str(), 0555), 0);
      h.GiveToNobody();
      child.as_nobody = true;
    }

    const RunResult run =
        RunBounded(h.dir.path(),
                   {"-P" + config, "-A2:5020/52", "-F" + std::string(1, c.action) + source}, child);
    if (run.status == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot run as nobody here";
    const std::string box = h.box;
    EXPECT_EQ(ActionLines(run.out),
              (Names{MakeLine("024SS01K.00"),
                     CopyLine(source, box, "- Ok, source kept: " + std::string(c.why) + ".")}));
    EXPECT_EQ(ReadFile(box + "a.pkt"), "mail");
    EXPECT_EQ(ReadFile(source), "mail");
  }
}

TEST(BoxesSafety, ASourceOfAnotherOwnerIsCopiedWhereItMayBeRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
  struct Case {
    std::string prefix;
    std::string end;
  };
  // Readable to all, writable by its owner only, in a directory only its owner may write: a plain
  // copy needs no more, while the source of '#' or '^' cannot go.
  for (const Case& c : {Case{"", "- Ok."}, Case{"#", "- Ok, source kept: Permission denied."},
                        Case{"^", "- Ok, source kept: Permission denied."}}) {
    SCOPED_TRACE("-F" + c.prefix);
    const Home h;
    const std::string source = h.dir / "OUT/a.pkt", box = h.box;
    WriteFile(source, "mail");
    ASSERT_EQ(chmod(source.c_str(), 0644), 0);
    h.GiveToNobody();
    testing::Launch as_nobody;
    as_nobody.as_nobody = true;
    const RunResult run = RunBounded(
        h.dir.path(), {"-P" + h.config, "-A2:5020/52", "-F" + c.prefix + source}, as_nobody);
    if (run.status == testing::kCannotDropPrivileges) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(ActionLines(run.out), (Names{MakeLine("024SS01K.00"), CopyLine(source, box, c.end)}));
    EXPECT_EQ(run.status, c.end == "- Ok." ? 0 : 1);
    EXPECT_EQ(ReadFile(box + "a.pkt"), "mail");
    EXPECT_EQ(ReadFile(source), "mail");
  }
}

// How a writer appends: bursts of records, each burst through an open of its own by name, and
// pauses between them drawn evenly on a log scale.
struct Pace {
  const char* what;
  int min_burst, max_burst;
  double min_pause_log10_us, max_pause_log10_us;
};

// Appends numbered records of 64 bytes to a file at a pace, opening it anew for each burst as a
// tosser does, until it is stopped.
class Appender {
 public:
  static constexpr size_t kRecord = 64;

  Appender(const std::string& path, const Pace& pace) {
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    shared_ = new (memory) Shared();
    pid_ = fork();
    if (pid_ == 0) {
      std::mt19937 random(static_cast<unsigned>(getpid()));
      std::uniform_int_distribution<int> burst(pace.min_burst, pace.max_burst);
      std::uniform_real_distribution<double> pause_log(pace.min_pause_log10_us,
                                                       pace.max_pause_log10_us);
      uint64_t next = 0;
      while (!shared_->stop.load()) {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) _exit(1);
        for (int i = burst(random); i > 0; --i, ++next) {
          const std::string record = Record(next);
          if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(kRecord)) _exit(1);
          shared_->written.store(next + 1);
        }
        close(fd);
        std::this_thread::sleep_for(
            std::chrono::microseconds(static_cast<int>(std::pow(10.0, pause_log(random)))));
      }
      _exit(0);
    }
  }
  ~Appender() { Stop(); }
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  uint64_t written() const { return shared_ == nullptr ? 0 : shared_->written.load(); }

  // Ends the writer; how many records it wrote.
  uint64_t Stop() {
    if (pid_ > 0) {
      shared_->stop.store(true);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    return written();
  }

  static std::string Record(uint64_t n) {
    char number[24];
    std::snprintf(number, sizeof number, "%020llu ", static_cast<unsigned long long>(n));
    return number + std::string(kRecord - 22, 'r') + "\n";
  }

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> written{0};
  };
  Shared* shared_ = nullptr;
  pid_t pid_ = -1;
};

// The numbers of the records in `piece`; nothing when it holds anything but whole records.
std::optional<std::vector<uint64_t>> RecordsIn(const std::string& piece) {
  if (piece.size() % Appender::kRecord != 0) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (size_t at = 0; at < piece.size(); at += Appender::kRecord) {
    uint64_t n = 0;
    for (size_t i = at; i < at + 20; ++i) {
      if (piece[i] < '0' || piece[i] > '9') return std::nullopt;
      n = n * 10 + static_cast<uint64_t>(piece[i] - '0');
    }
    if (piece.compare(at, Appender::kRecord, Appender::Record(n)) != 0) return std::nullopt;
    numbers.push_back(n);
  }
  return numbers;
}

// Where the records of a writer went: each copy taken out of the box, and at last the source.
using Places = std::vector<std::pair<std::string, std::string>>;

// Every record the writer wrote must be in exactly one place.
void ExpectEveryRecordOnce(const Places& places, uint64_t written) {
  std::map<uint64_t, std::vector<std::string>> found;
  for (const auto& [place, contents] : places) {
    const auto numbers = RecordsIn(contents);
    EXPECT_TRUE(numbers.has_value()) << place << " holds a part of a record";
    for (const uint64_t n : numbers.value_or(std::vector<uint64_t>{})) found[n].push_back(place);
  }
  const auto where = [&found](uint64_t n) {
    const auto it = found.find(n);
    return it == found.end() ? std::string("nowhere") : it->second.front();
  };
  int reported = 0;
  uint64_t lost = 0;
  for (uint64_t n = 0; n < written; ++n) {
    const size_t times = found.count(n) ? found[n].size() : 0;
    if (times == 0) ++lost;
    if (times == 1 || ++reported > 10) continue;
    ADD_FAILURE() << "record " << n << " of " << written << " is found " << times
                  << " times; record " << n - 1 << " is in " << where(n - 1) << ", record " << n + 1
                  << " in " << where(n + 1);
  }
  EXPECT_EQ(lost, 0u) << "records lost of " << written;
  EXPECT_EQ(found.size(), written - lost) << "records that were never written";
}

TEST(BoxesSafety, ASourceThatAWriterAppendsToLosesNoRecord) {
  struct Case {
    char action;
    Pace pace;
  };
  // Bursts with pauses from 10 us to 10 ms, dense runs and quiet spells a copy fits in; and one
  // open by name for every record, as a writer that logs line by line does.
  const Pace bursts = {"bursts of 1 to 16 records, pauses of 10 us to 10 ms", 1, 16, 1.0, 4.0};
  const Pace each_200us = {"an open per record, 200 us apart", 1, 1, 2.3, 2.3};
  const Pace each_1ms = {"an open per record, 1 ms apart", 1, 1, 3.0, 3.0};
  const std::vector<Case> cases = {{'#', bursts}, {'#', each_200us}, {'#', each_1ms},
                                   {'^', bursts}, {'^', each_200us}, {'^', each_1ms}};
  // Copies that went through, by action: a slow build (sanitizers) may refuse every copy against
  // the fastest writer, whose source grows faster than it is copied, but not against all.
  std::map<char, size_t> copies;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.action) + ", " + c.pace.what);
    Site s;
    // On memory disks, where a sync takes no time, as many copies as possible go through and race
    // the writer; elsewhere a writer this fast refuses most of them.
    const SmallDisk boxes(s.root(), "64m"), sources(s.dir / "OUT", "64m");
    const std::string source = s.dir / "OUT/grows.log", box = s.box("024SS01K.00");
    const std::string copying = kMark + "Copying '" + source + "' to '" + box + "' - ";
    Appender writer(source, c.pace);
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (writer.written() == 0 && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(writer.written(), 0u);

    Places places;
    int refused = 0, kept = 0, gone = 0;
    // Until 150 copies went through, or for 3 s.
    const auto end = steady_clock::now() + std::chrono::seconds(3);
    for (int round = 0; places.size() < 150 && steady_clock::now() < end; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      const RunResult run = s.Run({"-A2:5020/52", "-F" + std::string(1, c.action) + source});
      EXPECT_TRUE(Ended(run)) << run.err;
      const Names lines = ActionLines(run.out);
      ASSERT_GE(lines.size(), 1u) << run.out;
      EXPECT_EQ(lines[0], MakeLine("024SS01K.00"));
      // Right after a move the writer may not have made its file again yet: the name asked for
      // is said to be missing.
      if (lines.size() == 2 && c.action == '^' &&
          lines[1] == kMark + "Can't send '" + source + "': No such file or directory") {
        ++gone;
        continue;
      }
      ASSERT_EQ(lines.size(), 2u) << run.out;
      if (lines[1].starts_with(copying + "Don't copying: ")) {
        EXPECT_EQ(ListDirectory(box), Names{});
        ++refused;
        continue;
      }
      ASSERT_EQ(ListDirectory(box), Names{"grows.log"});
      if (lines[1] == copying + "Ok.") {
        places.emplace_back("the copy of round " + std::to_string(round),
                            ReadFile(box + "grows.log"));
      } else {
        // The source is whole, so this copy is no place of its own.
        EXPECT_TRUE(lines[1].starts_with(copying + "Ok, source kept: ")) << lines[1];
        ++kept;
      }
      ASSERT_EQ(unlink((box + "grows.log").c_str()), 0);
    }
    const uint64_t written = writer.Stop();
    // Nothing but the source, which the writer makes again after a move.
    EXPECT_EQ(ListDirectory(s.dir / "OUT"), Exists(source) ? Names{"grows.log"} : Names{});
    places.emplace_back("the source", Exists(source) ? ReadFile(source) : "");
    ExpectEveryRecordOnce(places, written);
    copies[c.action] += places.size() - 1;
    std::printf(
        "%c, %s, %s: %llu records, %zu copies, %d refused, %d kept, %d runs found nothing\n",
        c.action, c.pace.what, boxes.mounted() ? "memory disks" : "the temporary directory",
        static_cast<unsigned long long>(written), places.size() - 1, refused, kept, gone);
  }
  EXPECT_GE(copies['#'], 1u) << "no copy of # was ever made";
  EXPECT_GE(copies['^'], 1u) << "no copy of ^ was ever made";
}

// A copy has its source's mode less the umask, as with cp, and is open to the box's group for
// reading and writing, so that a mailer of that group can send and delete it; others never get
// to write it.
TEST(BoxesSafety, ACopyHasTheModeOfItsSourceLessTheUmaskAndTheGroupOfTheBox) {
  struct Case {
    mode_t umask;
    mode_t source;
    char action;  // '\0' for none
    mode_t copy;
  };
  const std::vector<Case> cases = {
      {022, 0600, '\0', 0660}, {022, 0644, '\0', 0664}, {022, 0640, '\0', 0660},
      {022, 0666, '\0', 0664}, {022, 0755, '\0', 0775}, {027, 0666, '\0', 0660},
      {077, 0644, '\0', 0660}, {022, 0600, '^', 0660},  {022, 0640, '#', 0660},
      {000, 0666, '\0', 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("umask " + Octal(c.umask) + ", source " + Octal(c.source) +
                 (c.action ? std::string(", ") + c.action : ""));
    Site s;
    const std::string source = s.dir / "OUT/a.pkt", box = s.box("024SS01K.00");
    WriteFile(source, "mode");
    ASSERT_EQ(chmod(source.c_str(), c.source), 0);
    const std::string prefix = c.action ? std::string(1, c.action) : "";
    testing::Launch with_umask;
    with_umask.umask = c.umask;
    const RunResult run = s.Run({"-A2:5020/52", "-F" + prefix + source}, with_umask);
    EXPECT_EQ(ActionLines(run.out), (Names{MakeLine("024SS01K.00"), CopyLine(source, box)}));
    EXPECT_EQ(ReadFile(box + "a.pkt"), "mode");
    EXPECT_EQ(ModeOf(box + "a.pkt"), Octal(c.copy));
  }
}

TEST(BoxesSafety, AnAddressMustFitAShortBoxName) {
  struct Case {
    std::string address;
    std::string refused;  // the completed address, or empty when the box is made
    std::string box;
  };
  const std::vector<Case> cases = {
      {"1026:5020/52", "1026:5020/52.0", ""},
      {"2:5020/52.1024", "2:5020/52.1024", ""},
      {"2:37788/52", "2:37788/52.0", ""},
      {"2:5020/32768", "2:5020/32768.0", ""},
      {".1024", "2:5020/52.1024", ""},
      // The low bits alone would give the box of 2:5020/52.
      {"2:5020/65588", "2:5020/65588.0", ""},
      {"1023:5020/52", "", "VV4SS01K.00"},
      {"2:5020/52.1023", "", "024SS01K.VV"},
      {"2:32767/52", "", "02VVV01K.00"},
      {"2:5020/32767", "", "024SSVVV.00"},
      {"1023:32767/32767.1023", "", "VVVVVVVV.VV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    Site s;
    const std::string source = s.dir / "OUT/a.pkt";
    WriteFile(source, "a");
    const RunResult run = s.Run({"-A" + c.address, "-D7", "-F^" + source});
    EXPECT_TRUE(Ended(run)) << run.err;
    if (c.box.empty()) {
      EXPECT_EQ(ActionLines(run.out), Names{NoBoxLine(c.refused)});
      EXPECT_EQ(ListDirectory(s.root()), Names{});
      EXPECT_EQ(ReadFile(source), "a");
      EXPECT_EQ(ReadFile(s.config()), s.head());
    } else {
      EXPECT_EQ(ActionLines(run.out), (Names{MakeLine(c.box), CopyLine(source, s.box(c.box))}));
      EXPECT_EQ(ListDirectory(s.box(c.box)), Names{"a.pkt"});
      EXPECT_FALSE(Exists(source));
      EXPECT_EQ(ReadFile(s.config()),
                s.head() + "[SackHold keeper]\r\nFile Box=" + c.box + " 7 " + Today() + "\r\n");
    }
  }
}

TEST(BoxesSafety, ABatchLineWithAnAddressTooBigSendsNothing) {
  Site s;
  WriteFile(s.dir / "OUT/a.pkt", "a");
  WriteFile(s.dir / "OUT/b.pkt", "b");
  WriteFile(s.dir / "jobs.lst",
            "2:5020/52.1024 ^OUT/a.pkt\r\nH 1026:5020/52 ^OUT/a.pkt\r\n2:5020/77 OUT/b.pkt\r\n");
  const RunResult run = s.Run({"-D7", "-Ljobs.lst"});
  EXPECT_TRUE(Ended(run)) << run.err;
  EXPECT_EQ(ActionLines(run.out),
            (Names{NoBoxLine("2:5020/52.1024"), NoBoxLine("1026:5020/52.0"),
                   MakeLine("024SS02D.00"), CopyLine(s.dir / "OUT/b.pkt", s.box("024SS02D.00"))}));
  EXPECT_EQ(ListDirectory(s.root()), Names{"024SS02D.00"});
  EXPECT_EQ(ReadFile(s.dir / "OUT/a.pkt"), "a");
  EXPECT_EQ(ReadFile(s.config()),
            s.head() + "[SackHold keeper]\r\nFile Box=024SS02D.00 7 " + Today() + "\r\n");
}

TEST(BoxesSafety, BlanksAndTabsAroundAnAddressAreNoPartOfIt) {
  struct Case {
    std::string own;  // the Address line's value
    std::string argument;
    std::string box;
  };
  const std::vector<Case> cases = {
      {"2:5020/52 ", "-A77", "024SS02D.00"},
      {"2:5020/52 ", "-A.1", "024SS01K.01"},
      {"2:5020/52 ", "-A", "024SS01K.00"},
      {"2:5020/52\t", "-A.1", "024SS01K.01"},
      {"\t2:5020/52", "-A77", "024SS02D.00"},
      {" \t2:5020/52\t ", "-A5020/77", "024SS02D.00"},
      {"2:5020/52", "-A2:5020/77\t", "024SS02D.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.own + "' " + c.argument);
    Site s(c.own);
    const RunResult run = s.Run({c.argument});
    EXPECT_EQ(ActionLines(run.out), Names{MakeLine(c.box)});
    EXPECT_EQ(ListDirectory(s.root()), Names{c.box});
  }
}

TEST(BoxesSafety, ATabSeparatesWordsInListsAsABlankDoes) {
  Site s;
  for (const char* name : {"a.pkt", "b.pkt", "c.pkt", "d.pkt", "e.pkt"}) {
    WriteFile(s.dir / "OUT/" + name, name);
  }
  WriteFile(s.dir / "jobs.lst",
            "\t\t\r\n2:5020/77\tOUT/a.pkt\r\nH\t2:5020/78\t#OUT/b.pkt\t\r\n"
            "\t2:5020/79 \t^OUT/c.pkt\r\n");
  RunResult run = s.Run({"-Ljobs.lst"});
  const std::string out = s.dir / "OUT/";
  EXPECT_EQ(ActionLines(run.out),
            (Names{MakeLine("024SS02D.00"), CopyLine(out + "a.pkt", s.box("024SS02D.00")),
                   MakeLine("024SS02E.00H"), CopyLine(out + "b.pkt", s.box("024SS02E.00H")),
                   MakeLine("024SS02F.00"), CopyLine(out + "c.pkt", s.box("024SS02F.00"))}));
  EXPECT_EQ(ListDirectory(s.root()), (Names{"024SS02D.00", "024SS02E.00H", "024SS02F.00"}));
  EXPECT_EQ(ReadFile(s.box("024SS02E.00H") + "b.pkt"), "b.pkt");
  EXPECT_EQ(ReadFile(out + "b.pkt"), "");
  EXPECT_FALSE(Exists(out + "c.pkt"));

  WriteFile(s.dir / "masks.lst", "OUT/d.pkt\tcomment\r\n\t^OUT/e.pkt\t\r\n");
  run = s.Run({"-A2:5020/52", "-F@masks.lst"});
  EXPECT_EQ(ActionLines(run.out),
            (Names{MakeLine("024SS01K.00"), CopyLine(out + "d.pkt", s.box("024SS01K.00")),
                   CopyLine(out + "e.pkt", s.box("024SS01K.00"))}));
  EXPECT_EQ(ListDirectory(s.box("024SS01K.00")), (Names{"d.pkt", "e.pkt"}));
  EXPECT_TRUE(Exists(out + "d.pkt"));
  EXPECT_FALSE(Exists(out + "e.pkt"));
}

}  // namespace
}  // namespace sackkpr
