// Crash tests in the manner of SQLite's: each writing path of the real program is started again
// and again on a fresh fixture and killed with SIGKILL, and after every kill the files it was
// working on must be in a state that the path promises: the old one, the new one, or one of the
// few steps between them that are allowed, never anything cut or lost.
//
// A kill is not set by the clock but by the run's own changes: the test watches the fixture's
// directories and kills the run right after the k-th change it sees (inotify), k spread over the
// changes of an undisturbed run from a fixed seed. Where exactly between two changes the kill
// lands still varies with the machine; that every kill comes after a change, and so while the
// program is at work, does not. Each test prints how its kills fell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Kills per writing path in the default run, each test a few seconds. Raise it by hand for
// longer runs (e.g. 2000, then rebuild and run `sackkpr_crash_tests`); the kills come from kSeed.
constexpr int kKills = 20;
constexpr unsigned kSeed = 20260223;
// Undisturbed runs before the kills; the fewest changes one of them made set the span of k.
constexpr int kUndisturbedRuns = 2;

using std::chrono::microseconds;
using std::chrono::steady_clock;
using testing::Exists;
using testing::ListDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::Today;
using testing::WriteFile;
using Names = std::vector<std::string>;

long long Micros(steady_clock::duration d) {
  return std::chrono::duration_cast<microseconds>(d).count();
}

// How a run of the program ended.
struct Ending {
  bool killed = false;  // by our signal; false: it exited by itself before the signal came
  int status = -1;      // its exit status when it exited
  pid_t pid = -1;
};

Ending EndingOf(const testing::RunResult& run, int signal) {
  return Ending{run.signal == signal, run.status, run.pid};
}

// Watches a tree for changes: every directory in it, and the ones made in it later.
class Watch {
 public:
  explicit Watch(const std::string& root) : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    EXPECT_GE(fd_, 0) << "inotify";
    Add(root);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory() && !it->is_symlink()) Add(it->path().string());
    }
  }
  ~Watch() { close(fd_); }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // The changes seen so far, after waiting up to a millisecond for more.
  int Changes() {
    pollfd ready = {fd_, POLLIN, 0};
    if (poll(&ready, 1, 1) <= 0) return changes_;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) continue;
        ++changes_;
        const auto dir = dirs_.find(event->wd);
        if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            dir != dirs_.end()) {
          Add(dir->second + "/" + event->name);
        }
      }
    }
    return changes_;
  }

 private:
  void Add(const std::string& dir) {
    const int wd = inotify_add_watch(fd_, dir.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM |
                                         IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd >= 0) dirs_[wd] = dir;
  }
  int fd_;
  int changes_ = 0;
  std::map<int, std::string> dirs_;
};

// Where a kill landed: a name for the tally, and whether the run had changed anything by then.
struct Phase {
  std::string name;
  bool changed = false;
};

// One writing path under test.
struct Job {
  std::string what;
  std::string cwd;
  Names args;
  // Puts the fixture back as it was before a run; the argument is the number of the try.
  std::function<void(int)> restore;
  // Checks the state after an undisturbed run of try `n`: it must be the path's new state.
  std::function<void(int, const Ending&)> check_done;
  // Checks the invariant after the kill of try `n`, adds a failure for each violation and
  // returns the phase the kill landed in; it also clears what a kill may leave.
  std::function<Phase(int, const Ending&)> check_killed;
  // What ends the runs: SIGKILL, or a signal the program may act on first.
  int signal = SIGKILL;
};

// Runs try `n` of the job and kills it after `kill_after` changes (none: lets it end), counting
// the changes it made.
Ending RunOnce(const Job& job, int n, std::optional<int> kill_after, int* changes) {
  job.restore(n);
  Watch watch(job.cwd);
  testing::Run run(job.cwd, job.args);
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while (run.Running() && (!kill_after || watch.Changes() < *kill_after)) {
    if (steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not end within 20 s";
      break;
    }
    if (!kill_after) watch.Changes();
  }
  const Ending end = EndingOf(kill_after ? run.Kill(job.signal) : run.Wait(), job.signal);
  *changes = watch.Changes();
  return end;
}

// Runs the job undisturbed, then kills kKills runs, each after the k-th change it made, and
// checks each.
void CrashLoop(const Job& job) {
  const auto test_start = steady_clock::now();
  int span = 0;
  for (int n = 0; n < kUndisturbedRuns; ++n) {
    SCOPED_TRACE(job.what + ": undisturbed run " + std::to_string(n));
    int changes = 0;
    const Ending end = RunOnce(job, -1 - n, std::nullopt, &changes);
    EXPECT_FALSE(end.killed);
    job.check_done(-1 - n, end);
    if (::testing::Test::HasFailure()) return;
    span = n == 0 ? changes : std::min(span, changes);
  }
  ASSERT_GT(span, 0) << job.what << ": an undisturbed run changed nothing that the test sees";

  // The n-th kill falls in the n-th of kKills equal stretches of the changes.
  std::mt19937 random(kSeed);
  std::uniform_real_distribution<double> within(0, 1);
  std::map<std::string, int> phases;
  int ended_by_itself = 0, midway = 0;
  for (int n = 0; n < kKills; ++n) {
    const int after = 1 + static_cast<int>((n + within(random)) * (span - 1) / kKills);
    int changes = 0;
    const Ending end = RunOnce(job, n, after, &changes);
    if (!end.killed) ++ended_by_itself;
    SCOPED_TRACE(job.what + ": try " + std::to_string(n) + " of seed " + std::to_string(kSeed) +
                 ", killed after change " + std::to_string(after) + " of " + std::to_string(span) +
                 ", pid " + std::to_string(end.pid) +
                 (end.killed
                      ? ""
                      : ", which had ended by itself with status " + std::to_string(end.status)));
    const Phase phase = job.check_killed(n, end);
    ++phases[phase.name];
    if (end.killed && phase.changed) ++midway;
    if (::testing::Test::HasFailure()) break;
  }
  // A harness whose kills all come after the end tests nothing.
  if (!::testing::Test::HasFailure()) {
    EXPECT_GT(midway, 0) << "no kill landed while the program was changing files";
  }
  const long long total = Micros(steady_clock::now() - test_start);

  std::ostringstream summary;
  summary << job.what << ": " << span << " changes in an undisturbed run; " << kKills << " kills, "
          << ended_by_itself << " runs had ended by themselves, " << midway
          << " were killed after their first change; whole test " << total / 1000 << " ms\n";
  for (const auto& [phase, count] : phases) summary << "    " << count << " x " << phase << "\n";
  std::printf("%s", summary.str().c_str());
  std::fflush(stdout);
}

// Random bytes of a fixed seed: contents that a cut or a mix-up cannot keep by chance.
std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Whether the directory's file system makes files without a name (O_TMPFILE).
bool MakesUnnamedFiles(const std::string& dir) {
  const int fd = open(dir.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::optional<std::string> ReadIfThere(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return std::nullopt;
  return ReadFile(path);
}

std::string Describe(const std::string& bytes, size_t limit = 200) {
  std::string text;
  for (unsigned char c : bytes.substr(0, limit)) {
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

// ---- 2 and 3: -F^ and -F# -------------------------------------------------------------------

// A box root, a directory of sources with known contents and a configuration beside them.
struct SendSite {
  // `count` sources of odd sizes from `least` bytes to twice as many.
  explicit SendSite(int count = 6, size_t least = 200 * 1024) {
    testing::MakeDirectory(root);
    testing::MakeDirectory(out);
    std::mt19937 random(kSeed + 1);
    for (int i = 0; i < count; ++i) {
      const size_t size = least + random() % least;
      sources.push_back({"MAIL" + std::to_string(i) + ".PKT", RandomBytes(random, size)});
    }
    config_text = "[Main]\r\nFileBoxes=" + root + "\r\nAddress=2:5020/52\r\n";
  }
  void Restore() const {
    std::filesystem::remove_all(box);
    for (const std::string& entry : ListDirectory(out))
      std::filesystem::remove_all(out + "/" + entry);
    for (const auto& [name, data] : sources) WriteFile(out + "/" + name, data);
    WriteFile(config, config_text);
  }
  // Nothing but the sources, the box and the copies under their own names may be there; a hidden
  // temporary file of the run only where files without a name cannot be made (it is counted and
  // cleared); among the sources, the ones set aside on their way out (`aside`).
  void CheckNeighbours(std::map<std::string, int>* hidden_left,
                       const std::set<std::string>& aside = {}) const {
    EXPECT_EQ(ReadFile(config), config_text) << "the configuration changed";
    EXPECT_EQ(ListDirectory(dir.path()), (Names{"boxes", "fido.ini", "out"}));
    Names box_names;
    if (testing::IsDirectory(box)) box_names = ListDirectory(box);
    EXPECT_EQ(ListDirectory(root), Exists(box) ? Names{"024SS02D.00"} : Names{});
    std::set<std::string> known;
    for (const auto& source : sources) known.insert(source.first);
    for (const std::string& name : box_names) {
      if (known.count(name)) continue;
      if (name.rfind(".sackkpr.", 0) == 0 && !unnamed_files) {
        ++(*hidden_left)[name];
        unlink((box + name).c_str());
        continue;
      }
      ADD_FAILURE() << "left in the box: " << name
                    << (unnamed_files ? " (this file system makes files without a name)" : "");
    }
    for (const std::string& name : ListDirectory(out)) {
      EXPECT_TRUE(known.count(name) || aside.count(name)) << "left among the sources: " << name;
    }
  }

  TempDir dir;
  std::string root = dir / "boxes", out = dir / "out", config = dir / "fido.ini";
  std::string box = root + "/024SS02D.00/";
  std::vector<std::pair<std::string, std::string>> sources;
  std::string config_text;
  bool unnamed_files = MakesUnnamedFiles(dir.path());
};

// `erase`: -F^ (a source goes once its copy is safe); otherwise -F# (it is cut to nothing).
void SendCrash(bool erase, SendSite& s) {
  const std::string prefix = erase ? "^" : "#";
  std::map<std::string, int> hidden_left;
  Job job;
  job.what = "-F" + prefix + " of " + std::to_string(s.sources.size()) + " files";
  job.cwd = s.dir.path();
  job.args = {"-P" + s.config, "-A2:5020/77", "-F" + prefix + s.out + "/*.PKT"};
  job.restore = [&](int) { s.Restore(); };
  job.check_done = [&](int, const Ending& end) {
    EXPECT_EQ(end.status, 0);
    for (const auto& [name, data] : s.sources) {
      EXPECT_EQ(ReadIfThere(s.box + name), data) << name;
      if (erase) {
        EXPECT_FALSE(Exists(s.out + "/" + name)) << name;
      } else {
        EXPECT_EQ(ReadIfThere(s.out + "/" + name), std::string()) << name;
      }
    }
    s.CheckNeighbours(&hidden_left);
  };
  int aside_left = 0, aside_erased = 0;
  job.check_killed = [&](int, const Ending& end) {
    int done = 0, both = 0, set_aside = 0;
    std::set<std::string> aside_names;
    for (const auto& [name, data] : s.sources) {
      const auto source = ReadIfThere(s.out + "/" + name);
      const auto copy = ReadIfThere(s.box + name);
      // A source of -F^ leaves its name before it goes: a kill in that moment leaves it under a
      // hidden name of the run's own, whole, with its copy whole in the box.
      const std::string aside = "." + name + "." + std::to_string(end.pid) + ".erase";
      if (const auto kept = ReadIfThere(s.out + "/" + aside)) {
        ++set_aside;
        aside_names.insert(aside);
        if (!erase || source || *kept != data || copy != data) {
          ADD_FAILURE() << name << ": set aside with " << kept->size() << " bytes of "
                        << data.size() << (source ? ", and a source in its place" : "")
                        << (copy == data ? "" : ", without a whole copy");
        }
        continue;
      }
      // The source as it was; the one state a source may go to instead.
      const bool source_whole = source && *source == data;
      const bool source_gone = erase ? !source : source && source->empty();
      const bool copy_whole = copy && *copy == data;
      if (copy && !copy_whole) {
        ADD_FAILURE() << name << ": a copy of " << copy->size() << " bytes of " << data.size()
                      << " under the real name in the box";
      }
      if (source && !source_whole && !source_gone) {
        ADD_FAILURE() << name << ": the source holds " << source->size() << " bytes of "
                      << data.size();
      }
      if (source_gone && !copy_whole) {
        ADD_FAILURE() << name << ": the source is " << (erase ? "gone" : "truncated")
                      << " and the box has " << (copy ? "no whole copy" : "no copy") << " of it";
      }
      if (!source && !erase) ADD_FAILURE() << name << ": the source was erased by -F#";
      if (source_gone && copy_whole) ++done;
      if (source_whole && copy_whole) ++both;
    }
    s.CheckNeighbours(&hidden_left, aside_names);
    aside_left += set_aside;
    // The next run over the sources erases what the killed one left aside: its copies are whole.
    if (set_aside) {
      (void)testing::RunSackkpr(s.dir.path(), job.args);
      for (const std::string& aside : aside_names) {
        if (Exists(s.out + "/" + aside)) ADD_FAILURE() << aside << " left by the next run";
      }
      aside_erased += set_aside;
    }
    std::string phase = std::to_string(done) + " of " + std::to_string(s.sources.size()) +
                        (erase ? " moved" : " copied and truncated");
    if (both) phase += ", " + std::to_string(both) + " copied with the source still whole";
    if (set_aside) phase += ", " + std::to_string(set_aside) + " set aside";
    if (done == 0 && both == 0) phase += Exists(s.box) ? " (the box made)" : " (no box yet)";
    return Phase{phase, done > 0 || both > 0 || Exists(s.box)};
  };
  CrashLoop(job);
  for (const auto& [name, count] : hidden_left) {
    std::printf("    hidden temporary file left: %s (%d)\n", name.c_str(), count);
  }
  if (erase) {
    std::printf("    sources left set aside, whole: %d, erased by the next run: %d\n", aside_left,
                aside_erased);
  }
}

TEST(Crash, EraseAfterCopyNeverLosesASource) {
  SendSite s;
  SendCrash(true, s);
}

TEST(Crash, TruncateAfterCopyNeverLosesASource) {
  SendSite s;
  SendCrash(false, s);
}

// Many small sources, whose copies are made durable together before any of them goes.
TEST(Crash, EraseAfterCopyNeverLosesASourceOfABatch) {
  SendSite s(300, 2048);
  SendCrash(true, s);
}

TEST(Crash, TruncateAfterCopyNeverLosesASourceOfABatch) {
  SendSite s(300, 2048);
  SendCrash(false, s);
}

// ---- 4 and 5: -T into TOBESENT.$$$ and into binkd's flow file ---------------------------------

// Splits text into lines that end with CR LF; false when any piece does not.
bool WholeLines(const std::string& text, Names* lines) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n\x1A") != std::string::npos) return false;
    lines->push_back(line);
    at = end + 2;
  }
  return true;
}

// A list with lines already in it, in three shapes: plain, ended by a Ctrl-Z, and ended by a
// Ctrl-Z with a tail after it (within the last 128 bytes, where an append starts at the mark);
// and no list at all.
struct ListShape {
  const char* what;
  std::optional<std::string> text;  // none: there is no list
  std::string lines;                // the part that the mailer reads: whole lines up to the mark
};

std::vector<ListShape> ListShapes() {
  const std::string lines =
      "C:\\FIDO\\OUT\\OLD.PKT\r\n^/var/spool/out/0000FFFE.PKT\r\n#/var/spool/out/NODELIST.Z23\r\n";
  return {
      {"plain", lines, lines},
      {"Ctrl-Z end mark", lines + "\x1A", lines},
      {"Ctrl-Z end mark and a tail", lines + "\x1A" + std::string(110, 't'), lines},
      {"no list yet", std::nullopt, ""},
  };
}

// Sources for list mode and the mask list that sends them with three masks: three appends.
struct ListSite {
  explicit ListSite(bool outbound) {
    testing::MakeDirectory(box);
    testing::MakeDirectory(out);
    if (outbound) testing::MakeDirectory(outb);
    config_text = "[Main]\r\nFileBoxes=" + root + "\r\nAddress=2:5020/52\r\n";
    if (outbound) config_text += "Outbound=" + outb + "\r\nOutboundZone=2\r\n";
    WriteFile(config, config_text);
    // One short line (it fits before the tail of a Ctrl-Z mark), a large batch of long ones that
    // spans several pages in one append, and a smaller one.
    const std::string long_part(70, 'n');
    WriteFile(out + "/A.PKT", "a");
    new_lines.push_back("^" + out + "/A.PKT");
    for (int i = 0; i < kLongBatch; ++i) {
      char name[128];
      std::snprintf(name, sizeof name, "B%s%04d.PKT", long_part.c_str(), i);
      WriteFile(out + "/" + name, "b");
      new_lines.push_back("#" + out + "/" + name);
    }
    for (int i = 0; i < 20; ++i) {
      const std::string name = "C" + std::to_string(100 + i) + ".PKT";
      WriteFile(out + "/" + name, "c");
      new_lines.push_back(out + "/" + name);
    }
    WriteFile(masks, "^" + out + "/A*.PKT first\r\n#" + out + "/B*.PKT\r\n" + out + "/C*.PKT\r\n");
    sources = Sources();
  }

  // Each source's size and time of last change: list mode must leave them all alone.
  std::map<std::string, std::string> Sources() const {
    std::map<std::string, std::string> found;
    for (const std::string& name : ListDirectory(out)) {
      struct stat st;
      if (lstat((out + "/" + name).c_str(), &st) != 0) continue;
      found[name] = std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec);
    }
    return found;
  }

  // The files of the second mask: one append of about 190 KB, a real share of the run.
  static constexpr int kLongBatch = 2000;

  TempDir dir;
  std::string root = dir / "boxes", box = root + "/024SS02D.00", out = dir / "out";
  std::string outb = dir / "outb", config = dir / "fido.ini", masks = dir / "masks.lst";
  std::string config_text;
  Names new_lines;
  std::map<std::string, std::string> sources;
};

// `signal`: what ends the runs; only SIGKILL may leave the busy flag.
// `one_line_each`: the files are sent by a batch list, a line for each, whose lines are gathered
// into few updates; otherwise by a mask list of three masks.
void ListCrash(bool outbound, int signal = SIGKILL, bool one_line_each = false) {
  ListSite s(outbound);
  const std::string list = outbound ? s.outb + "/139c004d.flo" : s.box + "/TOBESENT.$$$";
  const std::string busy = s.outb + "/139c004d.bsy";
  const auto shapes = ListShapes();
  // The lines after 0, 1, 2 and 3 appends.
  const std::set<size_t> whole_masks = {0, 1, 1 + ListSite::kLongBatch, s.new_lines.size()};
  int busy_left = 0, copies_left = 0;
  std::string all_new;
  for (const std::string& line : s.new_lines) all_new += line + "\r\n";

  Job job;
  job.what = outbound ? "-T into the flow file 139c004d.flo" : "-T into TOBESENT.$$$";
  if (signal != SIGKILL) job.what += std::string(", ended by ") + strsignal(signal);
  job.signal = signal;
  job.cwd = s.dir.path();
  job.args = {"-P" + s.config, "-T", "-A2:5020/77", "-F@" + s.masks};
  if (one_line_each) {
    job.what += ", a batch list of a line for each file";
    std::string jobs;
    for (const std::string& line : s.new_lines) jobs += "2:5020/77 " + line + "\r\n";
    WriteFile(s.masks, jobs);  // in place of the masks, which this run does not read
    job.args = {"-P" + s.config, "-T", "-L" + s.masks};
  }
  const auto shape_of = [&](int n) { return shapes[static_cast<size_t>(n + 3) % shapes.size()]; };
  job.restore = [&](int n) {
    const auto& text = shape_of(n).text;
    if (text) {
      WriteFile(list, *text);
    } else {
      unlink(list.c_str());
    }
  };
  // A kill between naming the new list and its rename leaves that complete copy under a hidden
  // name, which mailers pass over: it holds the old lines and whole new ones, and goes here.
  const auto take_copy = [&](const std::string& dir, const std::string& old_lines) {
    const std::string base = "." + list.substr(dir.size() + 1) + ".";
    for (const std::string& name : ListDirectory(dir)) {
      if (name.rfind(base, 0) != 0 || name.size() < base.size() + 4 ||
          name.substr(name.size() - 4) != ".swp") {
        continue;
      }
      const std::string text = ReadFile(dir + "/" + name);
      Names lines;
      EXPECT_TRUE(text.rfind(old_lines, 0) == 0 &&
                  WholeLines(text.substr(old_lines.size()), &lines))
          << "a left copy that is no whole list: " << Describe(text);
      ++copies_left;
      unlink((dir + "/" + name).c_str());
    }
  };
  // What may stand beside the list; `allow_busy`: the busy flag of the run `pid`, which a kill may
  // leave; `listed`: whether there is a list.
  const auto check_neighbours = [&](bool allow_busy, pid_t pid, bool listed) {
    EXPECT_EQ(ReadFile(s.config), s.config_text) << "the configuration changed";
    EXPECT_EQ(s.Sources(), s.sources) << "list mode touched a source";
    EXPECT_EQ(ListDirectory(s.root), Names{"024SS02D.00"});
    if (outbound) {
      EXPECT_EQ(ListDirectory(s.box), Names{});
      Names expected;
      if (allow_busy && Exists(busy)) {
        ++busy_left;
        expected.push_back("139c004d.bsy");
        EXPECT_EQ(ReadFile(busy), std::to_string(pid) + "\n") << "the busy flag";
      }
      if (listed) expected.push_back("139c004d.flo");
      EXPECT_EQ(ListDirectory(s.outb), expected) << "in the outbound";
      unlink(busy.c_str());
      EXPECT_EQ(ListDirectory(s.dir.path()),
                (Names{"boxes", "fido.ini", "masks.lst", "out", "outb"}));
    } else {
      EXPECT_EQ(ListDirectory(s.box), listed ? Names{"TOBESENT.$$$"} : Names{});
      EXPECT_EQ(ListDirectory(s.dir.path()), (Names{"boxes", "fido.ini", "masks.lst", "out"}));
    }
  };
  job.check_done = [&](int n, const Ending& end) {
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(ReadFile(list), shape_of(n).lines + all_new) << shape_of(n).what;
    check_neighbours(false, end.pid, true);
  };
  job.check_killed = [&](int n, const Ending& end) {
    const ListShape& shape = shape_of(n);
    SCOPED_TRACE(std::string("a list with ") + shape.what);
    const bool listed = Exists(list);
    const std::optional<std::string> text =
        listed ? std::optional<std::string>(ReadFile(list)) : std::nullopt;
    std::string phase;
    if (text == shape.text) {
      phase = "untouched";
    } else if (!text) {
      phase = "VIOLATION";
      ADD_FAILURE() << "the list is gone";
    } else if (!shape.text && text->empty()) {
      phase = "VIOLATION";
      ADD_FAILURE() << "an empty list where there was none";
    } else if (text->rfind(shape.lines, 0) != 0) {
      phase = "VIOLATION";
      ADD_FAILURE() << "the old lines are not kept: " << Describe(*text);
    } else {
      Names lines;
      const std::string added = text->substr(shape.lines.size());
      if (!WholeLines(added, &lines)) {
        phase = "VIOLATION";
        ADD_FAILURE() << "a cut line or a stray byte after " << shape.lines.size()
                      << " bytes of old lines; the list (" << text->size() << " bytes) ends with: "
                      << Describe(text->substr(text->size() - std::min<size_t>(text->size(), 160)));
      } else if (lines.size() > s.new_lines.size() ||
                 !std::equal(lines.begin(), lines.end(), s.new_lines.begin())) {
        phase = "VIOLATION";
        ADD_FAILURE() << "lines that are not the new ones in order: " << Describe(added);
      } else if (whole_masks.count(lines.size())) {
        phase = std::to_string(lines.size()) + " new lines";
      } else {
        phase = std::to_string(lines.size()) + " new lines, an append cut at a line end";
      }
    }
    const bool flag = outbound && Exists(busy);
    if (flag && (signal != SIGKILL || !end.killed)) ADD_FAILURE() << "the busy flag is left";
    take_copy(outbound ? s.outb : s.box, shape.lines);
    check_neighbours(true, end.pid, listed);
    if (flag) phase += ", busy flag left";
    return Phase{phase + " (" + shape.what + ")", text != shape.text || flag};
  };
  CrashLoop(job);
  if (outbound) std::printf("    the busy flag was left by %d kills\n", busy_left);
  std::printf("    a complete hidden copy of the list was left by %d kills\n", copies_left);
}

TEST(Crash, ListModeLeavesOnlyWholeLines) { ListCrash(false); }

TEST(Crash, FlowFileLeavesOnlyWholeLinesAndAtMostTheBusyFlag) { ListCrash(true); }

TEST(Crash, FlowFileEndedBySigtermLeavesNoBusyFlag) { ListCrash(true, SIGTERM); }

TEST(Crash, ListModeLeavesOnlyWholeLinesOfABatch) { ListCrash(false, SIGKILL, true); }

TEST(Crash, FlowFileLeavesOnlyWholeLinesOfABatch) { ListCrash(true, SIGKILL, true); }

// Sets the time of last change of the file `seconds` into the past.
void Age(const std::string& path, int seconds) {
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A run ended while it holds the node's busy flag: SIGTERM takes the flag along, SIGKILL leaves
// it with the run's process id, and the next run takes it over once it is a minute old.
TEST(Crash, ABusyFlagOfAnEndedRunHoldsTheNodeNoLongerThanAMinute) {
  const std::string mark = "\u25A0 ";
  for (const int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    ListSite s(true);
    const std::string flow = s.outb + "/139c004d.flo", busy = s.outb + "/139c004d.bsy";
    const Names args = {"-P" + s.config, "-T", "-A2:5020/77", "-F@" + s.masks};
    std::string all_new;
    for (const std::string& line : s.new_lines) all_new += line + "\r\n";
    // Into the outbound, no box is made.
    const Names updated = {mark + "Update '" + flow + "'", mark + "Update '" + flow + "'",
                           mark + "Update '" + flow + "'"};
    Ending end;
    {
      testing::Run child(s.dir.path(), args);
      const auto deadline = steady_clock::now() + std::chrono::seconds(10);
      while (!Exists(busy) && steady_clock::now() < deadline) {
      }
      ASSERT_TRUE(Exists(busy)) << "the run never took the busy flag";
      end = EndingOf(child.Kill(signal), signal);
    }
    ASSERT_TRUE(end.killed) << "the run had ended with status " << end.status;
    const std::string before = Exists(flow) ? ReadFile(flow) : "";
    Names lines;
    EXPECT_TRUE(WholeLines(before, &lines)) << Describe(before);
    if (signal == SIGTERM) {
      EXPECT_FALSE(Exists(busy)) << "the busy flag is left";
    } else {
      EXPECT_EQ(ReadFile(busy), std::to_string(end.pid) + "\n");
      // Fresh, it still holds the node, whoever made it.
      const auto busy_run = testing::RunSackkpr(s.dir.path(), args);
      EXPECT_EQ(busy_run.status, 1);
      const std::string refused = mark + "Update '" + flow + "' - Don't update: the node is busy.";
      EXPECT_EQ(testing::ActionLines(busy_run.out), (Names{refused, refused, refused}));
      EXPECT_EQ(ReadFile(busy), std::to_string(end.pid) + "\n");
      Age(busy, 61);
    }
    const auto run = testing::RunSackkpr(s.dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.out;
    Names expected = updated;
    if (signal == SIGKILL) {
      expected.insert(expected.begin(), mark + "Stale busy flag '" + busy + "' removed: process " +
                                            std::to_string(end.pid) + " is gone");
    }
    EXPECT_EQ(testing::ActionLines(run.out), expected);
    EXPECT_FALSE(Exists(busy));
    const std::string after = ReadFile(flow);
    EXPECT_TRUE(after == before + all_new) << "the flow file: " << Describe(after);
    // A kill between naming the new flow file and its rename leaves that complete copy.
    unlink((s.outb + "/.139c004d.flo." + std::to_string(end.pid) + ".swp").c_str());
    EXPECT_EQ(ListDirectory(s.outb), Names{"139c004d.flo"});
  }
}

// ---- 6: -M, with a registration in the same run ------------------------------------------------

std::string BoxLine(const std::string& name, int lifetime, const std::string& day) {
  return "File Box=" + name + " " + std::to_string(lifetime) + " " + day + "\r\n";
}

TEST(Crash, ExpiryTouchesOnlyExpiredBoxesAndForgetsNoBoxThatIsThere) {
  TempDir dir;
  const std::string root = dir / "boxes", elsewhere = dir / "elsewhere", config = dir / "fido.ini";
  const Names expired = {"024SS011.00", "024SS012.00", "024SS013.00H"};  // real boxes, full
  const Names kept = {"024SS021.00", "024SS022.00H"};                    // not expired
  const std::string link = "024SS031.00", gone = "024SS041.00";          // expired too
  const std::string head = "[Main]\r\nFileBoxes=" + root + "\r\nAddress=2:5020/52\r\n";
  std::mt19937 random(kSeed + 2);
  std::map<std::string, std::string> files;  // box/name -> contents
  for (const Names* boxes : {&expired, &kept}) {
    for (const std::string& box : *boxes) {
      for (int i = 0; i < 6; ++i) {
        files[box + "/F" + std::to_string(i) + ".PKT"] = RandomBytes(random, 3000 + i * 1000);
      }
      files[box + "/.hidden"] = "hidden";
    }
  }
  std::set<std::string> entries;
  for (const std::string& box : expired) entries.insert(BoxLine(box, 0, "1 2020-01-01"));
  for (const std::string& box : kept) entries.insert(BoxLine(box, 7, Today()));
  entries.insert(BoxLine(link, 0, "1 2020-01-01"));
  entries.insert(BoxLine(gone, 0, "1 2020-01-01"));
  // Registrations without boxes, not expired, that make the rewrite a few thousand lines long.
  for (int i = 0; i < 3000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.00", 0x10000000 + i);
    entries.insert(BoxLine(name, 9, Today()));
  }
  std::string old_text = head + "[SackHold keeper]\r\n";
  for (const std::string& entry : entries) old_text += entry;
  // The run forgets the expired real boxes and the box that is gone, keeps the link and
  // registers 2:5020/1.
  std::set<std::string> new_entries = entries;
  for (const std::string& box : expired) new_entries.erase(BoxLine(box, 0, "1 2020-01-01"));
  new_entries.erase(BoxLine(gone, 0, "1 2020-01-01"));
  new_entries.insert(BoxLine("024SS001.00", 7, Today()));
  std::string new_text = head + "[SackHold keeper]\r\n";
  for (const std::string& entry : new_entries) new_text += entry;

  testing::MakeDirectory(elsewhere);
  WriteFile(elsewhere + "/OUTSIDE.PKT", RandomBytes(random, 5000));
  WriteFile(elsewhere + "/.hidden", "outside");
  const auto outside = testing::Snapshot(elsewhere);
  int swaps_left = 0;
  const auto restore = [&](int) {
    std::filesystem::remove_all(root);
    testing::MakeDirectory(root);
    for (const Names* boxes : {&expired, &kept}) {
      for (const std::string& box : *boxes) testing::MakeDirectory(root + "/" + box);
    }
    for (const auto& [name, data] : files) WriteFile(root + "/" + name, data);
    ASSERT_EQ(symlink(elsewhere.c_str(), (root + "/" + link).c_str()), 0);
    WriteFile(config, old_text);
  };
  // Whatever the kill left, nothing but the expired real boxes may have lost anything.
  const auto check_untouched = [&](const Ending& end) {
    EXPECT_EQ(testing::Snapshot(elsewhere), outside) << "the directory behind the link";
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(root + "/" + link, error), elsewhere);
    for (const std::string& box : kept) {
      for (const auto& [name, data] : files) {
        if (name.rfind(box + "/", 0) == 0) {
          EXPECT_EQ(ReadIfThere(root + "/" + name), data) << name;
        }
      }
      EXPECT_EQ(ListDirectory(root + "/" + box).size(), 7u) << box;
    }
    std::set<std::string> allowed(kept.begin(), kept.end());
    allowed.insert(expired.begin(), expired.end());
    allowed.insert(link);
    allowed.insert("024SS001.00");  // the box of -A
    for (const std::string& name : ListDirectory(root)) {
      EXPECT_TRUE(allowed.count(name)) << "in the box root: " << name;
    }
    if (Exists(root + "/024SS001.00")) {
      EXPECT_EQ(ListDirectory(root + "/024SS001.00"), Names{});
    }
    for (const std::string& box : expired) {
      if (!Exists(root + "/" + box)) continue;
      for (const std::string& name : ListDirectory(root + "/" + box)) {
        const auto known = files.find(box + "/" + name);
        if (known == files.end()) {
          ADD_FAILURE() << "a new file in an expired box: " << box << "/" << name;
        } else {
          EXPECT_EQ(ReadIfThere(root + "/" + known->first), known->second) << known->first;
        }
      }
    }
    // Beside the configuration: at most the complete copy of a kill before the rename.
    const std::string swap = "fido.ini." + std::to_string(end.pid) + ".swp";
    for (const std::string& name : ListDirectory(dir.path())) {
      if (name == "boxes" || name == "elsewhere" || name == "fido.ini") continue;
      if (name == swap) {
        ++swaps_left;
        EXPECT_EQ(ReadFile(dir / name), new_text) << "an incomplete copy " << name;
      } else {
        ADD_FAILURE() << "left beside the configuration: " << name;
      }
      std::filesystem::remove_all(dir / name);
    }
  };

  Job job;
  job.what = "-M of 3 expired boxes and a link, with a registration, " +
             std::to_string(entries.size()) + " entries";
  job.cwd = dir.path();
  job.args = {"-P" + config, "-M", "-A2:5020/1", "-D7"};
  job.restore = restore;
  job.check_done = [&](int, const Ending& end) {
    EXPECT_EQ(end.status, 1);  // the link is not removed: " Don't remove."
    const std::string text = ReadFile(config);
    EXPECT_EQ(text, new_text)
        << "the new configuration differs from the expected one at byte "
        << std::mismatch(text.begin(), text.end(), new_text.begin(), new_text.end()).first -
               text.begin();
    for (const std::string& box : expired) EXPECT_FALSE(Exists(root + "/" + box)) << box;
    check_untouched(end);
  };
  job.check_killed = [&](int, const Ending& end) {
    const std::string text = ReadFile(config);
    int boxes_gone = 0, boxes_emptied = 0;
    for (const std::string& box : expired) {
      if (!Exists(root + "/" + box)) {
        ++boxes_gone;
      } else if (ListDirectory(root + "/" + box).size() < 7) {
        ++boxes_emptied;
      }
    }
    std::string phase;
    if (text == old_text) {
      phase = "old configuration";
    } else if (text == new_text) {
      phase = "new configuration";
      for (const std::string& box : expired) {
        EXPECT_FALSE(Exists(root + "/" + box)) << box << " is forgotten but still there";
      }
    } else {
      ADD_FAILURE() << "a configuration of " << text.size() << " bytes, neither the old one ("
                    << old_text.size() << ") nor the new one (" << new_text.size() << ")";
    }
    phase += ", " + std::to_string(boxes_gone) + " of 3 expired boxes removed";
    if (boxes_emptied) phase += ", " + std::to_string(boxes_emptied) + " partly emptied";
    const bool made = Exists(root + "/024SS001.00");
    const int before = swaps_left;
    check_untouched(end);
    if (swaps_left > before) phase += ", a complete .swp copy left";
    return Phase{phase, text != old_text || boxes_gone > 0 || boxes_emptied > 0 || made ||
                            swaps_left > before};
  };
  CrashLoop(job);
  std::printf("    complete .swp copies left: %d\n", swaps_left);
}

// ---- 7: the log -------------------------------------------------------------------------------

TEST(Crash, TheLogHoldsOnlyWholeLines) {
  TempDir dir;
  const std::string root = dir / "boxes", config = dir / "fido.ini", log = dir / "sackkpr.log";
  const std::string jobs = dir / "jobs.lst", source = dir / "MAIL.PKT";
  testing::MakeDirectory(root);
  WriteFile(config,
            "[Main]\r\nFileBoxes=" + root + "\r\nAddress=2:5020/52\r\nLogFile=" + log + "\r\n");
  WriteFile(source, "mail");
  testing::MakeDirectory(root + "/024SS001.00");  // so that each run finds the copy there
  WriteFile(root + "/024SS001.00/MAIL.PKT", "mail");
  // Boxes that the batch makes once and then reuses, so that only the log changes between runs,
  // and addresses that fit no box name: '!' lines, logged fast, so that the run writes about
  // 300 KB of log and many of its lines cross a page boundary of the file.
  std::string batch;
  for (int node = 1; node <= 400; ++node) {
    batch += "2:5020/" + std::to_string(node) + "\r\n";
    for (int zone = 1024; zone < 1028; ++zone) {
      batch += std::to_string(zone) + ":5020/" + std::to_string(node) + "\r\n";
    }
    if (node % 50 == 0) batch += "2:5020/1 " + source + "\r\n";  // "File already exist"
  }
  WriteFile(jobs, batch);

  // The log before a run: what an earlier run wrote. Its messages are what every run writes.
  std::string old_log;
  Names messages;
  // Splits the log into lines; each must end with '\n', match the format and carry `pid`. A
  // killed run may leave its last line cut where the kernel stopped the write (at a page
  // boundary of the file): the next run ends that line before it writes its own.
  int cut_lines = 0;
  const auto parse = [&](const std::string& text, pid_t pid, Names* found, bool killed) {
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos && killed && (old_log.size() + text.size()) % 4096 == 0) {
        ++cut_lines;
        return;
      }
      if (end == std::string::npos) {
        ADD_FAILURE() << "a cut line at the end of the log: " << Describe(text.substr(at))
                      << " (the new part of the log is " << text.size() << " bytes)";
        return;
      }
      const std::string line = text.substr(at, end - at);
      testing::LogLine parts;
      if (!testing::SplitLogLine(line, &parts)) {
        ADD_FAILURE() << "a line not in the log's format: " << Describe(line);
        return;
      }
      if (parts.pid != pid) {
        ADD_FAILURE() << "a line of another process: " << line;
        return;
      }
      found->push_back(parts.text);
      at = end + 1;
    }
  };

  Job job;
  job.what = "the log of a batch of 2008 lines";
  job.cwd = dir.path();
  job.args = {"-P" + config, "-L" + jobs};
  job.restore = [&](int n) {
    if (n == -1) {
      unlink(log.c_str());
    } else {
      WriteFile(log, old_log);
    }
  };
  job.check_done = [&](int n, const Ending& end) {
    EXPECT_EQ(end.status, 1);  // the addresses that fit no box
    const std::string text = ReadFile(log);
    ASSERT_EQ(text.rfind(old_log, 0), 0u) << "the old lines are not kept";
    Names found;
    parse(text.substr(old_log.size()), end.pid, &found, false);
    if (n == -1) {
      ASSERT_EQ(found.size(), 400u * 5 + 8 * 2 + 2);
      EXPECT_EQ(found.front(), "sackkpr 1.0 started: -P" + config + " -L" + jobs);
      EXPECT_EQ(found.back(), "sackkpr 1.0 done, exit status 1");
      messages = found;
      old_log = text;
    } else {
      EXPECT_EQ(found, messages);
    }
  };
  job.check_killed = [&](int, const Ending& end) {
    const std::string text = ReadFile(log);
    if (text.rfind(old_log, 0) != 0) {
      ADD_FAILURE() << "the old lines are not kept";
      return Phase{"broken", true};
    }
    Names found;
    parse(text.substr(old_log.size()), end.pid, &found, true);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "the whole log is " << text.size() << " bytes, " << text.size() % 4096
                    << " past a page boundary";
    }
    if (found.size() > messages.size() ||
        !std::equal(found.begin(), found.end(), messages.begin())) {
      ADD_FAILURE() << "lines that are not the run's own, in order";
    }
    EXPECT_EQ(ListDirectory(dir.path()),
              (Names{"MAIL.PKT", "boxes", "fido.ini", "jobs.lst", "sackkpr.log"}));
    if (found.empty()) return Phase{"no line yet", text != old_log};
    if (found.size() == messages.size()) return Phase{"all lines", true};
    const size_t tenth = found.size() * 10 / messages.size();
    return Phase{"lines up to " + std::to_string(tenth * 10) + ".." +
                     std::to_string(tenth * 10 + 9) + "% of the run",
                 true};
  };
  CrashLoop(job);
  std::printf("    a kill left the last line cut at a page boundary %d times\n", cut_lines);
}

}  // namespace
}  // namespace sackkpr
