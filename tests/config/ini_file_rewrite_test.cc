/*
 * Changes configuration files through WriteString, AddString and DeleteKey and compares the
 * resulting file byte for byte. The table applies lists of Op to a file in memory; the tests after
 * it look at what surrounds a rewrite: neighbouring files, permissions, refusals, failed reads and
 * writes, and a stop at any change. Two rules run through them: a rewrite leaves either the old
 * contents or the new ones with no extra file beside them, and after a failure the IniFile stays
 * latched, so that later calls change nothing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "config/ini_edits.h"
#include "config/ini_file.h"
#include "fault_host.h"
#include "memory_host.h"
#include "platform/posix_platform.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::AddString;
using testing::DeleteKey;
using testing::MemoryHost;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using testing::WriteString;

struct Op {
  char kind;  // 'W'rite, 'A'dd, 'D'elete
  // For 'D' the value selects the lines to remove, and "**ALL**" in any case removes them whatever
  // their value.
  std::string section, key, value;
};

// A missing file gives "(none)", which keeps it apart from an empty one.
std::string Contents(const MemoryHost& host, const std::string& name) {
  const std::string* data = host.Data(name);
  return data ? *data : "(none)";
}

void Apply(IniFile& ini, const Op& op) {
  switch (op.kind) {
    case 'W':
      WriteString(ini, op.section, op.key, op.value);
      break;
    case 'A':
      AddString(ini, op.section, op.key, op.value);
      break;
    default:
      DeleteKey(ini, op.section, op.key, op.value);
  }
}

TEST(IniRewrite, TableOfChanges) {
  const std::string S = "SackHold keeper", K = "File Box";
  struct Case {
    const char* what;
    std::string before;
    // Applied in order, each on the lines the one before left. In the last row the delete drops
    // three File Box lines, the write finds the section but no key and adds "a 1 1" at its end,
    // behind "; kept", and the add puts "z 1 1" after that.
    std::vector<Op> ops;
    // Line ends come out as CR LF even where no line was changed: an add that finds no key still
    // turns "x=1" at the end of the file into "x=1\r\n".
    std::string after;
  } cases[] = {
      {"write into an empty file", "", {{'W', "Main", "k", "v"}}, "[Main]\r\nk=v\r\n"},
      {"replace only the first line",
       "[Main]\r\nk=1\r\nk=2\r\n",
       {{'W', "Main", "k", "9"}},
       "[Main]\r\nk=9\r\nk=2\r\n"},
      {"case-blind match keeps the caller's key",
       "[MAIN]\r\nKEY=1\r\n",
       {{'W', "Main", "Key", "2"}},
       "[MAIN]\r\nKey=2\r\n"},
      {"insert after closing blank lines",
       "[Main]\r\na=1\r\n\r\n\r\n[Next]\r\nb=2\r\n",
       {{'W', "Main", "k", "v"}},
       "[Main]\r\na=1\r\n\r\n\r\nk=v\r\n[Next]\r\nb=2\r\n"},
      {"insert before a line that only begins with [",
       "[Main]\r\na=1\r\n[x\r\nb=2\r\n",
       {{'W', "Main", "k", "v"}},
       "[Main]\r\na=1\r\nk=v\r\n[x\r\nb=2\r\n"},
      {"first run of a section that has the key only in its second",
       "[Main]\r\na=1\r\n[O]\r\n[Main]\r\nk=old\r\n",
       {{'W', "Main", "k", "new"}},
       "[Main]\r\na=1\r\nk=new\r\n[O]\r\n[Main]\r\nk=old\r\n"},
      {"append section and line", "x=1", {{'W', "New", "k", "v"}}, "x=1\r\n[New]\r\nk=v\r\n"},
      {"section at the end of the file",
       "[A]\r\n[Main]\r\na=1",
       {{'W', "Main", "k", "v"}},
       "[A]\r\n[Main]\r\na=1\r\nk=v\r\n"},
      {"empty section name: before the first header",
       "a=1\r\n[Main]\r\n",
       {{'W', "", "k", "v"}},
       "a=1\r\nk=v\r\n[Main]\r\n"},
      {"a key with = never matches",
       "",
       {{'W', "M", "a=b", "1"}, {'W', "M", "a=b", "1"}},
       "[M]\r\na=b=1\r\na=b=1\r\n"},
      {"add after the written line, in call order",
       "[Main]\r\nx=1\r\n",
       {{'W', S, K, "a"}, {'A', S, K, "b"}, {'A', S, K, "c"}},
       "[Main]\r\nx=1\r\n[SackHold keeper]\r\nFile Box=a\r\nFile Box=b\r\nFile Box=c\r\n"},
      {"add with no line of the key changes nothing",
       "[Main]\r\nx=1",
       {{'A', "Main", "k", "v"}},
       "[Main]\r\nx=1\r\n"},
      {"add after each run",
       "[M]\r\nk=1\r\nk=2\r\nz=0\r\nk=3\r\n[N]\r\n",
       {{'A', "M", "k", "v"}},
       "[M]\r\nk=1\r\nk=2\r\nk=v\r\nz=0\r\nk=3\r\nk=v\r\n[N]\r\n"},
      {"delete all, any case, every run",
       "[M]\r\nk=1\r\nx=0\r\n[N]\r\nk=n\r\n[M]\r\nK=2\r\n",
       {{'D', "m", "k", "**all**"}},
       "[M]\r\nx=0\r\n[N]\r\nk=n\r\n[M]\r\n"},
      {"delete by exact value",
       "[M]\r\nk=a\r\nk=A\r\nk=a \r\nk=a\r\n",
       {{'D', "M", "k", "a"}},
       "[M]\r\nk=A\r\nk=a \r\n"},
      {"delete the empty key takes the header and lines without =",
       "[M]\r\nremark\r\nk=1\r\n\r\n[N]\r\nr\r\n",
       {{'D', "M", "", "**ALL**"}},
       "k=1\r\n[N]\r\nr\r\n"},
      {"long lines whole, line ends mended, Ctrl-Z drops the rest",
       std::string(300, 'L') + "\nk=1\rj=2\x1a junk\r\n",
       {{'D', "", "none", "**ALL**"}},
       std::string(300, 'L') + "\r\nk=1\r\nj=2\r\n"},
      {"NUL bytes pass",
       std::string("[M]\r\na\0b=1\r\n", 11),
       {{'W', "M", "k", "v"}},
       std::string("[M]\r\na\0b=1\r\nk=v\r\n", 17)},
      {"a long new line whole",
       "",
       {{'W', "M", "k", std::string(300, 'v')}},
       "[M]\r\nk=" + std::string(300, 'v') + "\r\n"},
      {"the desk's write-back",
       "[Main]\r\nFileBoxes=/b\r\n\r\n[SackHold keeper]\r\nFile Box=z 1 1\r\nFile Box=a 1 1\r\n"
       "File Box=z 1 1\r\n; kept\r\n",
       {{'D', S, K, "**ALL**"}, {'W', S, K, "a 1 1"}, {'A', S, K, "z 1 1"}},
       "[Main]\r\nFileBoxes=/b\r\n\r\n[SackHold keeper]\r\n; kept\r\nFile Box=a 1 1\r\n"
       "File Box=z 1 1\r\n"},
  };
  for (const Case& c : cases) {
    MemoryHost platform;
    platform.PutFile("/fido/t.ini", c.before);
    IniFile ini(platform);
    ini.Init("/fido/t.ini");
    for (const Op& op : c.ops) Apply(ini, op);
    EXPECT_EQ(Contents(platform, "/fido/t.ini"), c.after) << c.what;
    EXPECT_EQ(ini.error(), kOk) << c.what;
    // The file must be alone in its directory, so a temporary file left behind fails the row.
    EXPECT_EQ(platform.Tree("/fido"), std::vector<std::string>{"/fido/t.ini"}) << c.what;
  }
}

TEST(IniRewrite, ReadsTheNewContentsAfterwards) {
  MemoryHost platform;
  platform.PutDir("/fido");
  IniFile ini(platform);
  ini.Init("/fido/noext");
  WriteString(ini, "Main", "k", "v");
  EXPECT_EQ(ini.ReadString("Main", "k", ""), "v");
  EXPECT_EQ(ini.ReadNext("Main", "k", "end"), "end");
  // The header and the key line: the lines in memory follow the rewrite without another Init.
  EXPECT_EQ(ini.lines().size(), 2u);
  EXPECT_EQ(Contents(platform, "/fido/noext"), "[Main]\r\nk=v\r\n");
  EXPECT_EQ(platform.Tree("/fido"), std::vector<std::string>{"/fido/noext"});
}

// Nothing that lies beside the configuration under a name a temporary file might have is
// erased, written through or in the way: the new contents go into a file of this run's own.
TEST(IniRewrite, NamesBesideTheFileAreNeverTouched) {
  // The three names make "conf.swp" a different thing in turn: a directory beside conf.ini, the
  // configuration itself, and a link to the victim beside conf.
  for (const std::string name : {"conf.ini", "conf.swp", "conf"}) {
    PosixPlatform platform;
    TempDir dir;
    WriteFile(dir / "victim", "precious");
    WriteFile(dir / "conf.$$$", "mine");
    // Writing through this link would overwrite "precious" in the victim.
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / (name + ".swp")).c_str()), 0);
    testing::MakeDirectory(dir / "conf.swp.d");
    // Only for conf.ini is this name still free; in the other two rounds it is the configuration
    // or the link.
    if (name == "conf.ini") testing::MakeDirectory(dir / "conf.swp");
    WriteFile(dir / name, "[M]\r\nk=1\r\n");
    // Taken after everything is in place, so the comparison at the end catches a file left over as
    // well as one removed.
    const std::vector<std::string> before = testing::ListDirectory(dir.path());
    IniFile ini(platform);
    ini.Init(dir / name);
    WriteString(ini, "M", "k", "2");
    EXPECT_EQ(ini.error(), kOk) << name;
    EXPECT_EQ(ReadFile(dir / name), "[M]\r\nk=2\r\n") << name;
    EXPECT_EQ(ini.ReadString("M", "k", ""), "2") << name;
    EXPECT_EQ(ReadFile(dir / "victim"), "precious") << name;
    EXPECT_EQ(ReadFile(dir / "conf.$$$"), "mine") << name;
    EXPECT_EQ(testing::ListDirectory(dir.path()), before) << name;
  }
}

TEST(IniRewrite, KeepsThePermissionsOfTheFile) {
  MemoryHost platform;
  // Narrower than the usual mode of a new file, so a replacement made with default permissions
  // would be noticed.
  platform.PutFile("/fido/t.ini", "", 0600);
  IniFile ini(platform);
  ini.Init("/fido/t.ini");
  WriteString(ini, "M", "k", "v");
  FileStamp stamp;
  ASSERT_EQ(platform.StampOf("/fido/t.ini", &stamp), kOk);
  // The mask leaves only the read, write and execute bits to compare.
  EXPECT_EQ(stamp.permissions & 0777, 0600u);
  EXPECT_EQ(Contents(platform, "/fido/t.ini"), "[M]\r\nk=v\r\n");
}

TEST(IniRewrite, AReadOnlyFileIsNotReplacedAndNothingIsLeft) {
  MemoryHost platform;
  // Replacing a file by a rename needs rights on the directory only, so the refusal has to come
  // from looking at the file's own permissions.
  platform.PutFile("/fido/t.ini", "[M]\r\nk=1\r\n", 0444);
  IniFile ini(platform);
  ini.Init("/fido/t.ini");
  EXPECT_EQ(ini.ReadString("M", "k", ""), "1");
  WriteString(ini, "M", "k", "2");
  EXPECT_EQ(ini.error(), kAccessDenied);
  EXPECT_EQ(Contents(platform, "/fido/t.ini"), "[M]\r\nk=1\r\n");
  EXPECT_EQ(platform.Tree("/fido"), std::vector<std::string>{"/fido/t.ini"});
  // Latched: later rewrites and reads do nothing.
  AddString(ini, "M", "k", "3");
  EXPECT_EQ(Contents(platform, "/fido/t.ini"), "[M]\r\nk=1\r\n");
  EXPECT_EQ(ini.ReadString("M", "k", "d"), "d");
}

TEST(IniRewrite, NoRewriteWithoutAWritableDirectoryOrAFile) {
  MemoryHost platform;
  platform.PutDir("/fido");
  IniFile ini(platform);
  ini.Init("/fido/nodir/t.ini");
  WriteString(ini, "M", "k", "v");
  // Init has already failed on this path, and the write after it must not create the directory.
  EXPECT_FALSE(platform.IsDir("/fido/nodir"));
  // The file vanishes between two rewrites: the second one latches and leaves nothing behind.
  platform.PutFile("/fido/t.ini", "");
  ini.Init("/fido/t.ini");
  WriteString(ini, "M", "k", "v");
  ASSERT_EQ(platform.Erase("/fido/t.ini"), kOk);
  // AddString works from the lines in memory, where the key still stands, so it is Rewrite that
  // has to notice the missing file.
  AddString(ini, "M", "k", "w");
  EXPECT_NE(ini.error(), kOk);
  EXPECT_TRUE(platform.Tree("/fido").empty());
}

TEST(IniRewrite, AFailedCopyLeavesTheFileAsItWas) {
  const std::string big = [] {
    std::string s = "[M]\r\n";
    // Gives about 169 KB in one run of the key, so the added line belongs at the very end, behind
    // a long copy.
    for (int i = 0; i < 20000; ++i) s += "k=" + std::to_string(i) + "\r\n";
    return s;
  }();
  for (int fault = 0; fault < 2; ++fault) {
    MemoryHost memory;
    memory.PutFile("/fido/t.ini", big);
    testing::FaultHost host(memory);
    IniFile ini(host);
    // Set before Init, so the error strikes while the file is first read. AddString then has no
    // complete list of lines, and only the latch keeps it from writing a short one over the file.
    if (fault == 1) memory.reads_before_fault = 1;  // a read error after the first block
    ini.Init("/fido/t.ini");
    // Disk full during the copy.
    if (fault == 0) host.faults = {{"write", "/fido/", Result(kDiskFull, ENOSPC)}};
    AddString(ini, "M", "k", "new");
    EXPECT_NE(ini.error(), kOk) << fault;
    EXPECT_EQ(Contents(memory, "/fido/t.ini"), big) << fault;
    EXPECT_EQ(memory.Tree("/fido"), std::vector<std::string>{"/fido/t.ini"}) << fault;
  }
}

// Rewrites in a loop, stopped at each change they make in turn, as a kill stops them, and then
// after a power cut too: the file is always whole, with the old stamp or a new one.
TEST(IniRewrite, AKillAtAnyMomentLeavesTheOldOrTheNewFile) {
  std::string tail = "FileBoxes=/b\r\n[SackHold keeper]\r\n";
  // Each line has the same 20 bytes, 60000 in all, and its own number, so a cut or a mix-up in the
  // copy shows in the comparison.
  for (int i = 0; i < 3000; ++i) tail += "File Box=B" + std::to_string(1000 + i) + " 7 1\r\n";
  // The stopping point moves on by one change per round, with a fresh disk each time, until a
  // round runs through without being stopped.
  for (int64_t crash_at = 0;; ++crash_at) {
    SCOPED_TRACE("stopped at change " + std::to_string(crash_at));
    MemoryHost memory;
    memory.PutFile("/fido/t.ini", "[Main]\r\nStamp=0\r\n" + tail);
    testing::FaultHost host(memory, crash_at);
    {
      // The IniFile is gone before the contents are judged, as it would be with its process.
      IniFile ini(host);
      ini.Init("/fido/t.ini");
      for (int n = 1; n <= 3; ++n) WriteString(ini, "Main", "Stamp", std::to_string(n));
    }
    for (const bool power_cut : {false, true}) {
      if (power_cut) host.Reboot();
      const std::string now = Contents(memory, "/fido/t.ini");
      // The header "[Main]\r\n" takes 8 bytes, so the search starts at the Stamp line and finds
      // its end. Everything behind that must equal tail.
      const size_t stamp_end = now.find("\r\n", 8);
      // The value of the stamp is left open, since the stop may fall in any of the three rewrites.
      // These two checks must end the test on failure, as substr below needs a position that was
      // found.
      ASSERT_EQ(now.rfind("[Main]\r\nStamp=", 0), 0u) << host.trail();
      ASSERT_NE(stamp_end, std::string::npos) << host.trail();
      EXPECT_EQ(now.substr(stamp_end + 2), tail) << host.trail();
    }
    // Comes after the checks, so the round that completes its three rewrites is judged as well.
    if (!host.crashed()) break;
  }
}

}  // namespace
}  // namespace sackkpr
