// The configuration file under pressure, through the real program: runs that meet on one file,
// kills, a full disk, odd neighbours, links, modes and names that are too long.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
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

// The black square and space that the program's action lines start with. ActionLines leaves them
// on the line, so expected lines have to carry them too.
const std::string kMark = "\u25A0 ";

// Splits at LF only: a final line end adds no empty line, empty output gives no lines, and a CR
// would stay at the end of its line.
std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts whole lines that are equal to the wanted one, so a message with something before or after
// it does not count, and one printed twice can be told from one printed once.
size_t CountLine(const std::string& out, const std::string& wanted) {
  const auto lines = Lines(out);
  return std::count(lines.begin(), lines.end(), wanted);
}

// The complaint about a write-back that failed. The name is the one given with -P, even where that
// is a link to the file; the reason is the system's error text or the program's own "it is
// read-only".
std::string CantWriteLine(const std::string& name, const std::string& why) {
  return kMark + "Can't write '" + name +
         "' - the registrations of this run are not saved: " + why + ".";
}

// The entry of a box registered today, exactly as a run writes it: BoxLine("1000000B.00", 3) gives
// the name, the lifetime 3 and today's day, ended by CR LF.
std::string BoxLine(const std::string& name, int lifetime = 7) {
  return "File Box=" + name + " " + std::to_string(lifetime) + " " + Today() + "\r\n";
}

// Unique box names that sort after every box of zone 2.
std::string NumberedBox(int i) {
  // Eight hex digits, ".00" and the closing zero take 12 of the 16 bytes. For i = 10 the name is
  // 1000000A.00, and its leading 1 sorts it after names that start with 02.
  char name[16];
  std::snprintf(name, sizeof name, "%08X.00", 0x10000000 + i);
  return name;
}

// Tells whether a file was written at all: one replaced through a rename has another inode, one
// rewritten in place keeps its inode but gets a new modification time.
struct FileId {
  ino_t inode;
  timespec mtime;
};

// stat follows links, so a link is identified by the file it leads to. The check is an EXPECT
// because gtest's ASSERT macros work only in functions that return nothing.
FileId Identify(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return {st.st_ino, st.st_mtim};
}

// Where the registered boxes are kept: in the configuration, or in the registry file that its
// Registry key names.
enum class Where { kConfiguration, kRegistry };

// A configuration with its box root beside it, and its registry file when it has one.
struct Site {
  // The box root has to be there before a run, which makes boxes in it but not the root itself.
  // The registry file is not made here: a test writes it, or leaves it to the run.
  explicit Site(const std::string& config_name = "fido.ini",
                Where where_kept = Where::kConfiguration)
      : name(config_name), where(where_kept) {
    testing::MakeDirectory(dir / "boxes");
  }
  std::string config() const { return dir / name; }
  // Without a registry this is the same path as config(), so a loop over both names handles one
  // file twice.
  std::string registrations() const {
    return where == Where::kRegistry ? dir / "registry.ini" : config();
  }
  // Ends inside [Main], so a test can append further keys of that section directly. There is no
  // box section yet; the first registration has to add it.
  std::string main() const {
    return "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\nAddress=2:5020/52\r\n" +
           (where == Where::kRegistry ? "Registry=" + registrations() + "\r\n" : "");
  }
  // The configuration `head` with these box lines, in the file where they are kept.
  void Write(const std::string& head, const std::string& boxes) const {
    // The section heading is put straight after the head, which therefore has to end with a line
    // end.
    WriteFile(config(), where == Where::kRegistry ? head : head + kSection + boxes);
    if (where == Where::kRegistry) WriteFile(registrations(), kSection + boxes);
  }
  // The counterpart of Write, compared byte for byte. With a registry it also shows that no box
  // line found its way into the configuration.
  void ExpectFiles(const std::string& head, const std::string& boxes) const {
    EXPECT_EQ(ReadFile(config()), where == Where::kRegistry ? head : head + kSection + boxes);
    if (where == Where::kRegistry) {
      EXPECT_EQ(ReadFile(registrations()), kSection + boxes);
    }
  }
  // What lies beside the box root.
  Names Files() const {
    // Sorted so that the whole list can be compared with ListDirectory; a working copy that a run
    // leaves behind then fails the comparison.
    Names files = {"boxes", name};
    if (where == Where::kRegistry) files.push_back("registry.ini");
    std::sort(files.begin(), files.end());
    return files;
  }
  // Takes the arguments by value, since -P is put in front of them and the caller's list, often
  // part of a table of cases, must stay as it is.
  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), "-P" + config());
    return RunBounded(dir.path(), args);
  }
  static constexpr char kSection[] = "[SackHold keeper]\r\n";
  TempDir dir;
  std::string name;
  Where where;
};

// The TEST_P tests of this suite run once for each place and hand GetParam() to their Site. The
// plain TESTs of the same suite name do not use this fixture: they ask for the registry
// themselves.
class RegistrationSafety : public ::testing::TestWithParam<Where> {};

INSTANTIATE_TEST_SUITE_P(KeptIn, RegistrationSafety,
                         ::testing::Values(Where::kConfiguration, Where::kRegistry),
                         [](const ::testing::TestParamInfo<Where>& info) {
                           // gtest takes only letters, digits and underscores in these suffixes,
                           // which make test names such as
                           // KeptIn/RegistrationSafety.ParallelRunsLoseNoRegistration/TheRegistry.
                           return info.param == Where::kRegistry ? "TheRegistry"
                                                                 : "TheConfiguration";
                         });

// The test takes the lock itself, starts a run, changes the configuration behind its back and lets
// go. A run that used what it had read before the wait would make its box under the old root and
// write the old text over the new one.
TEST(ConfigSafety, ARunWaitsForTheLockAndGoesOnWithTheFileItFindsThen) {
  // What the holder of the lock does to the configuration before it lets go.
  enum class Swap { kNothing, kNewFile, kLinkToNewFile };
  struct Case {
    const char* what;
    // Whether -P gets a full path or a bare file name. A bare name has no directory part, yet has
    // to lead to the same directory lock, and the waiting line repeats the name as it was given.
    bool absolute_name;
    Swap swap;
  };
  for (const Case& c :
       {Case{"released", false, Swap::kNothing}, Case{"replaced", true, Swap::kNewFile},
        Case{"replaced by a link", false, Swap::kLinkToNewFile}}) {
    SCOPED_TRACE(c.what);
    Site s;
    testing::MakeDirectory(s.dir / "new-boxes");
    testing::MakeDirectory(s.dir / "real");
    const std::string old_text = s.main() + "[SackHold keeper]\r\n" + BoxLine("1000000A.00");
    WriteFile(s.config(), old_text);
    const std::string given = c.absolute_name ? s.config() : s.name;
    const std::string waiting = kMark + "Waiting for another run to finish with '" + given + "'";

    // The lock of a run is on the file's directory, which no rename of the file replaces.
    const int held = open(s.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file, which a child would share. O_CLOEXEC keeps the
    // descriptor out of the run started below; otherwise closing it here would not release the
    // lock.
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    testing::Run run(s.dir.path(), {"-P" + given, "-A2:5020/52", "-D7"});
    // Polls for the waiting line instead of sleeping for a fixed time, and gives up after 5
    // seconds so that a run which prints nothing fails the checks below.
    const auto deadline = steady_clock::now() + std::chrono::seconds(5);
    while (run.Out().find(waiting) == std::string::npos && steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Some time more, to see that the run really stays blocked after its message: it has printed
    // nothing else and has not touched the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(run.Running());
    EXPECT_EQ(run.Out(), waiting + "\n");
    EXPECT_EQ(ReadFile(s.config()), old_text);

    // What is expected when nothing is swapped: the old text plus the new entry, in the same file,
    // with the box under the first root. The branches below change these for the other cases.
    std::string expected = old_text, written = s.config(), root = s.dir / "boxes";
    if (c.swap != Swap::kNothing) {
      // Another box root, so that the box shows which file the run went on with.
      root = s.dir / "new-boxes";
      // The new text differs in more than the root: another section and a second box with a
      // lifetime of 3 days, both of which have to survive the write-back.
      expected = "[Main]\r\nFileBoxes=" + root + "\r\n[Other]\r\nKey=new\r\n[SackHold keeper]\r\n" +
                 BoxLine("1000000A.00") + BoxLine("1000000B.00", 3);
      if (c.swap == Swap::kNewFile) {
        WriteFile(s.dir / "fido.new", expected);
      } else {
        // With a link the registration belongs in the file it points to. The target is relative,
        // so it is looked up from the directory that holds the link.
        written = s.dir / "real/fido.ini";
        WriteFile(written, expected);
        ASSERT_EQ(symlink("real/fido.ini", (s.dir / "fido.new").c_str()), 0);
      }
      // The rename puts the new file in place in one step, so the name is not missing at any
      // moment while the run waits.
      ASSERT_EQ(rename((s.dir / "fido.new").c_str(), s.config().c_str()), 0);
    }
    // Closes the only descriptor of the lock, which lets the run go on.
    close(held);
    const RunResult result = run.Wait();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(CountLine(result.out, waiting), 1u);
    // A search for the last match that may start only at position 0 is a test for a prefix: the
    // waiting line comes first, then an empty line and the corner of the frame.
    EXPECT_EQ(result.out.rfind(waiting + "\n\n\u250C", 0), 0u) << result.out;
    EXPECT_EQ(ActionLines(result.out), Names{kMark + "Make filebox '024SS01K.00' - Ok."});
    EXPECT_TRUE(testing::IsDirectory(root + "/024SS01K.00"));
    const std::string section = "[SackHold keeper]\r\n";
    // The new entry goes directly under the heading, because the entries are sorted and
    // 024SS01K.00 comes before 1000000A.00.
    expected.insert(expected.find(section) + section.size(), BoxLine("024SS01K.00"));
    EXPECT_EQ(ReadFile(written), expected);
    // lstat looks at the name itself, so it shows whether the write-back kept the link or put a
    // plain file in its place.
    struct stat st;
    ASSERT_EQ(lstat(s.config().c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.swap == Swap::kLinkToNewFile);
    EXPECT_EQ(ListDirectory(s.dir.path()), (Names{"boxes", "fido.ini", "new-boxes", "real"}));
  }
}

// The other side of the test above: with nobody holding the lock, the output starts at once with
// the empty line and the frame, and no wait is announced.
TEST(ConfigSafety, AFreeFileIsNotWaitedFor) {
  Site s;
  WriteFile(s.config(), s.main());
  const RunResult result = s.Run({"-A2:5020/52", "-D7"});
  EXPECT_EQ(result.out.find("Waiting"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.rfind("\n\u250C", 0), 0u) << result.out;
}

// Without a lock held from the reading to the write-back, two runs could start from the same list,
// and the one that writes last would drop the entry of the other.
TEST_P(RegistrationSafety, ParallelRunsLoseNoRegistration) {
  Site s("fido.ini", GetParam());
  // The extra key, the other section and the remark have to come through all the write-backs
  // unchanged, or stay untouched where the boxes are kept in the registry.
  const std::string head =
      s.main() + "CopyBuffer=32000\r\n[Other]\r\nNote=keep me\r\n; a remark\r\n";
  WriteFile(s.config(), head);
  std::set<std::string> registered;
  int node = 1;
  for (int round = 0; round < 20; ++round) {
    std::vector<std::unique_ptr<testing::Run>> runs;
    for (int i = 0; i < 4; ++i, ++node) {
      // The runs of a round are started without waiting for one another, so that they meet on the
      // file. The node number goes on from round to round, from 1 to 80.
      runs.push_back(std::make_unique<testing::Run>(
          s.dir.path(),
          std::vector<std::string>{"-P" + s.config(), "-A2:5020/" + std::to_string(node), "-D7"}));
    }
    // An expiry run competes for the file as well. The boxes are registered today for 7 days, so
    // it has nothing to remove and must not print an action line.
    runs.push_back(std::make_unique<testing::Run>(s.dir.path(), Names{"-P" + s.config(), "-M"}));
    for (auto& run : runs) {
      const RunResult result = run->Wait();
      EXPECT_EQ(result.status, 0);
      // ActionLines leaves out the line about waiting for another run, so runs that had to queue
      // pass here too.
      for (const std::string& line : ActionLines(result.out)) {
        const std::string make = kMark + "Make filebox '", ok = "' - Ok.";
        // The length is compared first, so that the name between the two parts is not empty and
        // the subtraction for the ending cannot go below zero.
        if (line.rfind(make, 0) == 0 && line.size() > make.size() + ok.size() &&
            line.compare(line.size() - ok.size(), ok.size(), ok) == 0) {
          registered.insert(line.substr(make.size(), line.size() - make.size() - ok.size()));
        } else {
          ADD_FAILURE() << "unexpected line: " << line;
        }
      }
    }
  }
  // 20 rounds of 4 runs. A set drops duplicates, so 80 names mean that 80 different boxes were
  // reported as made.
  ASSERT_EQ(registered.size(), 80u);
  EXPECT_TRUE(registered.count("024SS001.00"));  // 2:5020/1
  EXPECT_TRUE(registered.count("024SS02G.00"));  // 2:5020/80
  std::string boxes;
  // The set hands out its names in sorted order, which is the order of the entries in the file.
  for (const std::string& name : registered) boxes += BoxLine(name);
  s.ExpectFiles(head, boxes);
  EXPECT_EQ(ListDirectory(s.dir.path()), s.Files());
}

// A sysop who edits the configuration while a run goes on keeps the edit, and the run its
// registrations: the run's list lines are put into the file as it is then.
TEST(ConfigSafety, AnEditDuringTheRunAndTheRunsRegistrationsBothStay) {
  Site s;
  WriteFile(s.config(), s.main());
  // The list is a FIFO: the run waits on it for its lines, which holds it between reading the
  // configuration and writing it back for as long as the test needs.
  ASSERT_EQ(mkfifo((s.dir / "list").c_str(), 0600), 0);
  testing::Run run(s.dir.path(), {"-P" + s.config(), "-D7", "-Llist"});
  // The run opens its list only once it has read the configuration.
  int list = -1;
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (list < 0 && run.Running() && steady_clock::now() < deadline) {
    // Opening a FIFO for writing without blocking fails as long as nobody has it open for reading,
    // so the first success shows that the run has reached its list.
    list = open((s.dir / "list").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (list < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(list, 0) << run.Out();
  // The stream is a temporary, closed at the end of the statement, so the edit is in the file
  // before the run gets its list line.
  std::ofstream(s.config(), std::ios::binary | std::ios::app) << "Address=2:5020/2\r\n";
  const std::string line = "2:5020/60\r\n";  // registered for the 7 days of -D7
  ASSERT_EQ(write(list, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  // Closing the writing end gives the run the end of its list; until then it would wait for more
  // lines.
  close(list);
  const RunResult result = run.Wait();
  EXPECT_EQ(result.status, 0) << result.out;
  // Node 60 = 1*32 + 28 gives 01S. The edit stays at the end of [Main], and the new section
  // follows it.
  EXPECT_EQ(ReadFile(s.config()),
            s.main() + "Address=2:5020/2\r\n[SackHold keeper]\r\n" + BoxLine("024SS01S.00"));
}

// Kills runs after random delays and looks at what is left each time. The name has to lead to a
// complete file throughout, which a file rewritten in place could not promise.
TEST_P(RegistrationSafety, AKillAtAnyMomentLeavesTheOldFileOrTheNewOne) {
  Site s("fido.ini", GetParam());
  std::string entries;
  // 2000 entries make more than 50,000 bytes, so that writing the file takes a noticeable part of
  // the run.
  for (int i = 0; i < 2000; ++i) entries += BoxLine(NumberedBox(i));
  // A registry file holds nothing but the box section, so there is no text before it.
  const std::string head = GetParam() == Where::kRegistry ? "" : s.main();
  const std::string old_text = head + "[SackHold keeper]\r\n" + entries;
  const std::string new_text = head + "[SackHold keeper]\r\n" + BoxLine("024SS001.00") + entries;
  const std::string kept = s.registrations();
  const std::string kept_name = kept.substr(kept.rfind('/') + 1);
  const Names args = {"-P" + s.config(), "-A2:5020/1", "-D7"};

  // An undisturbed run, to learn how long one takes.
  s.Write(s.main(), entries);
  const auto start = steady_clock::now();
  const RunResult first = RunBounded(s.dir.path(), args);
  const auto run_time = steady_clock::now() - start;
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(ReadFile(kept), new_text);
  // The kills are spread over the length of a run, but over 60 ms at most, so that a slow first
  // run does not push most of them past the end of the later ones. The type is given because the
  // two durations differ in theirs.
  const auto span = std::min<steady_clock::duration>(run_time, std::chrono::milliseconds(60));

  // A fixed seed makes the generator give the same numbers in every execution; the delays still
  // depend on the time measured above.
  std::mt19937 random(20260101);
  std::uniform_int_distribution<long long> delay(
      0, std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  int old_seen = 0, new_seen = 0, copies_seen = 0;
  for (int attempt = 0; attempt < 200; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    s.Write(s.main(), entries);
    const auto wait = std::chrono::microseconds(delay(random));
    testing::Run run(s.dir.path(), args);
    std::this_thread::sleep_for(wait);
    run.Kill();

    if (GetParam() == Where::kRegistry) {
      EXPECT_EQ(ReadFile(s.config()), s.main()) << "the configuration, only read";
    }
    // Only the two complete texts are accepted. A cut or mixed file is reported with its size and
    // the delay that led to it.
    const std::string text = ReadFile(kept);
    if (text == old_text) {
      ++old_seen;
    } else if (text == new_text) {
      ++new_seen;
    } else {
      ADD_FAILURE() << "a file of " << text.size() << " bytes, neither old nor new, after "
                    << wait.count() << " us";
    }
    // A killed run cannot clean up, so one copy with its process number may stay, such as
    // fido.ini.1234.swp. Anything else is a failure.
    const std::string leftover = kept_name + "." + std::to_string(run.pid()) + ".swp";
    for (const std::string& entry : ListDirectory(s.dir.path())) {
      if (entry == s.name || entry == kept_name || entry == "boxes") continue;
      if (entry == leftover) {
        ++copies_seen;
        // A copy seen under this name has to hold the whole new text already, so it must not get
        // the name before it is complete.
        EXPECT_EQ(ReadFile(s.dir / entry), new_text) << "an incomplete copy";
        // Removed so that the next attempt does not take it for something its own run left.
        unlink((s.dir / entry).c_str());
      } else {
        ADD_FAILURE() << "left beside the configuration: " << entry;
        std::filesystem::remove_all(s.dir / entry);
      }
    }
    // Stops at the first attempt that fails, instead of repeating the same failure up to 200
    // times.
    if (HasFailure()) break;
  }
  // The counts go into the test report and are not checked, since where the kills fall depends on
  // the speed of the machine.
  RecordProperty("old_file_left", old_seen);
  RecordProperty("new_file_left", new_seen);
  RecordProperty("complete_copies_left", copies_seen);
}

// Mounts a small tmpfs and always takes it off again.
class SmallDisk {
 public:
  // Mounting needs privileges that a test run may lack. That is no error here: mounted() says so
  // and the test skips itself.
  SmallDisk(const std::string& path, const std::string& size) : path_(path) {
    testing::MakeDirectory(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount off even if something in it is still open. The tests declare the
    // disk after their TempDir, so it is destroyed first and the mount is gone before the
    // directory.
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the disk a second time, or while the original is still in use.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Fills the file system of `path` until nothing fits, then gives `free_bytes` back.
void FillLeaving(const std::string& path, off_t free_bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const std::string chunk(4096, 'f');
  off_t size = 0;
  for (;;) {
    const ssize_t n = write(fd, chunk.data(), chunk.size());
    // Adds up what was really written, since the last write may be a partial one. The failed write
    // leaves its reason in errno, checked right after the loop.
    if (n <= 0) break;
    size += n;
  }
  ASSERT_EQ(errno, ENOSPC);
  // Cutting the end off frees the space: a filler of 200000 bytes that is to leave 3 pages, 12288
  // bytes, shrinks to 187712. The lower bound of 0 avoids a negative length, which ftruncate
  // refuses.
  ASSERT_EQ(ftruncate(fd, std::max<off_t>(0, size - free_bytes)), 0);
  close(fd);
}

// The box root lies outside the small disk, so the box can be made in every case and only the
// write-back runs out of space.
TEST(ConfigSafety, AFullDiskLeavesTheFileAsItWas) {
  TempDir dir;
  testing::MakeDirectory(dir / "boxes");
  const SmallDisk disk(dir / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  const std::string config = dir / "disk/fido.ini", filler = dir / "disk/filler";
  std::string entries;
  // 600 entries take more than 15,000 bytes, so a copy needs at least four pages of 4096: it
  // cannot fit into 0 to 3 free ones.
  for (int i = 0; i < 600; ++i) entries += BoxLine(NumberedBox(i));
  const std::string head = "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\n[SackHold keeper]\r\n";
  const std::string old_text = head + entries, new_text = head + BoxLine("024SS01K.00") + entries;

  int failures = 0;
  for (const off_t free_pages : {0, 1, 2, 3, 4, 5, 6, 8, 12, 24}) {
    SCOPED_TRACE("free pages: " + std::to_string(free_pages));
    // The old filler has to go first to make room for the configuration, and the new one comes
    // last, so that it measures the space left beside that file.
    unlink(filler.c_str());
    WriteFile(config, old_text);
    FillLeaving(filler, free_pages * 4096);
    const RunResult result = RunBounded(dir.path(), {"-P" + config, "-A2:5020/52", "-D7"});
    const std::string text = ReadFile(config);
    EXPECT_EQ(result.status, text == old_text ? 1 : 0);  // a lost registration fails the run
    // Which page counts fail is left open between the clear cases. What is fixed is the pairing:
    // the old text with exactly one complaint, or the new text with none.
    if (text != new_text) {
      ++failures;
      EXPECT_EQ(text, old_text);
      EXPECT_EQ(CountLine(result.out, CantWriteLine(config, "No space left on device")), 1u)
          << result.out;
    } else {
      EXPECT_EQ(CountLine(result.out, CantWriteLine(config, "No space left on device")), 0u)
          << result.out;
    }
    // A write-back that failed has to remove its unfinished copy.
    EXPECT_EQ(ListDirectory(dir / "disk"), (Names{"fido.ini", "filler"}));
    // With room to spare the write-back has to succeed.
    if (free_pages >= 12) {
      EXPECT_EQ(text, new_text);
    }
  }
  // Were there no failure at all, the disk was not really full and the test would have shown
  // nothing.
  EXPECT_GE(failures, 1);
}

// The neighbours have names that could be taken for a working copy of the configuration, with the
// extension replaced or another one added. A run must neither use, overwrite nor remove them.
TEST(ConfigSafety, NothingBesideTheConfigurationIsTouched) {
  struct Case {
    const char* config;
    std::function<void(const TempDir&)> neighbours;
  };
  // The content repeats the file's name, so two neighbours made this way cannot be mistaken for
  // each other.
  const auto file = [](const char* name) {
    return [name](const TempDir& d) { WriteFile(d / name, std::string("keep ") + name); };
  };
  // Opening such a name for writing would follow the link and overwrite the victim, which is part
  // of the comparison too.
  const auto link_to_victim = [](const char* name) {
    return [name](const TempDir& d) { ASSERT_EQ(symlink("victim", (d / name).c_str()), 0); };
  };
  // Besides plain files there are a directory with something in it, links, and a FIFO, on which a
  // plain open would block. Two cases have a configuration that itself ends in .swp.
  const std::vector<Case> cases = {
      {"fido.ini", file("fido.swp")},
      {"fido.ini", file("fido.ini.swp")},
      {"fido.ini",
       [](const TempDir& d) {
         testing::MakeDirectory(d / "fido.swp");
         WriteFile(d / "fido.swp/inside", "inside");
       }},
      {"fido.ini", link_to_victim("fido.swp")},
      {"fido.ini", link_to_victim("fido.ini.swp")},
      {"fido.ini", [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "fido.swp").c_str(), 0644), 0); }},
      {"fido.swp", file("fido.$$$")},
      {"fido.swp", file("fido.swp.swp")},
      {"fido.ini",
       [](const TempDir& d) {
         WriteFile(d / "fido.swp", "keep");
         WriteFile(d / "fido.ini.swp", "keep");
         WriteFile(d / "fido.$$$", "keep");
         WriteFile(d / "fido.ini.$$$", "keep");
         WriteFile(d / "fido.ini.1.swp", "keep");
         WriteFile(d / "fido", "keep");
       }},
  };
  for (const Case& c : cases) {
    Site s(c.config);
    WriteFile(s.dir / "victim", "victim");
    c.neighbours(s.dir);
    WriteFile(s.config(), s.main());
    // Taken after the neighbours and the configuration are in place. The configuration is left out
    // because it is meant to change and is compared on its own.
    auto before = Snapshot(s.dir.path());
    before.erase("/" + s.name);
    SCOPED_TRACE(c.config + std::string(" beside ") +
                 ::testing::PrintToString(ListDirectory(s.dir.path())));

    const RunResult result = s.Run({"-A2:5020/52", "-D7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile(s.config()), s.main() + "[SackHold keeper]\r\n" + BoxLine("024SS01K.00"));
    auto after = Snapshot(s.dir.path());
    after.erase("/" + s.name);
    // The new box is the only other change allowed.
    after.erase("/boxes/024SS01K.00");
    EXPECT_EQ(after, before);
  }
}

TEST(ConfigSafety, TheFileKeepsItsPlaceModeAndOwner) {
  // Only root may give a file to another user, so the owner is set and checked only then.
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    bool link;
    mode_t mode;
  };
  // A file newly made under the common umask 022 would have mode 0644, so each of these modes
  // shows whether the old one was carried over.
  for (const Case& c : {Case{"plain file", false, 0640}, Case{"plain file", false, 0600},
                        Case{"link", true, 0640}, Case{"link", true, 0604}}) {
    // The mode appears in decimal in the trace: 0640 is shown as 416.
    SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(c.mode));
    Site s;
    testing::MakeDirectory(s.dir / "real");
    testing::MakeDirectory(s.dir / "etc");
    const std::string target = s.dir / "real/fido.ini";
    const std::string config = c.link ? s.dir / "etc/fido.ini" : target;
    WriteFile(target, s.main());
    // Set with chmod, which the umask does not affect.
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (root) {
      ASSERT_EQ(chown(target.c_str(), 12345, 12345), 0);
    }
    if (c.link) {
      // The link and its target lie in different directories, so the listings at the end show
      // whether the new file went to the target's place and not to the link's.
      ASSERT_EQ(symlink("../real/fido.ini", config.c_str()), 0);
    }

    const RunResult result = RunBounded(s.dir.path(), {"-P" + config, "-A2:5020/52", "-D7"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile(target), s.main() + "[SackHold keeper]\r\n" + BoxLine("024SS01K.00"));
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The mask drops the bits for the file type and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (root) {
      EXPECT_EQ(st.st_uid, 12345u);
      EXPECT_EQ(st.st_gid, 12345u);
    }
    EXPECT_EQ(ListDirectory(s.dir / "real"), Names{"fido.ini"});
    if (c.link) {
      ASSERT_EQ(lstat(config.c_str(), &st), 0);
      EXPECT_TRUE(S_ISLNK(st.st_mode));
      // With an error code the call does not throw: a name that is no longer a link gives an empty
      // path and fails the comparison.
      std::error_code error;
      EXPECT_EQ(std::filesystem::read_symlink(config, error), "../real/fido.ini");
      EXPECT_EQ(ListDirectory(s.dir / "etc"), Names{"fido.ini"});
    }
  }
}

// The access list and the other extended attributes go over to the new file: without its ACL
// the group bits of the mode, which stand for the ACL's mask, would let the group write.
TEST(ConfigSafety, TheFileKeepsItsAccessListAndAttributes) {
  Site s;
  WriteFile(s.config(), s.main());
  ASSERT_EQ(chmod(s.config().c_str(), 0640), 0);
  // Not every file system takes user attributes. The value is 5 bytes, stored without a closing
  // zero.
  if (setxattr(s.config().c_str(), "user.note", "hello", 5, 0) != 0) {
    GTEST_SKIP() << "no extended attributes here";
  }
  // False when setfacl is missing or the file system has no ACLs. The test then still checks the
  // attribute and the mode.
  const bool acl =
      access("/usr/bin/setfacl", X_OK) == 0 &&
      std::system(("/usr/bin/setfacl -m u:daemon:rw '" + s.config() + "'").c_str()) == 0;
  // The list in its raw form, so that two of them can be compared byte for byte. A file without
  // one gives an empty string.
  const auto list = [](const std::string& file) {
    std::string value(256, '\0');
    const ssize_t size =
        getxattr(file.c_str(), "system.posix_acl_access", value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<size_t>(size));
    return value;
  };
  const std::string acl_before = list(s.config());
  struct stat before;
  // Read after the ACL is set, since that changes the mode: an entry with rw for a user raises the
  // mask, shown as the group bits, from 0640 to 0660.
  ASSERT_EQ(stat(s.config().c_str(), &before), 0);

  const RunResult result = RunBounded(s.dir.path(), {"-P" + s.config(), "-A2:5020/52", "-D7"});
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(ReadFile(s.config()), s.main() + "[SackHold keeper]\r\n" + BoxLine("024SS01K.00"));
  char note[16] = {};
  // The buffer is zeroed, so the 5 bytes read into it end as a string for the comparison below.
  EXPECT_EQ(getxattr(s.config().c_str(), "user.note", note, sizeof note), 5);
  EXPECT_STREQ(note, "hello");
  struct stat after;
  ASSERT_EQ(stat(s.config().c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
  // Comes last, so the checks above have already counted when the test is marked as skipped.
  if (!acl) GTEST_SKIP() << "setfacl is not installed: the ACL is not checked";
  EXPECT_FALSE(acl_before.empty());
  EXPECT_EQ(list(s.config()), acl_before);
}

// Replacing a file by a rename needs write permission for the directory only, and root is not held
// back by the mode at all. The program therefore has to look at the mode itself and refuse.
TEST(ConfigSafety, AReadOnlyFileIsNeverReplaced) {
  struct Case {
    mode_t mode;
    bool link;  // the configuration is a link to the read-only file
    Names args;
    bool refused;  // false: nothing to save, so nothing to say
  };
  const std::vector<Case> cases = {
      {0444, false, {"-A2:5020/52", "-D7"}, true},
      {0400, false, {"-A2:5020/52", "-D7"}, true},
      {0555, false, {"-A2:5020/52", "-D7"}, true},
      {0444, true, {"-A2:5020/52", "-D7"}, true},
      {0444, false, {"-M"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.link ? " through a link " : " ") +
                 ::testing::PrintToString(c.args));
    Site s;
    testing::MakeDirectory(s.dir / "real");
    const std::string target = c.link ? s.dir / "real/fido.ini" : s.config();
    // The box is registered today, so the -M case finds nothing expired and has no reason to
    // write.
    const std::string text = s.main() + "[SackHold keeper]\r\n" + BoxLine("1000000A.00");
    WriteFile(target, text);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.link) {
      ASSERT_EQ(symlink("real/fido.ini", s.config().c_str()), 0);
    }
    const FileId before = Identify(target);

    const RunResult result = s.Run(c.args);
    EXPECT_EQ(result.status, c.refused ? 1 : 0);
    // Through a link, the complaint still names the link that was given with -P, not the file
    // behind it.
    EXPECT_EQ(CountLine(result.out, CantWriteLine(s.config(), "it is read-only")),
              c.refused ? 1u : 0u)
        << result.out;
    EXPECT_EQ(ReadFile(target), text);
    // The text alone would not show a replacement by an equal file; the inode does.
    EXPECT_EQ(Identify(target).inode, before.inode);
    EXPECT_EQ(ListDirectory(s.dir.path()), (Names{"boxes", "fido.ini", "real"}));
    EXPECT_EQ(ListDirectory(s.dir / "real"), c.link ? Names{"fido.ini"} : Names{});
    // The mode must not have been loosened to make the write possible.
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// On a file system mounted read-only the file may be read but not replaced: the line says why
// in the system's words, not as a file made read-only.
TEST(ConfigSafety, AReadOnlyFileSystemIsSaidAsSuch) {
  TempDir dir;
  testing::MakeDirectory(dir / "boxes");
  const SmallDisk disk(dir / "disk", "64k");
  if (!disk.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  const std::string config = dir / "disk/fido.ini";
  const std::string text = "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\n";
  // Written before the remount below, after which nothing on the disk can be changed.
  WriteFile(config, text);
  const std::string mounted = dir / "disk";
  // A remount changes only the flags, so source and type may be left out. The box root lies
  // outside this disk and stays writable; only the write-back fails.
  ASSERT_EQ(mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const RunResult result = testing::RunSackkpr(dir.path(), {"-P" + config, "-A2:5020/52", "-D7"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(CountLine(result.out, CantWriteLine(config, "Read-only file system")), 1u)
      << result.out;
  EXPECT_EQ(ReadFile(config), text);
}

// Empty lines go, and the entries are sorted, at a write-back; a run that changes no
// registration writes nothing back, and so leaves them as they are.
TEST(ConfigSafety, AnEmptyBoxLineDoesNotHideTheRest) {
  const std::string a = BoxLine("1000000A.00"), b = BoxLine("1000000B.00");
  struct Case {
    std::string boxes;
    Names args;
    std::string expected;
  };
  const std::string empty = "File Box=\r\n";
  // The first three cases change no registration and expect their lines back as they were. The
  // others register a box: the entries after the empty line have to survive, and the last case
  // also gets its order changed from B, A to A, B.
  const std::vector<Case> cases = {
      {a + empty + b, {}, a + empty + b},
      {b + empty + empty + a, {}, b + empty + empty + a},
      {a + empty + b, {"-M"}, a + empty + b},
      {empty + a + b, {"-A2:5020/52", "-D7"}, BoxLine("024SS01K.00") + a + b},
      {a + b + empty, {"-A2:5020/52", "-D7"}, BoxLine("024SS01K.00") + a + b},
      {b + empty + a, {"-A2:5020/52", "-D7"}, BoxLine("024SS01K.00") + a + b},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.boxes);
    Site s;
    // A section after the boxes shows that the write-back stops at its heading and leaves what
    // follows alone.
    WriteFile(s.config(), s.main() + "[SackHold keeper]\r\n" + c.boxes + "[Other]\r\nKey=1\r\n");
    const RunResult result = s.Run(c.args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(ReadFile(s.config()),
              s.main() + "[SackHold keeper]\r\n" + c.expected + "[Other]\r\nKey=1\r\n");
  }
}

// A name of `length` characters: directories of 200 'a' under `root`, and a file name at the end.
// The directories that a shorter name could reach are made, so a name cut anywhere up to 4095
// characters would land where a file can be made.
std::string LongName(const std::string& root, size_t length) {
  std::string name = root;
  // Each round adds 201 characters and at most 202 stay for the end, so the file name has 1 to 201
  // characters, within the usual limit of 255. A root of 20 and a length of 4095 give 20
  // directories and 54 'b'. The length has to exceed the root's by at least 2.
  while (length - name.size() > 202) {
    name += "/" + std::string(200, 'a');
    if (name.size() < 4095) testing::MakeDirectory(name);
  }
  return name + "/" + std::string(length - name.size() - 1, 'b');
}

// Never cut into another name: the command line is refused, and nothing is made or written.
TEST(ConfigSafety, ANameTooLongIsRefused) {
  // Starts one above the limit: 4095 characters and the closing zero fill the 4096 bytes of a
  // Linux path.
  for (const size_t length : {4096, 4097, 5000, 70000}) {
    SCOPED_TRACE("length " + std::to_string(length));
    // Separate directories for the long names, the working directory and the program, so that a
    // file made by mistake shows up in any of the three. The program is copied for this reason.
    TempDir names, work, bin;
    const std::string binary = bin / "sackkpr";
    std::filesystem::copy_file(SACKKPR_BINARY, binary);
    std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
    const std::string name = LongName(names.path(), length);
    ASSERT_EQ(name.size(), length);
    const auto before = Snapshot(names.path());

    testing::Launch launch;
    launch.binary = binary;
    const RunResult result = RunBounded(work.path(), {"-P" + name, "-A2:5020/52", "-D7"}, launch);
    // A refused command line gives 2, unlike the 1 of a run that could not save its registrations.
    // The message goes to the error output and states the full length, not that of a cut name.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "sackkpr: the value of -P has " + std::to_string(length) +
                              " characters, more than a path can have (4095)\n"
                              "Try 'sackkpr --help'.\n");
    EXPECT_EQ(Snapshot(names.path()), before);
    EXPECT_EQ(ListDirectory(work.path()), Names{});
    EXPECT_EQ(ListDirectory(bin.path()), Names{"sackkpr"});
  }
}

// The last length that is accepted, one below the first refused above. The run registers nothing,
// so this covers finding and reading the file, not writing it back.
TEST(ConfigSafety, ANameOfTheLongestLengthIsUsed) {
  TempDir names;
  const std::string name = LongName(names.path(), 4095);
  testing::WriteFile(name, "");
  const RunResult result = RunBounded(names.path(), {"-P" + name});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("configuration file name"), std::string::npos);
  EXPECT_TRUE(Exists(name));
  EXPECT_EQ(ReadFile(name), "");
}

// Neither file is rewritten by a run whose registrations stay as they were, whatever line ends
// the file has; the registry file is created once, and the configuration is never touched when
// it names one.
TEST_P(RegistrationSafety, ARunThatChangesNothingWritesNothing) {
  // Covers both line ends, since a run that wrote back with its own kind would change the LF files
  // even with the same entries.
  for (const std::string end : {"\r\n", "\n"}) {
    // The boxes named here are already registered: node 77 is 024SS02D.00, used without -D, and
    // node 52 is 024SS01K.00, whose entry for 7 days from today would come out the same.
    for (const Names& args :
         {Names{}, Names{"-M"}, Names{"-A2:5020/77"}, Names{"-S"}, Names{"-A2:5020/52", "-D7"}}) {
      SCOPED_TRACE(::testing::PrintToString(args) + (end == "\n" ? " with LF" : " with CR LF"));
      Site s("fido.ini", GetParam());
      const auto ends = [&](std::string text) {
        // Steps past each replacement. With CR LF as the new end too, a search from the same place
        // would find it again without end.
        for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) {
          text.replace(at, 2, end);
          at += end.size();
        }
        return text;
      };
      const std::string head = s.main() + "[Other]\r\nKey=1\r\n";
      const std::string boxes = BoxLine("024SS01K.00") + BoxLine("024SS02D.00", 3);
      s.Write(head, boxes);
      // Without a registry both names are the same file. The second pass then changes nothing, as
      // the line ends are converted already.
      for (const std::string& file : {s.config(), s.registrations()}) {
        WriteFile(file, ends(ReadFile(file)));
      }
      // Times far in the past, so that any write shows; a file written a moment ago might get the
      // same time again from a coarse clock.
      const timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
      std::vector<FileId> before;
      for (const std::string& file : {s.config(), s.registrations()}) {
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), long_ago, 0), 0);
        before.push_back(Identify(file));
      }

      const RunResult result = s.Run(args);
      EXPECT_EQ(result.status, 0);
      for (size_t i = 0; i < before.size(); ++i) {
        const FileId after = Identify(i == 0 ? s.config() : s.registrations());
        EXPECT_EQ(after.inode, before[i].inode);
        EXPECT_EQ(after.mtime.tv_sec, before[i].mtime.tv_sec);
        EXPECT_EQ(after.mtime.tv_nsec, before[i].mtime.tv_nsec);
      }
      EXPECT_EQ(ListDirectory(s.dir.path()), s.Files());
    }
  }
}

// With a registry file, the configuration is only read: a run that registers, removes and shows
// boxes leaves it byte for byte as it was, does not wait for another holder of it, and works
// where it may not even be written.
TEST(RegistrationSafety, TheConfigurationOfARegistryIsOnlyRead) {
  Site s("fido.ini", Where::kRegistry);
  // The added lines end in LF while those of main() end in CR LF, so a configuration put through a
  // rewrite with one kind of line end would not compare equal.
  const std::string head = s.main() + "LogFile=" + s.dir / "log" + "\n[Other]\nKey=1\n";
  // Expired: registered yesterday or earlier for 0 days.
  const std::string old_box =
      "File Box=024SS02D.00 0 " + std::to_string(Today() == "1" ? 31 : 1) + "\r\n";
  WriteFile(s.config(), head);
  WriteFile(s.registrations(), std::string(Site::kSection) + old_box);
  // The expired box needs its directory, so that its removal can be seen and reported.
  testing::MakeDirectory(s.dir / "boxes/024SS02D.00");
  // In a configuration that keeps the boxes itself, this mode would make the run refuse to save
  // them.
  ASSERT_EQ(chmod(s.config().c_str(), 0444), 0);
  const int held = open(s.config().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // held by somebody else: no matter to a reader
  // One run both removes a box and registers another, so the registry is rewritten while the
  // configuration is read-only and locked. The lock is released only after the second run as well.
  const RunResult result = s.Run({"-M", "-A2:5020/52", "-D7"});
  const RunResult shown = s.Run({"-S"});
  close(held);
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.out.find("Waiting"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Remove filebox '024SS02D.00'  - Ok."), std::string::npos);
  EXPECT_NE(shown.out.find("'024SS01K.00': empty; registered for 7 days"), std::string::npos)
      << shown.out;
  EXPECT_EQ(ReadFile(s.config()), head);
  // The registry holds the new entry alone: the expired one went together with its box.
  EXPECT_EQ(ReadFile(s.registrations()), std::string(Site::kSection) + BoxLine("024SS01K.00"));
  EXPECT_FALSE(Exists(s.dir / "boxes/024SS02D.00"));
}

// Boxes registered in the configuration before it named a registry file are not taken from
// there, which would leave them in two places: the run says where they belong now.
TEST(RegistrationSafety, RegistrationsLeftInTheConfigurationAreSaid) {
  // The case with nothing left still has the section and an empty box line, which do not count as
  // a registration and must not bring up the warning.
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left" : "none left");
    Site s("fido.ini", Where::kRegistry);
    const std::string text =
        s.main() + "[SackHold keeper]\r\nFile Box=\r\n" + (left ? BoxLine("024SS02D.00") : "");
    WriteFile(s.config(), text);
    const RunResult result = s.Run({"-A2:5020/52", "-D7"});
    EXPECT_EQ(result.status, 0);
    const Names made = {kMark + "Make filebox '024SS01K.00' - Ok."};
    Names lines = made;
    if (left) {
      // The warning comes before the line about the box and names both files. It does not fail the
      // run, whose status stays 0.
      lines.insert(lines.begin(), kMark + "The registered boxes in '" + s.config() +
                                      "' are not used: with Registry they are kept in '" +
                                      s.registrations() + "'");
    }
    EXPECT_EQ(ActionLines(result.out), lines);
    EXPECT_EQ(ReadFile(s.config()), text);
    // The run itself creates the registry file here, and the box left in the configuration is not
    // carried over into it.
    EXPECT_EQ(ReadFile(s.registrations()), std::string(Site::kSection) + BoxLine("024SS01K.00"));
    // A warning about the configuration, which a quiet run shows as well.
    EXPECT_EQ(s.Run({"-q", "-A2:5020/52"}).out, left ? lines.front() + "\n" : "");
  }
}

}  // namespace
}  // namespace sackkpr
