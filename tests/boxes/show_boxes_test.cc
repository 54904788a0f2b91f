/*
 * Builds small trees of boxes and outbound directories on disk, runs ShowBoxes on them, and
 * compares the complete text or JSON it gives with the expected one. A test sets up a fixture from
 * configuration text, fills its directory, and changes into that directory just for the call,
 * because the outbound paths are relative. The two table-driven tests repeat this with a fresh
 * fixture for each row, so no state passes from row to row. Where ages matter, the fixture's clock
 * is set to kNow and the files get times counted back from it, which keeps the expected ages
 * exact. Expected lists are ordered, so a change in sorting fails here just as a wrong count does.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"
#include "text/json.h"

namespace sackkpr {
namespace {

using DeskFixture = testing::RealDeskFixture;
using testing::MakeDirectory;
using testing::TempDir;
using testing::WriteFile;

// Addressed lines come first, sorted by address; entries whose names give no address follow, and
// the total is last. In the names, 4SS in base 32 is 4*1024 + 28*32 + 28 = 5020 and 01K is 32 + 20
// = 52, while the flow files write the same net and node in hex: 139c and 0034.
TEST(ShowBoxesTest, EveryBoxAndFlowFileByAddress) {
  // The first registration gives just a day, 20, and is shown as 2026-11-20; the second gives its
  // full date. The date printed is the day after the lifetime ends: November 20 + 7 + 1 is
  // November 28, and December 10 + 30 + 1 is January 10.
  DeskFixture f(
      "[Main]\r\nOutbound=OUTB\r\nOutboundZone=2\r\n[SackHold keeper]\r\n"
      "File Box=024SS01K.00H 7 20\r\nFile Box=2.5020.77.0 30 10 2026-12-10\r\n");
  const std::string boxes = f.dir / "boxes/", outb = f.dir / "OUTB";
  // Two kinds of valid name are mixed with three that must be refused. In 1.2.3.99999 the form is
  // right but the last number is above 65535; outb.003 is a zone directory's name, which means
  // nothing among the boxes.
  for (const char* name : {"024SS01K.00H", "2.5020.77.0", "fidonet.2.5020.52.1.normal", "junk",
                           "1.2.3.99999", "outb.003"}) {
    MakeDirectory(boxes + name);
  }
  WriteFile(boxes + "024SS01K.00H/a.pkt", "12345");
  WriteFile(boxes + "024SS01K.00H/b.pkt", "123");
  // A leading dot keeps a file out of the count, so the box still has 2 files and 5 + 3 = 8 bytes.
  WriteFile(boxes + "024SS01K.00H/.hidden", "not sent, not counted");
  // The name would be a valid box, so it is the file type alone that makes this entry a problem.
  WriteFile(boxes + "024SS02D.00", "a file");
  // The name is again a valid one, but the link leads to the root directory: following it would
  // count files far outside the tree.
  ASSERT_EQ(symlink("/", (boxes + "024SS001.00").c_str()), 0);
  // A .pnt directory holds the flow files of one node's points: 004d is node 77, and 00000001.flo
  // inside it is for point 1.
  MakeDirectory(outb + "/139c004d.pnt");
  MakeDirectory(f.dir / "OUTB.003");
  MakeDirectory(f.dir / "OUTB.1000");  // zone 4096: binkd writes at least three digits
  WriteFile(f.dir / "OUTB.1000/00010001.hlo", "");
  // Only regular files are sent: a directory or a device in a flow file is not counted.
  WriteFile(outb + "/139c0034.hlo",
            "^" + boxes + "024SS01K.00H/a.pkt\r\n#/nonexistent\r\n/\r\n/dev/null\r\n");
  // This line has no leading action character and ends in a bare line feed, unlike the file above,
  // so both forms of a flow file line are read.
  WriteFile(outb + "/139c004d.pnt/00000001.flo", boxes + "024SS01K.00H/b.pkt\n");
  WriteFile(outb + "/139c004d.pnt/ffffffff.flo", "");  // a point no address has
  WriteFile(outb + "/139c004d.dlo", "");
  WriteFile(f.dir / "OUTB.003/000a0005.clo", "");
  WriteFile(outb + "/139c0034.bsy", "");
  // The working directory belongs to the whole process, so it is saved here and put back right
  // after the call; otherwise later tests would start inside this fixture's directory.
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);  // the outbound is named relative to it
  f.desk->ShowBoxes();
  ASSERT_EQ(f.host.ChangeDir(cwd), kOk);
  const std::string mark = "\u25A0 ";
  // The total adds up the items, not the distinct files: a.pkt and b.pkt count in the box and
  // again in the flow files that name them, so 2 + 1 + 1 = 4 files and 8 + 5 + 3 = 16 bytes. The 2
  // nodes are 2:5020/52.0 and 2:5020/77.1; addresses with empty items alone are not counted.
  EXPECT_EQ(
      f.Lines(),
      (std::vector<std::string>{
          mark + "2:5020/52.0 hold box '024SS01K.00H': 2 files, 8 bytes, the oldest 0 min "
                 "old; registered for 7 days on 2026-11-20, expired on 2026-11-28",
          mark + "2:5020/52.0 hold flow file 'OUTB/139c0034.hlo': 1 file, 5 bytes, the "
                 "oldest 0 min old",
          mark + "2:5020/52.0 busy flag 'OUTB/139c0034.bsy': held, it names no process, 0 min old",
          mark + "2:5020/52.1 plain box 'fidonet.2.5020.52.1.normal': empty",
          mark + "2:5020/77.0 plain box '2.5020.77.0': empty; registered for 30 days on "
                 "2026-12-10, expires on 2027-01-10",
          mark + "2:5020/77.0 direct flow file 'OUTB/139c004d.dlo': empty",
          mark + "2:5020/77.1 plain flow file 'OUTB/139c004d.pnt/00000001.flo': 1 file, 3 "
                 "bytes, the oldest 0 min old",
          mark + "3:10/5.0 crash flow file 'OUTB.003/000a0005.clo': empty",
          mark + "4096:1/1.0 hold flow file 'OUTB.1000/00010001.hlo': empty",
          mark + "'024SS001.00': a link, not read", mark + "'024SS02D.00': no box, not a directory",
          mark + "'1.2.3.99999': no box, its name stands for no address",
          mark + "'junk': no box, its name stands for no address",
          mark + "'outb.003': no box, its name stands for no address",
          mark + "'OUTB/139c004d.pnt/ffffffff.flo': its name stands for no address",
          mark + "Waiting: 2 nodes, 4 files, 16 bytes"}));
}

constexpr int64_t kNow = 1797000000;  // 2026-12-11T14:40:00Z

// A file `age` seconds old at kNow.
void Aged(const std::string& path, const std::string& contents, int64_t age) {
  WriteFile(path, contents);
  // The two entries are the access and the modification time. They are set after the writing,
  // which would itself move the modification time to the present.
  const timespec times[2] = {{kNow - age, 0}, {kNow - age, 0}};
  // A fatal assertion returns from this helper only, not from the test that called it, so the path
  // is printed to show which file kept a wrong time.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// binkd's .try: the counts of good and failed calls, a length byte and the text.
std::string TryFile(int ok, int failed, const std::string& text) {
  // The braces build the string from single characters, so the zero bytes stay in it; a C string
  // would end at the first. TryFile(3, 2, "connection refused") starts with the bytes 3, 0, 2, 0,
  // 18. Each count has its high byte fixed at 0, and the length must fit one byte.
  return std::string{static_cast<char>(ok), 0, static_cast<char>(failed), 0,
                     static_cast<char>(text.size())} +
         text;
}

// One row of the table: make fills the empty tree, then ShowBoxes runs with the request and the
// address, and its output must equal lines in full.
struct Tree {
  const char* what;
  std::function<void(const std::string& boxes, const std::string& outb)> make;
  // The first member chooses JSON, the second is the age limit in seconds, with -1 for no limit.
  // An empty pair of braces gives text without a limit.
  ShowRequest request;
  // Narrows the output to one destination; without a value the whole tree is shown.
  std::optional<std::string> address;
  std::vector<std::string> lines;  // without the mark
  // The expected state of the reporter's failed(): true just where an age limit was given and mail
  // older than it was found.
  bool old_mail = false;
};

TEST(ShowBoxesTest, EveryKindOfTreeShowsItsLines) {
  // The id of the test process itself, which surely runs while the busy flag naming it is read.
  const std::string live = std::to_string(getpid());
  const Tree trees[] = {
      {"nothing anywhere", [](auto&, auto&) {}, {}, {}, {"Nothing waits"}},
      {"Brake boxes of every flavour binkd reads",
       [](const std::string& boxes, auto&) {
         for (const char* flavour : {"crash", "direct", "immediate", "normal", "hold"}) {
           MakeDirectory(boxes + "fidonet.2.5020.52.0." + flavour);
         }
         Aged(boxes + "fidonet.2.5020.52.0.crash/A.ZIP", "12345", 3 * 3600);
         // The form is that of a Brake box, but poll is no flavour, so the whole name is refused
         // rather than shown as a plain box.
         MakeDirectory(boxes + "fidonet.2.5020.52.0.poll");
       },
       {},
       {},
       {"2:5020/52.0 plain box 'fidonet.2.5020.52.0.normal': empty",
        "2:5020/52.0 crash box 'fidonet.2.5020.52.0.crash': 1 file, 5 bytes, the oldest 3 h old",
        "2:5020/52.0 direct box 'fidonet.2.5020.52.0.direct': empty",
        "2:5020/52.0 hold box 'fidonet.2.5020.52.0.hold': empty",
        "2:5020/52.0 immediate box 'fidonet.2.5020.52.0.immediate': empty",
        "'fidonet.2.5020.52.0.poll': no box, its name stands for no address",
        "Waiting: 1 node, 1 file, 5 bytes"}},
      {"packets, requests, busy flags and last calls of the outbound",
       [&](auto&, const std::string& outb) {
         // The files with mail add up to 4 + 25 + 5 + 1 + 0 = 35 bytes in 5 files of one node.
         // Nodes 53 to 55 have just flags or a last call and do not count as waiting.
         Aged(outb + "/139c0034.out", "PKT1", 600);
         Aged(outb + "/139c0034.cut", "PKT22", 7200);
         Aged(outb + "/139c0034.DUT", "P", 60);  // binkd reads upper case too
         // An empty packet still counts as a file, unlike an empty flow file, which names none.
         Aged(outb + "/139c0034.hut", "", 60);
         // Each line asks for one file, here 2. The word after the space is a password, and the
         // shown line gives just the number of requests, so it is not printed.
         Aged(outb + "/139c0034.req", "NODELIST !secret\r\nFILES\r\n", 120);
         // A flag that names a process is judged by whether that process exists: this one is held,
         // while the one naming a process that is gone is stale after 2 hours.
         Aged(outb + "/139c0034.bsy", live + "\n", 30);
         Aged(outb + "/139c0034.try", TryFile(3, 2, "connection refused"), 900);
         Aged(outb + "/139c0035.bsy", "999999999\n", 7200);  // a process that never ran
         // Without a process id only the age can tell. At 13 hours the flag is stale; the empty
         // flags of a minute or less in the other trees are held.
         Aged(outb + "/139c0036.csy", "", 13 * 3600);
         // A last call written as plain text, without the counts. Read as a header, its fifth byte
         // ':' would promise 58 characters where 12 follow; the text is shown whole, less its line
         // end.
         Aged(outb + "/139c0037.try", "Busy: call later\n", 60);
         // The extension is a packet's but the name is not hex, so it is reported, and its byte
         // stays out of the total. The .txt file below has no mailer's extension and gives no line
         // at all.
         Aged(outb + "/junk0034.out", "x", 60);
         Aged(outb + "/139c0034.txt", "not the mailer's", 60);
       },
       {},
       {},
       {"2:5020/52.0 plain mail packet 'OUTB/139c0034.out': 1 file, 4 bytes, the oldest 10 min "
        "old",
        "2:5020/52.0 plain file request 'OUTB/139c0034.req': 1 file, 25 bytes, the oldest 2 min "
        "old; asks for 2 files",
        "2:5020/52.0 crash mail packet 'OUTB/139c0034.cut': 1 file, 5 bytes, the oldest 2 h old",
        "2:5020/52.0 direct mail packet 'OUTB/139c0034.DUT': 1 file, 1 bytes, the oldest 1 min "
        "old",
        "2:5020/52.0 hold mail packet 'OUTB/139c0034.hut': 1 file, 0 bytes, the oldest 1 min old",
        "2:5020/52.0 busy flag 'OUTB/139c0034.bsy': held by process " + live + ", 0 min old",
        "2:5020/52.0 last call 'OUTB/139c0034.try': connection refused",
        "2:5020/53.0 busy flag 'OUTB/139c0035.bsy': stale, process 999999999 is gone, 2 h old",
        "2:5020/54.0 busy flag 'OUTB/139c0036.csy': stale, it names no process and is 13 h old",
        "2:5020/55.0 last call 'OUTB/139c0037.try': Busy: call later",
        "'OUTB/junk0034.out': its name stands for no address",
        "Waiting: 1 node, 5 files, 35 bytes"}},
      {"-A: one destination, every flavour, of no other node or point",
       [](const std::string& boxes, const std::string& outb) {
         // Just the plain and hold boxes of 2:5020/52.0 may appear: the .01 box is for point 1 and
         // the last one for node 53. The address asked for has no zone and is completed to zone 2.
         MakeDirectory(boxes + "024SS01K.00");
         MakeDirectory(boxes + "024SS01K.00H");
         MakeDirectory(boxes + "024SS01K.01");
         MakeDirectory(boxes + "2.5020.53.0");
         Aged(outb + "/139c0034.clo", "", 60);
         Aged(outb + "/139c0035.flo", "", 60);
       },
       {},
       "5020/52",
       {"2:5020/52.0 plain box '024SS01K.00': empty",
        "2:5020/52.0 crash flow file 'OUTB/139c0034.clo': empty",
        "2:5020/52.0 hold box '024SS01K.00H': empty", "Waiting: 0 nodes, 0 files, 0 bytes"}},
      {"-A of a node without anything",
       [](const std::string& boxes, auto&) { MakeDirectory(boxes + "024SS01K.00"); },
       {},
       "2:5020/77",
       {"Nothing waits for 2:5020/77.0"}},
      {"--older-than: only what waited longer, and that is the answer",
       [](const std::string& boxes, const std::string& outb) {
         MakeDirectory(boxes + "024SS01K.00");
         // One file past the limit brings in its whole box: both files are counted, 4 + 1 = 5
         // bytes, not just the old one.
         Aged(boxes + "024SS01K.00/OLD.ZIP", "1234", 4 * 86400);
         Aged(boxes + "024SS01K.00/NEW.ZIP", "1", 60);
         MakeDirectory(boxes + "024SS01K.01");
         // An hour is under the limit, so the point's box is left out, and so is the junk
         // directory, which has no mail to be old.
         Aged(boxes + "024SS01K.01/NEW.ZIP", "1", 3600);
         // The flag is only a minute old, yet it is shown, because its node has a box that passed
         // the limit.
         Aged(outb + "/139c0034.bsy", "", 60);
         MakeDirectory(boxes + "junk");
       },
       {false, 3 * 86400},
       {},
       {"2:5020/52.0 plain box '024SS01K.00': 2 files, 5 bytes, the oldest 4 days old",
        "2:5020/52.0 busy flag 'OUTB/139c0034.bsy': held, it names no process, 1 min old",
        "Waiting: 1 node, 2 files, 5 bytes"},
       true},
      {"--older-than with nothing so old",
       [](const std::string& boxes, auto&) {
         MakeDirectory(boxes + "024SS01K.00");
         // The age equals the limit of 259200 seconds exactly. The comparison is strict, so
         // nothing is listed and the reporter does not fail.
         Aged(boxes + "024SS01K.00/NEW.ZIP", "1", 3 * 86400);  // not older than three days
       },
       {false, 3 * 86400},
       {},
       {"Nothing waits longer than 3 days"}},
      {"names with a line end, and of no UTF-8",
       [](const std::string& boxes, auto&) {
         // A line end inside a name is shown as a question mark, so that one entry stays on one
         // line of output.
         MakeDirectory(boxes + "bad\nname");
         MakeDirectory(boxes + "caf\xE9");
       },
       {},
       {},
       {"'bad?name': no box, its name stands for no address",
        // The console shows a byte of no UTF-8 as its code page 866 letter.
        "'caf\xD1\x89': no box, its name stands for no address",
        "Waiting: 0 nodes, 0 files, 0 bytes"}},
  };
  // The fixture is built inside the loop, so each row starts with an empty tree and an empty list
  // of lines. The clock must be set before ShowBoxes runs, because the ages are counted from it.
  for (const Tree& tree : trees) {
    SCOPED_TRACE(tree.what);
    DeskFixture f("Outbound=OUTB\r\nOutboundZone=2\r\nAddress=2:5020/999\r\n");
    f.host.now = kNow;
    MakeDirectory(f.dir / "OUTB");
    // The row gets full paths, so it may fill the tree before the change of directory, while the
    // output still names the outbound as OUTB, the way the configuration does.
    tree.make(f.dir / "boxes/", f.dir / "OUTB");
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);
    f.desk->ShowBoxes(tree.request, tree.address);
    ASSERT_EQ(f.host.ChangeDir(cwd), kOk);
    std::vector<std::string> expected;
    for (const std::string& line : tree.lines) expected.push_back("\u25A0 " + line);
    EXPECT_EQ(f.Lines(), expected);
    EXPECT_EQ(f.reporter.failed(), tree.old_mail);
  }
}

// The whole document of a small tree: every field, in its order, names escaped.
TEST(ShowBoxesTest, TheJsonDocumentHasEveryField) {
  DeskFixture f(
      "Outbound=OUTB\r\nOutboundZone=2\r\n[SackHold keeper]\r\n"
      "File Box=024SS01K.00 7 10 2026-12-10\r\n");
  f.host.now = kNow;
  const std::string boxes = f.dir / "boxes/", outb = f.dir / "OUTB";
  MakeDirectory(outb);
  MakeDirectory(boxes + "024SS01K.00");
  Aged(boxes + "024SS01K.00/A.ZIP", "12345", 90);
  // The name has a line end and a byte that is not UTF-8. JSON can carry the first as an escape
  // but not the second, which becomes U+FFFD; path_hex then holds the exact bytes of the path. For
  // names that are valid UTF-8 it is null.
  MakeDirectory(boxes + "x\ny\xFF");
  // The request is 4 + 1 + 4 + 1 = 10 bytes; the size counts what is on disk, not the longer text
  // with the replacement character.
  Aged(outb + "/139c0034.req", "NODE\xFFLIST\n", 30);
  Aged(outb + "/139c0034.try", TryFile(0, 1, "refused \"now\""), 60);
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);
  f.desk->ShowBoxes({true, -1});
  ASSERT_EQ(f.host.ChangeDir(cwd), kOk);
  // The last call belongs to the node, so the same object is repeated in both items of 2:5020/52.0
  // and once more under nodes.
  const std::string call = R"({
        "path": "OUTB/139c0034.try",
        "path_hex": null,
        "text": "refused \"now\"",
        "calls_ok": 0,
        "calls_failed": 1
      })";
  // The text is compared byte for byte, so the order of keys and the indentation are part of what
  // is checked. Times are the clock less the age: 14:40:00 - 90 s is 14:38:30. The box expires on
  // December 10 + 7 + 1 = 18. The entry without an address counts among the 3 items but not among
  // the nodes, and its problem stays in the item, so the last list is empty.
  EXPECT_EQ(f.host.out, R"({
  "format": "sackkpr-waiting",
  "version": 1,
  "now": "2026-12-11T14:40:00Z",
  "address": null,
  "older_than_seconds": null,
  "items": [
    {
      "kind": "box",
      "address": "2:5020/52.0@fidonet",
      "problem": null,
      "style": "tmail",
      "flavour": "plain",
      "path": ")" + boxes + R"(024SS01K.00",
      "path_hex": null,
      "files": 1,
      "bytes": 5,
      "oldest": "2026-12-11T14:38:30Z",
      "age_seconds": 90,
      "registered": "2026-12-10",
      "lifetime_days": 7,
      "expires": "2026-12-18",
      "expired": false,
      "asked": [],
      "busy": null,
      "last_call": )" + call +
                            R"(
    },
    {
      "kind": "request",
      "address": "2:5020/52.0@fidonet",
      "problem": null,
      "style": null,
      "flavour": "plain",
      "path": "OUTB/139c0034.req",
      "path_hex": null,
      "files": 1,
      "bytes": 10,
      "oldest": "2026-12-11T14:39:30Z",
      "age_seconds": 30,
      "registered": null,
      "lifetime_days": null,
      "expires": null,
      "expired": null,
      "asked": [
        "NODE\ufffdLIST"
      ],
      "busy": null,
      "last_call": )" + call +
                            R"(
    },
    {
      "kind": "box",
      "address": null,
      "problem": "no address",
      "style": null,
      "flavour": null,
      "path": ")" + boxes + R"(x\ny\ufffd",
      "path_hex": ")" + HexBytes(boxes + "x\ny\xFF") +
                            R"(",
      "files": 0,
      "bytes": 0,
      "oldest": null,
      "age_seconds": null,
      "registered": null,
      "lifetime_days": null,
      "expires": null,
      "expired": null,
      "asked": [],
      "busy": null,
      "last_call": null
    }
  ],
  "nodes": [
    {
      "address": "2:5020/52.0@fidonet",
      "busy": null,
      "last_call": {
        "path": "OUTB/139c0034.try",
        "path_hex": null,
        "text": "refused \"now\"",
        "calls_ok": 0,
        "calls_failed": 1
      }
    }
  ],
  "totals": {
    "items": 3,
    "nodes": 1,
    "files": 2,
    "bytes": 15
  },
  "problems": []
}
)");
}

// binkd's configuration of two networks, an alias, a node with a box of its own and own
// addresses in both, with its paths relative to the directory -S runs in.
constexpr char kTwoNetworks[] =
    "domain fidonet outb 2\n"
    "Domain fido alias-for fidonet\n"
    "domain  fsxnet\tfsxnet 21  # fsxNet\n"
    "address 2:5020/52@fidonet 21:1/101\n"
    "node 2:5020/9@fidonet - - h obox\n";

// Like Tree, but the outbounds come from a configuration file of binkd, and make gets the
// fixture's directory itself, since each network has a directory of its own there.
struct NetworkTree {
  const char* what;
  const char* binkd;  // binkd's configuration
  std::function<void(const std::string& boxes, const std::string& dir)> make;
  std::optional<std::string> address;
  std::vector<std::string> lines;  // without the mark
};

TEST(ShowBoxesTest, EveryNetworkShowsItsOutboundInItsDomain) {
  // Every network's outbound, its zones and points, and a node's own box.
  const auto networks = [](const std::string& boxes, const std::string& dir) {
    // Neither box name carries a domain. The zone decides it: 2 is the zone of fidonet and 21 that
    // of fsxnet in the configuration, so this box is not found when node 52 is asked for in
    // fsxnet.
    MakeDirectory(boxes + "024SS01K.00");  // 2:5020/52, of every domain
    MakeDirectory(boxes + "21.1.100.0");
    // A directory without a suffix is its domain's own zone; the suffix .003 means zone 3. Both
    // networks have one, so the same zone must come out once as fidonet and once as fsxnet.
    for (const char* sub : {"outb/139c004d.pnt", "outb.003", "fsxnet", "fsxnet.003", "obox/sub"}) {
      MakeDirectory(dir + "/" + sub);
    }
    Aged(dir + "/obox/F.ZIP", "123", 60);
    // Neither this hidden file nor the one in the subdirectory counts, so the node's own box shows
    // 1 file and 3 bytes.
    Aged(dir + "/obox/.partial", "not sent", 60);
    Aged(dir + "/obox/sub/G.ZIP", "a directory is not sent", 60);
    Aged(dir + "/outb/139c0034.flo", "", 60);
    Aged(dir + "/outb/139c004d.pnt/00000001.hlo", "", 60);
    Aged(dir + "/outb.003/00010001.clo", "", 60);
    Aged(dir + "/fsxnet.003/00010002.flo", "", 60);
    Aged(dir + "/fsxnet/00010064.clo", "", 60);
    Aged(dir + "/fsxnet/00010064.bsy", "", 60);
    Aged(dir + "/fsxnet/00010064.try", TryFile(1, 0, "OK"), 60);
  };
  const NetworkTree trees[] = {
      {"two networks, their zones and points, and a node's own box",
       kTwoNetworks,
       networks,
       {},
       {"2:5020/9.0@fidonet hold box 'obox': 1 file, 3 bytes, the oldest 1 min old",
        "2:5020/52.0@fidonet plain box '024SS01K.00': empty",
        "2:5020/52.0@fidonet plain flow file 'outb/139c0034.flo': empty",
        "2:5020/77.1@fidonet hold flow file 'outb/139c004d.pnt/00000001.hlo': empty",
        "3:1/1.0@fidonet crash flow file 'outb.003/00010001.clo': empty",
        "3:1/2.0@fsxnet plain flow file 'fsxnet.003/00010002.flo': empty",
        "21:1/100.0@fsxnet plain box '21.1.100.0': empty",
        "21:1/100.0@fsxnet crash flow file 'fsxnet/00010064.clo': empty",
        "21:1/100.0@fsxnet busy flag 'fsxnet/00010064.bsy': held, it names no process, 1 min old",
        "21:1/100.0@fsxnet last call 'fsxnet/00010064.try': OK",
        "Waiting: 1 node, 1 file, 3 bytes"}},
      {"-A of one network: the same address of the other is not its",
       kTwoNetworks,
       [](const std::string& boxes, const std::string& dir) {
         // Hex 015 is 21, so the flow file in it has the same numbers, 21:1/100, as the one in
         // fsxnet. The domain alone keeps it, and the box named with fidonet below, out of the
         // answer.
         MakeDirectory(dir + "/outb.015");  // binkd reads it as zone 21 of fidonet
         MakeDirectory(dir + "/fsxnet");
         Aged(dir + "/outb.015/00010064.flo", "", 60);
         Aged(dir + "/fsxnet/00010064.dlo", "", 60);
         MakeDirectory(boxes + "fidonet.21.1.100.0.normal");
       },
       "21:1/100@fsxnet",
       {"21:1/100.0@fsxnet direct flow file 'fsxnet/00010064.dlo': empty",
        "Waiting: 0 nodes, 0 files, 0 bytes"}},
      {"-A through an alias: the node's own box",
       kTwoNetworks,
       networks,
       "2:5020/9@FIDO",
       {"2:5020/9.0@fidonet hold box 'obox': 1 file, 3 bytes, the oldest 1 min old",
        "Waiting: 1 node, 1 file, 3 bytes"}},
      {"-A of a node of another domain with nothing",
       kTwoNetworks,
       networks,
       "2:5020/52@fsxnet",
       {"Nothing waits for 2:5020/52.0@fsxnet"}},
      {"zone directories that binkd stops on, and one it reads",
       kTwoNetworks,
       [](auto&, const std::string& dir) {
         // Three hex digits end at fff, zone 4095, which is read without complaint. The suffixes
         // 1000 and 10000 are zones 4096 and 65536 and give a problem line each; the flow file in
         // outb.1000 is still listed, and an empty directory is reported as well.
         for (const char* sub : {"outb", "outb.1000", "fsxnet", "fsxnet.fff", "fsxnet.10000"}) {
           MakeDirectory(dir + "/" + sub);
         }
         Aged(dir + "/outb.1000/00010001.flo", "", 60);
         Aged(dir + "/fsxnet.fff/00010001.flo", "", 60);
       },
       {},
       {"4095:1/1.0@fsxnet plain flow file 'fsxnet.fff/00010001.flo': empty",
        "4096:1/1.0@fidonet plain flow file 'outb.1000/00010001.flo': empty",
        "'outb.1000': the directory of zone 4096 of fidonet, which binkd cannot read outside the "
        "domain's own zone",
        "'fsxnet.10000': the directory of zone 65536 of fsxnet, which binkd cannot read outside "
        "the domain's own zone",
        "Waiting: 0 nodes, 0 files, 0 bytes"}},
      {"-A names only its own zone's directory",
       kTwoNetworks,
       [](auto&, const std::string& dir) {
         // Both directories would be problems in a full listing. Asking for zone 4097, hex 1001,
         // must leave out the one of zone 4096.
         MakeDirectory(dir + "/outb.1000");
         MakeDirectory(dir + "/outb.1001");
       },
       "4097:1/1@fidonet",
       {"'outb.1001': the directory of zone 4097 of fidonet, which binkd cannot read outside the "
        "domain's own zone",
        "Nothing waits for 4097:1/1.0@fidonet"}},
      {"one network in binkd's file: the lines of one network, and what binkd stops on",
       "domain fidonet outb 2\naddress 2:5020/52\n",
       [](auto&, const std::string& dir) {
         MakeDirectory(dir + "/outb");
         // With one network the addresses have no domain after them, but the problem line still
         // names it.
         MakeDirectory(dir + "/outb.1000");
         Aged(dir + "/outb/139c0034.flo", "", 60);
         Aged(dir + "/outb/139c0034.bsy", "", 60);
       },
       {},
       {"2:5020/52.0 plain flow file 'outb/139c0034.flo': empty",
        "2:5020/52.0 busy flag 'outb/139c0034.bsy': held, it names no process, 1 min old",
        "'outb.1000': the directory of zone 4096 of fidonet, which binkd cannot read outside the "
        "domain's own zone",
        "Waiting: 0 nodes, 0 files, 0 bytes"}},
  };
  for (const NetworkTree& tree : trees) {
    SCOPED_TRACE(tree.what);
    // The configuration lies in a directory of its own, outside the tree being shown. Declared
    // before the fixture, it is also destroyed after it, so the file exists as long as the fixture
    // does.
    TempDir top;
    WriteFile(top / "binkd.cfg", tree.binkd);
    DeskFixture f("Binkd=" + top / "binkd.cfg" + "\r\n");
    f.host.now = kNow;
    tree.make(f.dir / "boxes/", f.dir.path());
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);
    f.desk->ShowBoxes({}, tree.address);
    ASSERT_EQ(f.host.ChangeDir(cwd), kOk);
    std::vector<std::string> expected;
    for (const std::string& line : tree.lines) expected.push_back("\u25A0 " + line);
    EXPECT_EQ(f.Lines(), expected);
    // Directories that binkd cannot read are reported in the output but do not make the run fail.
    EXPECT_FALSE(f.reporter.failed());
  }
}

// The values of one key of a document, in their order.
std::vector<std::string> ValuesOf(const std::string& document, const std::string& key) {
  std::vector<std::string> values;
  const std::string mark = "\"" + key + "\": ";
  for (size_t at = document.find(mark); at != std::string::npos; at = document.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    // If no comma or line end follows, the length becomes a huge number and substr stops at the
    // end of the document.
    values.push_back(document.substr(start, document.find_first_of(",\n", start) - start));
  }
  return values;
}

TEST(ShowBoxesTest, TheJsonDocumentOfTwoNetworks) {
  TempDir top;
  WriteFile(top / "binkd.cfg", kTwoNetworks);
  DeskFixture f("Binkd=" + top / "binkd.cfg" + "\r\n");
  f.host.now = kNow;
  for (const char* sub : {"outb", "outb.1000", "fsxnet", "obox"}) MakeDirectory(f.dir / sub);
  Aged(f.dir / "obox/F.ZIP", "123", 60);
  Aged(f.dir / "outb/139c0034.ilo", "", 60);
  Aged(f.dir / "fsxnet/00010064.hlo", "", 60);
  Aged(f.dir / "fsxnet/00010064.csy", "", 60);
  f.reporter.KeepOffConsole();
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);
  f.desk->ShowBoxes({true, -1}, "21:1/100@fsxnet");
  const std::string one = f.host.out;
  // Emptied so that the second document is not searched together with the first.
  f.host.out.clear();
  f.desk->ShowBoxes({true, -1});
  ASSERT_EQ(f.host.ChangeDir(cwd), kOk);
  const std::string all = f.host.out;
  // The first null is the document's own address, as no destination was asked for. Three items
  // follow, then the only node listed, the one with a busy flag.
  EXPECT_EQ(ValuesOf(all, "address"),
            (std::vector<std::string>{"null", "\"2:5020/9.0@fidonet\"", "\"2:5020/52.0@fidonet\"",
                                      "\"21:1/100.0@fsxnet\"", "\"21:1/100.0@fsxnet\""}));
  EXPECT_EQ(ValuesOf(all, "style"), (std::vector<std::string>{"\"obox\"", "null", "null"}));
  EXPECT_EQ(ValuesOf(all, "flavour"),
            (std::vector<std::string>{"\"hold\"", "\"immediate\"", "\"hold\""}));
  // The flag's path appears twice, inside the item of its node and again under nodes; obox and the
  // .ilo file have no flag and give one path each.
  EXPECT_EQ(
      ValuesOf(all, "path"),
      (std::vector<std::string>{"\"obox\"", "\"outb/139c0034.ilo\"", "\"fsxnet/00010064.hlo\"",
                                "\"fsxnet/00010064.csy\"", "\"fsxnet/00010064.csy\""}));
  EXPECT_NE(all.find("\"problems\": [\n    \"'outb.1000': the directory of zone 4096 of fidonet, "
                     "which binkd cannot read outside the domain's own zone\"\n  ]"),
            std::string::npos)
      << all;
  // The destination asked for, its one item and its node give the same address three times.
  EXPECT_EQ(ValuesOf(one, "address"),
            (std::vector<std::string>{"\"21:1/100.0@fsxnet\"", "\"21:1/100.0@fsxnet\"",
                                      "\"21:1/100.0@fsxnet\""}));
  // The directory of zone 4096 belongs to fidonet, so a question about a node of fsxnet must not
  // mention it.
  EXPECT_NE(one.find("\"problems\": []"), std::string::npos) << one;
}

}  // namespace
}  // namespace sackkpr
