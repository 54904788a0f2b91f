// Ordinary slips of a new sysop beside binkd: each file asked for is sent or said, and no box or
// flow file is made where no mailer looks. One row per slip: the command line and configuration,
// what is left on the disk, the lines printed and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::Exists;
using testing::IsDirectory;
using testing::ListDirectory;
using testing::MakeDirectory;
using testing::ReadFile;
using testing::RunResult;
using testing::TempDir;
using testing::WriteFile;
using Names = std::vector<std::string>;

// Begins every expected line with status 0 or 1; the usage errors of status 2 on standard error
// come without it.
const std::string kSquare = "\u25A0 ";

// The directory tree of one row. The loop makes a new one per row, so nothing that a row leaves
// behind can reach the next.
struct Site {
  Site() {
    chmod(dir.path().c_str(), 0755);  // for the rows that run as the mailer's user
    // Parents stand before their children, so each directory has a place to go when its turn
    // comes.
    for (const char* sub : {"boxes", "srv", "srv/out", "srv/out/sub", "outb"}) {
      MakeDirectory(dir / sub);
    }
  }
  // "$D" in a text stands for the site's directory.
  std::string Expand(std::string text) const {
    // Each search starts again from the front, so the directory's own path must not contain "$D",
    // or the loop would not end. With the site at /tmp/x, "^$D/a\r\n#$D/b" becomes
    // "^/tmp/x/a\r\n#/tmp/x/b" in two rounds.
    for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir.path());
    return text;
  }
  TempDir dir;
};

// Filled by position, so the order of the fields is the order in the table: a row that needs
// `no_p` must first write out `as_ftn` and `quiet`.
struct Row {
  std::string what;
  std::string config;  // below [Main], "$D" expanded; "" for none but FileBoxes
  Names args;          // after -P, "$D" expanded
  // Runs after sack.ini is written and before "boxes" and "outb" change owner, so it may alter the
  // configuration. nullptr where there is nothing to prepare.
  std::function<void(Site&)> prepare;
  // "$D" is expanded here too; the comparison is exact, in order and number, so an additional
  // action line fails the row.
  Names lines;  // the action lines (all of standard output under -q; standard error for 2)
  // Also picks the stream that is compared: 2 means standard error, with nothing on standard
  // output; otherwise it is the reverse.
  int status = 0;
  std::function<void(Site&)> left;  // what is on the disk afterwards
  bool as_ftn = false;              // run as binkd's user
  // Changes just how the output is compared; the row still has to put -q among its own `args`.
  bool quiet = false;
  bool no_p = false;  // the arguments hold their own -P
};

// Root is needed as well as the user, because the rows give files away with chown and start the
// program under another uid. On false both ids keep the caller's values.
bool HasFtn(uid_t* uid, gid_t* gid) {
  // The entry lies in storage that a later lookup may overwrite, so the two ids are copied out at
  // once.
  const struct passwd* ftn = getpwnam("ftn");
  if (ftn == nullptr || geteuid() != 0) return false;
  *uid = ftn->pw_uid;
  *gid = ftn->pw_gid;
  return true;
}

// A final newline adds no empty line: "a\nb\n" gives two names and "" gives none. A '\r' before
// the newline would stay in the line.
Names SplitLines(const std::string& text) {
  Names lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whole seconds, the fraction dropped; -1 where the file cannot be looked at, which no expected
// time equals.
int64_t ModifiedSeconds(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : -1;
}

TEST(Asked, EveryFileAskedForIsSentOrSaid) {
  uid_t ftn_uid = 0;
  gid_t ftn_gid = 0;
  const bool ftn = HasFtn(&ftn_uid, &ftn_gid);
  // Zone, net, node and point, with net and node in base 32: 5020 = 4*1024 + 28*32 + 28 is "4SS",
  // and 52 = 1*32 + 20 is "01K". "$D" is still unexpanded, so a check on the disk must pass this
  // through Expand first. The slash at the end is part of the printed line and lets a file name
  // follow directly.
  const std::string box = "$D/boxes/024SS01K.00/";
  const auto box_of = [](const std::string& name) { return "$D/boxes/" + name; };
  // Some checks hold references to `box`, `box_of` and the ids above, so the table must not
  // outlive this function, as a static one would.
  const Row rows[] = {
      {"a mistyped name, a missing directory, a directory",
       "Address=2:5020/52\r\n",
       {"-A2:5020/52", "-F$D/srv/out/NODLIST.ZIP", "-F$D/srv/nodir/A.ZIP", "-F$D/srv/out/sub"},
       [](Site& s) { WriteFile(s.dir / "srv/out/NODELIST.ZIP", "n"); },
       {kSquare + "Make filebox '024SS01K.00' - Ok.",
        kSquare + "Can't send '$D/srv/out/NODLIST.ZIP': No such file or directory",
        kSquare + "Can't send '$D/srv/nodir/A.ZIP': No such file or directory",
        kSquare + "Can't send '$D/srv/out/sub': Is a directory"},
       1,
       [&](Site& s) { EXPECT_EQ(ListDirectory(s.Expand(box)), Names{}); }},
      {"root's private file, run as binkd's user",
       "Address=2:5020/52\r\n",
       {"-A2:5020/52", "-F$D/srv/out/PRIV.ZIP"},
       [](Site& s) {
         // Root keeps the file and its directory, as just "boxes" and "outb" are handed over. The
         // other user can thus make the box but not read the source, and the box stays empty.
         WriteFile(s.dir / "srv/out/PRIV.ZIP", "p");
         chmod((s.dir / "srv/out/PRIV.ZIP").c_str(), 0600);
       },
       {kSquare + "Make filebox '024SS01K.00' - Ok.",
        kSquare + "Copying '$D/srv/out/PRIV.ZIP' to '" + box +
            "' - Don't copying: Permission denied."},
       1,
       [&](Site& s) { EXPECT_EQ(ListDirectory(s.Expand(box)), Names{}); },
       true},
      {"a read-only file, a plain copy, as root",
       "Address=2:5020/52\r\n",
       {"-A2:5020/52", "-F$D/srv/out/RO.ZIP"},
       [](Site& s) {
         WriteFile(s.dir / "srv/out/RO.ZIP", "read only");
         // After the write, since a user other than root could not write to the file any more.
         chmod((s.dir / "srv/out/RO.ZIP").c_str(), 0444);
         // Access time, then modification time. Both lie far in the past, so a copy that was
         // stamped with the time of the run could not pass.
         const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
         // Comes after the content, because writing would set the modification time to now.
         utimensat(AT_FDCWD, (s.dir / "srv/out/RO.ZIP").c_str(), old, 0);
       },
       {kSquare + "Make filebox '024SS01K.00' - Ok.",
        kSquare + "Copying '$D/srv/out/RO.ZIP' to '" + box + "' - Ok."},
       0,
       [&](Site& s) {
         EXPECT_EQ(ReadFile(s.Expand(box) + "RO.ZIP"), "read only");
         // A name without ^ or # asks for a plain copy, so the source must still be there, whole.
         EXPECT_EQ(ReadFile(s.dir / "srv/out/RO.ZIP"), "read only");
         // The copy has the source's own time, which binkd sends along.
         EXPECT_EQ(ModifiedSeconds(s.Expand(box) + "RO.ZIP"), 1000000000);
       }},
      {"files without an -A",
       "Address=2:5020/52\r\n",
       {"-F$D/srv/out/B.ZIP"},
       [](Site& s) { WriteFile(s.dir / "srv/out/B.ZIP", "b"); },
       {"sackkpr: -F needs an -A to say whose box the files go into", "Try 'sackkpr --help'."},
       2,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); }},
      {"root's private configuration, read by the timer's user",
       "Address=2:5020/52\r\nRegistry=$D/boxes/registry.ini\r\n",
       {"-q", "-M", "-A2:5020/52"},
       [](Site& s) { chmod((s.dir / "sack.ini").c_str(), 0600); },
       {kSquare + "Can't read '$D/sack.ini': Permission denied - nothing is done."},
       1,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); },
       true,
       true},
      {"a mistyped -P",
       "Address=2:5020/52\r\n",
       {"-P$D/sackpr.ini", "-A2:5020/52", "-F$D/srv/out/B.ZIP"},
       [](Site& s) { WriteFile(s.dir / "srv/out/B.ZIP", "b"); },
       {"sackkpr: the configuration file '$D/sackpr.ini' of -P does not exist",
        "Try 'sackkpr --help'."},
       2,
       [](Site& s) {
         // A refused command line leaves no trace: the mistyped configuration is not created, and
         // no box is made from defaults.
         EXPECT_FALSE(Exists(s.dir / "sackpr.ini"));
         EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{});
       },
       false,
       false,
       true},
      {"a -P that names a directory",
       "",
       {"-P$D/srv", "-A2:5020/52"},
       nullptr,
       {kSquare + "Can't read '$D/srv': Is a directory - nothing is done."},
       1,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); },
       false,
       false,
       true},
      {"partial addresses on a fresh install",
       "",
       {"-A5020/52"},
       nullptr,
       {kSquare + "No filebox for '5020/52': it needs its zone, or an Address line in the "
                  "configuration to complete it"},
       1,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); }},
      {"a node alone on a fresh install",
       "",
       {"-A52", "-F$D/srv/out/B.ZIP"},
       [](Site& s) { WriteFile(s.dir / "srv/out/B.ZIP", "b"); },
       {kSquare + "No filebox for '52': it needs its zone and net, or an Address line in the "
                  "configuration to complete it"},
       1,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); }},
      {"a point alone on a fresh install",
       "",
       {"-A.1"},
       nullptr,
       {kSquare + "No filebox for '.1': it needs its zone, net and node, or an Address line in "
                  "the configuration to complete it"},
       1,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); }},
      {"keys written with blanks, or mistyped",
       "Address = 2:5020/1\r\nAdress=2:5020/1\r\n;Address=2:5020/9\r\n",
       {"-q", "-A52"},
       nullptr,
       {kSquare + "Line 3 of '$D/sack.ini' not used: 'Address ' is no key of [Main] (meant: "
                  "Address, without the blanks)",
        kSquare + "Line 4 of '$D/sack.ini' not used: 'Adress' is no key of [Main] (meant: "
                  "Address)",
        kSquare + "No filebox for '52': it needs its zone and net, or an Address line in the "
                  "configuration to complete it"},
       1,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); },
       false,
       true},
      {"an outbound whose zone is not known",
       "Outbound=$D/outb\r\n",
       {"-T", "-H", "-A2:5020/52", "-F$D/srv/out/B.ZIP"},
       [](Site& s) { WriteFile(s.dir / "srv/out/B.ZIP", "b"); },
       {kSquare + "No flow file for 2:5020/52.0 in '$D/outb': the outbound's zone is not "
                  "known; set OutboundZone, or an Address"},
       1,
       [](Site& s) {
         EXPECT_EQ(ListDirectory(s.dir / "outb"), Names{});
         // By the usual outbound layout, the directory for zone 2 beside a main outbound of
         // another zone; guessing the zone could have made it.
         EXPECT_FALSE(Exists(s.dir / "outb.002"));
         EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{});
       }},
      {"a discard under -q",
       "Address=2:5020/52\r\n",
       {"-q", "-M"},
       [&](Site& s) {
         MakeDirectory(s.dir / "boxes/024SS01K.00");
         // "waiting" has 7 letters, which gives the "1 file, 7 bytes" of the expected line.
         WriteFile(s.dir / "boxes/024SS01K.00/WAIT.ZIP", "waiting");
         // binkd's user's, as a box that it did not fetch from is.
         for (const char* made : {"boxes/024SS01K.00", "boxes/024SS01K.00/WAIT.ZIP"}) {
           // A failed ASSERT leaves this lambda alone: the row would still run, without the
           // section added below.
           ASSERT_EQ(chown((s.dir / made).c_str(), ftn_uid, ftn_gid), 0);
         }
         // The file is read whole before it is opened for writing, so [Main] is kept and the new
         // section follows it.
         WriteFile(s.dir / "sack.ini", ReadFile(s.dir / "sack.ini") +
                                           "[SackHold keeper]\r\nFile Box=024SS01K.00 3 1 "
                                           "2020-01-01\r\n");
       },
       {kSquare + "Discarded for 2:5020/52.0: 1 file, 7 bytes"},
       0,
       [](Site& s) { EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{}); },
       false,
       true},
      {"root lists sources for binkd's user that it may not erase or truncate",
       "Address=2:5020/52\r\nOutbound=$D/outb\r\n",
       {"-T", "-A2:5020/52", "-F^$D/srv/out/A.ZIP", "-F#$D/srv/out/BIG.ISO"},
       [](Site& s) {
         // Erasing needs rights on the directory, truncating needs them on the file. Both belong
         // to root here, so ftn lacks each of them, although the run itself, as root, could do
         // both.
         WriteFile(s.dir / "srv/out/A.ZIP", "a");
         WriteFile(s.dir / "srv/out/BIG.ISO", "big");
       },
       {kSquare + "Listed '$D/srv/out/A.ZIP', but ftn, who owns '$D/outb', may not erase it: no "
                  "write and search permission on its directory",
        kSquare + "Update '$D/outb/139c0034.flo'",
        kSquare + "Listed '$D/srv/out/BIG.ISO', but ftn, who owns '$D/outb', may not truncate "
                  "it: no write permission on it",
        kSquare + "Update '$D/outb/139c0034.flo'"},
       1,
       [](Site& s) {
         // The warnings do not stop the listing: both sources are in the flow file, in the order
         // of the arguments and with their marks. Its name is net and node in hexadecimal: 5020 is
         // 139c and 52 is 0034.
         EXPECT_EQ(ReadFile(s.dir / "outb/139c0034.flo"),
                   s.Expand("^$D/srv/out/A.ZIP\r\n#$D/srv/out/BIG.ISO\r\n"));
         EXPECT_EQ(ReadFile(s.dir / "srv/out/BIG.ISO"), "big");  // nothing is changed
       }},
      {"-T into the outbound makes no box",
       "Address=2:5020/52\r\nOutbound=$D/outb\r\n",
       {"-T", "-A2:5020/52", "-F$D/srv/out/B.ZIP"},
       [](Site& s) { WriteFile(s.dir / "srv/out/B.ZIP", "b"); },
       {kSquare + "Update '$D/outb/139c0034.flo'"},
       0,
       [](Site& s) {
         // The flow file takes the place of the box, so not even an empty one may appear.
         EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{});
         EXPECT_EQ(ReadFile(s.dir / "outb/139c0034.flo"), s.Expand("$D/srv/out/B.ZIP\r\n"));
       }},
      {"a net's host is no own node",
       "Address=2:5020/1\r\n",
       {"-A2:5020/0"},
       nullptr,
       {kSquare + "Make filebox '024SS000.00' - Ok."},
       0,
       [&](Site& s) { EXPECT_TRUE(IsDirectory(s.Expand(box_of("024SS000.00")))); }},
      {"a zone's host",
       "Address=2:5020/1\r\n",
       {"-A1:0/0"},
       nullptr,
       {kSquare + "Make filebox '01000000.00' - Ok."},
       0,
       [&](Site& s) { EXPECT_TRUE(IsDirectory(s.Expand(box_of("01000000.00")))); }},
      {"a box root of 300 characters",
       "FileBoxes=$D/boxes/" + std::string(250, 'r') + "\r\nAddress=2:5020/52\r\n",
       {"-A2:5020/52", "-D7"},
       [](Site& s) { MakeDirectory(s.dir / "boxes/" + std::string(250, 'r')); },
       {kSquare + "Make filebox '024SS01K.00' - Ok."},
       0,
       [](Site& s) {
         // One name of 250 characters stays below the usual limit of 255 for a single name, while
         // the whole path grows long.
         const std::string root = s.dir / "boxes/" + std::string(250, 'r');
         EXPECT_TRUE(IsDirectory(root + "/024SS01K.00"));
         // A root cut short anywhere would show up here as a second name.
         EXPECT_EQ(ListDirectory(s.dir / "boxes"), Names{std::string(250, 'r')});
         // The line is written back whole.
         EXPECT_NE(ReadFile(s.dir / "sack.ini").find("FileBoxes=" + root + "\r\n"),
                   std::string::npos);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.as_ftn && !ftn) {
      // The loop goes on to the next row; GTEST_SKIP would end the whole test at this point.
      std::cout << "SKIPPED: " << row.what << ": needs root and the user ftn\n";
      continue;
    }
    Site s;
    std::string config = "[Main]\r\n";
    if (row.config.find("FileBoxes=") == std::string::npos) config += "FileBoxes=$D/boxes\r\n";
    WriteFile(s.dir / "sack.ini", s.Expand(config + row.config));
    // An empty function must not be called: it would throw std::bad_function_call.
    if (row.prepare) row.prepare(s);
    // binkd's user owns the spool, as the package leaves it.
    for (const char* sub : {"boxes", "outb"}) {
      // Changes the two directories and not what lies in them, so files that a row prepared keep
      // their owner.
      ASSERT_EQ(chown((s.dir / sub).c_str(), ftn_uid, ftn_gid), 0);
    }
    Names args;
    if (row.as_ftn) {
      // The build may lie where binkd's user cannot reach it (a private checkout): that user
      // runs a copy in the site.
      const std::string program = s.dir / "sackkpr";
      // The permission bits are copied along, so the copy can be run, and the site's mode 0755
      // lets the other user reach it.
      std::filesystem::copy_file(SACKKPR_BINARY, program);
      // The options of setpriv must come before the program's name; what follows the name goes to
      // the program. --init-groups replaces root's groups with those of the new user, which could
      // otherwise still open files for it.
      args = {"--reuid=" + std::to_string(ftn_uid), "--regid=" + std::to_string(ftn_gid),
              "--init-groups", program};
    }
    // Pushed after the setpriv part and before the row's arguments, so that it reaches sackkpr and
    // not setpriv.
    if (!row.no_p) args.push_back("-P" + s.dir / "sack.ini");
    for (const std::string& arg : row.args) args.push_back(s.Expand(arg));
    // The last argument names what is started in place of sackkpr itself; the copy is then already
    // among `args`.
    const RunResult run = row.as_ftn
                              ? testing::RunSackkpr(s.dir.path(), args, "", "/usr/bin/setpriv")
                              : testing::RunSackkpr(s.dir.path(), args);
    Names expected;
    for (const std::string& line : row.lines) expected.push_back(s.Expand(line));
    // Not fatal, so the lines and the disk are still checked; both streams are printed to show
    // what went wrong.
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    if (row.status == 2) {
      EXPECT_EQ(SplitLines(run.err), expected);
      EXPECT_EQ(run.out, "");
    } else {
      // Under -q the whole output counts, so any other text that slips through fails the row;
      // without it, ActionLines picks out the lines to compare.
      EXPECT_EQ(row.quiet ? SplitLines(run.out) : testing::ActionLines(run.out), expected);
      EXPECT_EQ(run.err, "");
    }
    // Runs while the site still exists, and also after a mismatch above, so one run shows both
    // what was said and what was done.
    if (row.left) row.left(s);
  }
}

}  // namespace
}  // namespace sackkpr
