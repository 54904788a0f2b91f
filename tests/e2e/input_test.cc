// Input as a Unix user types it: every command line a new user tried, with the boxes and files
// it leaves, what it prints and its exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ActionLines;
using testing::ReadFile;
using testing::RunSackkpr;
using testing::TempDir;
using testing::WriteFile;

// What a run must leave and say. In the arguments, $D stands for the working directory and $L
// for a directory whose name makes every argument that names it longer than 255 characters.
struct Row {
  // Only a label: SCOPED_TRACE prints it when a check of this row fails, and it is not passed to
  // the program.
  const char* typed;
  std::vector<std::string> args;
  // Relative to the site, without a leading slash, and in the order in which Site::Left returns
  // them. Not compared when status is 2.
  std::vector<std::string> left;   // every path under boxes/ and outb/ afterwards
  std::vector<std::string> lines;  // the action lines; standard error for a refused run
  // Also picks the checks: an expected 2 compares standard error and the whole tree, any other
  // value compares the action lines and the boxes.
  int status;
  std::vector<std::string> gone = {};  // sources erased
  // An empty string means that the list file is not checked, not that it should be empty.
  std::string listed = "";             // the list file of the box of 2:5020/52, when there is one
  // Put after the Address line of sack.ini with its marks expanded, so each line here brings its
  // own "\r\n".
  std::string config = "";             // more of [Main]
};

// Replaces each mark until none is found, so a value must not contain its own mark or the loop
// would not end. Other dollar signs stay, as in TOBESENT.$$$. The first pair is spelled out
// because the element type of the list is deduced from it.
std::string Expand(std::string text, const std::string& dir, const std::string& long_dir) {
  for (const auto& [mark, value] : {std::pair{std::string("$L"), long_dir}, {"$D", dir}}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, value);
  }
  return text;
}

// A site beside binkd: own address 2:5020/999, files to send in out/, lists beside them.
struct Site {
  // The order matters: long_dir must be set before the directories are made and before
  // Expand(config) runs, since the config may name $L.
  explicit Site(const std::string& config) {
    // Three names of 100 characters with two slashes add 302 characters to the path, which takes
    // any argument naming it past 255, while each single name stays short enough for a usual file
    // system to create.
    long_dir = dir / "out/" + std::string(100, 'd') + "/" + std::string(100, 'e') + "/" +
               std::string(100, 'f');
    std::filesystem::create_directories(long_dir);
    std::filesystem::create_directories(dir / "boxes");
    std::filesystem::create_directories(dir / "outb");
    for (const char* name : {"A.ZIP", "A.TXT", "B.TXT", "PRIVATE.DAT"}) {
      WriteFile(dir / "out/" + name, name);
    }
    WriteFile(long_dir + "/X.PKT", "x");
    // Lies beside X.PKT but does not match *.PKT. The test checks that it is still there after a
    // run, so a long mask that was cut short or widened would show.
    WriteFile(long_dir + "/PRIVATE.DAT", "private");
    WriteFile(dir / "jobs.lst", "# nightly jobs\n2:5020/52\n");
    // These lists hold the real path instead of $L, because the marks are expanded in arguments
    // and expected texts, not by the program. A line of long.lst has an address and a mask; one of
    // masks.lst has the mask alone.
    WriteFile(dir / "long.lst", "2:5020/52 ^" + long_dir + "/*.PKT\n");
    WriteFile(dir / "masks.lst", "^" + long_dir + "/*.PKT\n");
    WriteFile(dir / "sack.ini", "[Main]\r\nFileBoxes=" + dir / "boxes" +
                                    "\r\nAddress=2:5020/999\r\n" + Expand(config));
  }
  // The qualified name is needed: inside the class, plain Expand finds this one-argument member
  // and hides the function of the namespace.
  std::string Expand(const std::string& text) const {
    return sackkpr::Expand(text, dir.path(), long_dir);
  }
  // The trailing slash in both prefixes leaves out boxes/ and outb/ themselves, which the
  // constructor makes, so an empty result means that the run put nothing in them. For example,
  // "/boxes/024SS01K.00" is returned as "boxes/024SS01K.00".
  std::vector<std::string> Left() const {
    std::vector<std::string> paths;
    for (const auto& [path, what] : testing::Snapshot(dir.path())) {
      if (path.starts_with("/boxes/") || path.starts_with("/outb/"))
        paths.push_back(path.substr(1));
    }
    return paths;
  }
  TempDir dir;
  std::string long_dir;
};

// A newline at the end adds no empty last line, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Defined before the constants and tables built from it, since globals of one source file are
// initialized in the order they are written. Its size in bytes is also used to cut it off for the
// log check.
const std::string kSquare = "\u25A0 ";
// The box of 2:5020/52, in base 32 digits: 02 is the zone, 4SS is 4*1024 + 28*32 + 28 = 5020, 01K
// is 32 + 20 = 52, and the extension 00 is the point.
const std::string kMade = kSquare + "Make filebox '024SS01K.00' - Ok.";

std::string NoAddress(const std::string& text) {
  return kSquare + "No filebox for '" + text + "': it is no address";
}

// Both lines are expected on standard error, so they carry no square, and a row using this has
// status 2.
std::vector<std::string> Refused(const std::string& why) {
  return {"sackkpr: " + why, "Try 'sackkpr --help'."};
}

// The result still holds $D, and perhaps a mark in the source; the test expands it once the site's
// directory is known.
std::string Copying(const std::string& source, const std::string& box) {
  return kSquare + "Copying '" + source + "' to '$D/boxes/" + box + "/' - Ok.";
}

const std::string kBox = "boxes/024SS01K.00";
// The box comes before the file in it, as the comparison with Left is by order.
const std::vector<std::string> kPkt = {kBox, kBox + "/X.PKT"};
const std::vector<std::string> kPktLines = {kMade, Copying("$L/X.PKT", "024SS01K.00")};
const std::string kNoOption = " is no option, nor the value of one";
const std::string kNoDays = "-D takes a number of days from 0 to 255, not ";

// The issue's table, row by row, and a row for the domain that binkd's form may carry.
const Row kRows[] = {
    {"a mask longer than 255", {"-A2:5020/52", "-F^$L/*.PKT"}, kPkt, kPktLines, 0, {"$L/X.PKT"}},
    {"the same through -L", {"-L$D/long.lst"}, kPkt, kPktLines, 0, {"$L/X.PKT"}},
    {"the same through @", {"-A2:5020/52", "-F@$D/masks.lst"}, kPkt, kPktLines, 0, {"$L/X.PKT"}},
    {"the same listed",
     {"-T", "-A2:5020/52", "-F^$L/*.PKT"},
     {kBox, kBox + "/TOBESENT.$$$"},
     {kMade, kSquare + "Update '$D/" + kBox + "/TOBESENT.$$$'"},
     0,
     {},
     "^$L/X.PKT\r\n"},
    {"a point that overflows",
     {"-A2:5020/52.99999999999"},
     {},
     {NoAddress("2:5020/52.99999999999")},
     1},
    {"a zone that overflows", {"-A99999999999:5020/52"}, {}, {NoAddress("99999999999:5020/52")}, 1},
    {"binkd's form", {"-A2:5020/52@fidonet"}, {kBox}, {kMade}, 0},
    {"binkd's form of a point",
     {"-A2:5020/52.1@fidonet"},
     {"boxes/024SS01K.01"},
     {kSquare + "Make filebox '024SS01K.01' - Ok."},
     0},
    {"the domain of a Brake name",
     {"-A2:5020/52@othernet"},
     {"boxes/othernet.2.5020.52.0.normal"},
     {kSquare + "Make filebox 'othernet.2.5020.52.0.normal' - Ok."},
     0,
     {},
     "",
     "BoxNames=Brake\r\n"},
    {"a word", {"-Afoo"}, {}, {NoAddress("foo")}, 1},
    {"a sign", {"-A#"}, {}, {NoAddress("#")}, 1},
    {"a letter in a number", {"-A5x2"}, {}, {NoAddress("5x2")}, 1},
    {"a comma", {"-A2:5020/52,3"}, {}, {NoAddress("2:5020/52,3")}, 1},
    {"zone and net alone", {"-A2:5020"}, {}, {NoAddress("2:5020")}, 1},
    {"values after a blank",
     {"-A", "2:5020/52", "-F", "$D/out/A.ZIP"},
     {kBox, kBox + "/A.ZIP"},
     {kMade, Copying("$D/out/A.ZIP", "024SS01K.00")},
     0},
    {"an absolute path after the options",
     {"-A2:5020/52", "-F$D/out/A.ZIP", "/tank/whatever"},
     {},
     Refused("'/tank/whatever'" + kNoOption),
     2},
    {"a stray /home/x", {"/home/x"}, {}, Refused("'/home/x'" + kNoOption), 2},
    {"a stray /pub/files", {"-A52", "/pub/files"}, {}, Refused("'/pub/files'" + kNoOption), 2},
    {"a stray /mnt/...", {"-M", "/mnt/..."}, {}, Refused("'/mnt/...'" + kNoOption), 2},
    {"two -F",
     {"-A1:2/3", "-F$D/out/A.TXT", "-F$D/out/B.TXT"},
     {"boxes/01002003.00", "boxes/01002003.00/A.TXT", "boxes/01002003.00/B.TXT"},
     {kSquare + "Make filebox '01002003.00' - Ok.", Copying("$D/out/A.TXT", "01002003.00"),
      Copying("$D/out/B.TXT", "01002003.00")},
     0},
    {"-X", {"-X"}, {}, Refused("unknown option '-X'"), 2},
    {"--halp", {"--halp"}, {}, Refused("unknown option '--halp'"), 2},
    {"-V", {"-V"}, {}, Refused("unknown option '-V'"), 2},
    {"--usage", {"--usage"}, {}, Refused("unknown option '--usage'"), 2},
    {"-D7days", {"-A2:5020/52", "-D7days"}, {}, Refused(kNoDays + "'7days'"), 2},
    {"-Dabc", {"-A2:5020/52", "-Dabc"}, {}, Refused(kNoDays + "'abc'"), 2},
    {"-D0x10", {"-A2:5020/52", "-D0x10"}, {}, Refused(kNoDays + "'0x10'"), 2},
    {"-D256", {"-A2:5020/52", "-D256"}, {}, Refused(kNoDays + "'256'"), 2},
    {"-D-1", {"-A2:5020/52", "-D-1"}, {}, Refused(kNoDays + "'-1'"), 2},
    {"-D300", {"-A2:5020/52", "-D300"}, {}, Refused(kNoDays + "'300'"), 2},
    {"--jobs=0",
     {"-A2:5020/52", "-F$D/out/A.TXT", "--jobs=0"},
     {},
     Refused("--jobs takes a number of copies at once from 1 to 64, not '0'"),
     2},
    {"--jobs=two",
     {"--jobs=two", "-A2:5020/52"},
     {},
     Refused("--jobs takes a number of copies at once from 1 to 64, not 'two'"),
     2},
    {"a comment in a batch list", {"-L$D/jobs.lst"}, {kBox}, {kMade}, 0},
    {"a batch list that is missing",
     {"-L/no/such/jobs.lst"},
     {},
     {kSquare + "Can't read the list '/no/such/jobs.lst': No such file or directory"},
     1},
    {"a mask list that is missing",
     {"-A2:5020/52", "-F@/no/such/list"},
     {kBox},
     {kMade, kSquare + "Can't read the list '/no/such/list': No such file or directory"},
     1},
    {"a flow file with nothing to list",
     {"-T", "-A2:5020/52", "-F$D/out/*.NONE"},
     {},
     {kSquare + "No file matches '$D/out/*.NONE'",
      kSquare + "Update '$D/outb/139c0034.flo' - nothing listed."},
     0,
     {},
     "",
     "Outbound=$D/outb\r\n"},
};

TEST(Input, EveryCommandLineMeansWhatItSays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.typed);
    // A new site for each row, so that boxes made or sources erased by one row can't change the
    // result of the next.
    const Site site(row.config);
    std::vector<std::string> args = {"-P" + site.dir / "sack.ini"};
    for (const std::string& arg : row.args) args.push_back(site.Expand(arg));
    // Taken after the site is written and before the run, so sack.ini and the lists are in both
    // snapshots and only what the run changes can differ.
    const auto before = testing::Snapshot(site.dir.path());
    const testing::RunResult run = RunSackkpr(site.dir.path(), args);
    EXPECT_EQ(run.status, row.status);
    std::vector<std::string> lines;
    for (const std::string& line : row.lines) lines.push_back(site.Expand(line));
    if (row.status == 2) {
      EXPECT_EQ(Lines(run.err), lines);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(testing::Snapshot(site.dir.path()), before);  // nothing made, read or written
      continue;
    }
    EXPECT_EQ(ActionLines(run.out), lines);
    EXPECT_EQ(site.Left(), row.left);
    for (const std::string& source : row.gone) EXPECT_FALSE(testing::Exists(site.Expand(source)));
    EXPECT_TRUE(testing::Exists(site.long_dir + "/PRIVATE.DAT"));
    // Left compares paths alone, so what the list file says has to be read separately.
    if (!row.listed.empty()) {
      EXPECT_EQ(ReadFile(site.dir / "boxes/024SS01K.00/TOBESENT.$$$"), site.Expand(row.listed));
    }
  }
}

// A failure the system or the program makes: `prepare` sets the scene in the site's directory.
struct WhyCase {
  const char* what;
  std::vector<std::string> args;
  // Called after the site is built and before the program runs.
  std::function<void(const Site&)> prepare;
  // Lines before it, such as the one for a box just made, are not compared.
  std::string line;  // the last action line
  std::string config = "";
};

// The name is captured by value because the returned function is kept in a table and called later,
// when the site's directory is known. The parent directory is made first, as the box doesn't exist
// yet. Site makes no "elsewhere", so the link points to nothing.
std::function<void(const Site&)> Link(const std::string& name) {
  return [name](const Site& s) {
    std::filesystem::create_directories(std::filesystem::path(s.Expand(name)).parent_path());
    std::filesystem::create_symlink(s.dir / "elsewhere", s.Expand(name));
  };
}

// The file is written before it is made read-only, since the write could fail afterwards.
std::function<void(const Site&)> ReadOnly(const std::string& name) {
  return [name](const Site& s) {
    std::filesystem::create_directories(std::filesystem::path(s.Expand(name)).parent_path());
    WriteFile(s.Expand(name), "");
    testing::SetReadOnly(s.Expand(name), true);
  };
}

// Fills the place of `prepare` in cases that need no scene: calling an empty std::function would
// throw.
void Nothing(const Site&) {}

const std::string kList = "$D/boxes/024SS01K.00/TOBESENT.$$$";
// The flow file of 2:5020/52 has net and node in hexadecimal, four digits each: 139c is 5020 and
// 0034 is 52.
const std::string kFlow = "$D/outb/139c0034.flo";
// Shared by the box and flow file cases: with an Outbound line in the config the update goes to
// the flow file, without one to the list in the box.
const std::vector<std::string> kListed = {"-T", "-A2:5020/52", "-F$D/out/A.ZIP"};
// Starts with the quote that closes the path before it.
const std::string kLink = "' - Don't update: it is a symbolic link, which is never followed.";
const WhyCase kWhyCases[] = {
    {"a batch list that is missing",
     {"-L$D/none.lst"},
     Nothing,
     kSquare + "Can't read the list '$D/none.lst': No such file or directory"},
    {"a batch list that is a directory",
     {"-L$D/out"},
     Nothing,
     kSquare + "Can't read the list '$D/out': Is a directory"},
    {"a mask list that is missing",
     {"-A2:5020/52", "-F@$D/none.lst"},
     Nothing,
     kSquare + "Can't read the list '$D/none.lst': No such file or directory"},
    {"a list in the box that is a link", kListed, Link(kList),
     kSquare + "Update '" + kList + kLink},
    {"a list in the box that is read-only", kListed, ReadOnly(kList),
     kSquare + "Update '" + kList + "' - Don't update: it is read-only."},
    {"a flow file that is a link", kListed, Link(kFlow), kSquare + "Update '" + kFlow + kLink,
     "Outbound=$D/outb\r\n"},
    {"a flow file that is read-only", kListed, ReadOnly(kFlow),
     kSquare + "Update '" + kFlow + "' - Don't update: it is read-only.", "Outbound=$D/outb\r\n"},
    {"a box that a file has the name of",
     {"-A2:5020/52"},
     [](const Site& s) { WriteFile(s.dir / "boxes/024SS01K.00", ""); },
     kSquare + "Make filebox '024SS01K.00' -Don't make: a file has that name."},
};

// Every failure says why, on the console and in the log: the system's reason, or the program's
// own in plain words.
TEST(Input, EveryFailureSaysWhy) {
  for (const WhyCase& c : kWhyCases) {
    SCOPED_TRACE(c.what);
    // LogFile follows the case's own config, which therefore has to end its last line.
    const Site site(c.config + "LogFile=$D/sack.log\r\n");
    c.prepare(site);
    std::vector<std::string> args = {"-P" + site.dir / "sack.ini"};
    for (const std::string& arg : c.args) args.push_back(site.Expand(arg));
    const testing::RunResult run = RunSackkpr(site.dir.path(), args);
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = ActionLines(run.out);
    // Must stop the test here, because back() on an empty vector is undefined. The cases after
    // this one are then not run.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), site.Expand(c.line));
    // The log has the same line, marked as what was not done.
    const std::string logged = "] " + site.Expand(c.line).substr(kSquare.size()) + "\n";
    // The log is searched for the text without the square, between "] " and the end of the line,
    // so other entries don't matter. The whole log is printed if the search fails.
    const std::string log = ReadFile(site.dir / "sack.log");
    EXPECT_NE(log.find(logged), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace sackkpr
