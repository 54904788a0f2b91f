// Runs of the real program beside binkd's configuration: what it refuses, and what it shows.
#include <gtest/gtest.h>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ActionLines;
using testing::Exists;
using testing::ReadFile;
using testing::RunSackkpr;
using testing::TempDir;
using testing::WriteFile;

// A temporary site whose sack.ini names only binkd.cfg, so boxes, outbounds and addresses reach
// the program through binkd's configuration unless a test passes lines of its own.
struct Site {
  explicit Site(const std::string& own = "") {
    testing::MakeDirectory(dir / "boxes");
    testing::MakeDirectory(dir / "outb");
    testing::MakeDirectory(dir / "fsxnet");
    WriteFile(dir / "A.ZIP", "zip");
    WriteFile(dir / "binkd.cfg", "domain fidonet " + dir / "outb" + " 2\ndomain fsxnet " +
                                     dir / "fsxnet" + " 21\naddress 2:5020/52 21:1/101\n" +
                                     "filebox " + dir / "boxes" + "\ninclude " + dir / "b.inc" +
                                     "\n");
    // The include has a file to itself, so a test can spoil it after the site is built and leave
    // binkd.cfg as it was.
    WriteFile(dir / "b.inc", "node 21:1/100 127.0.0.1 -\n");
    WriteFile(dir / "sack.ini", "[Main]\r\nBinkd=" + dir / "binkd.cfg" + "\r\n" + own);
  }
  testing::RunResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), "-P" + dir / "sack.ini");
    return RunSackkpr(dir.path(), args);
  }
  TempDir dir;
};

TEST(NetworksRunTest, FilesGoWhereBinkdReadsThem) {
  Site s;
  auto run = s.Run({"-q", "-T", "-A21:1/100@fsxnet", "--flavour=crash", "-F" + s.dir / "A.ZIP"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  // The name is net and node as four hex digits each: net 1 is 0001 and node 100 is 0064. Crash
  // gives the c of .clo, and with -T the file holds the source's path, not its bytes.
  EXPECT_EQ(ReadFile(s.dir / "fsxnet/00010064.clo"), s.dir / "A.ZIP" + "\r\n");
  // binkd's filebox is the box root.
  run = s.Run({"-q", "-A2:5020/1", "-F" + s.dir / "A.ZIP"});
  EXPECT_EQ(run.status, 0) << run.out;
  // The box name counts in base 32: zone 2 is 02, net 5020 is 4SS (4*1024 + 28*32 + 28), node 1 is
  // 001.
  EXPECT_EQ(ReadFile(s.dir / "boxes/024SS001.00/A.ZIP"), "zip");
  run = s.Run({"-q", "-A21:1/100", "--poll"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Exists(s.dir / "fsxnet/00010064.clo"));
  run = s.Run({"-q", "-A2:5020/3", "--poll", "--flavour=direct"});
  EXPECT_EQ(run.status, 0) << run.out;
  // Net 5020 is 139c in hex, and direct gives the d of .dlo.
  EXPECT_EQ(ReadFile(s.dir / "outb/139c0003.dlo"), "");
}

// Without -T the file would go to a box, and this site leaves BoxNames at its default, TMail. The
// refusal has to come before the box directory is made.
TEST(NetworksRunTest, AFlavourNoBoxCanSayRefusesTheCommandLine) {
  Site s;
  const auto run = s.Run({"-q", "-A2:5020/1", "--flavour=crash", "-F" + s.dir / "A.ZIP"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "sackkpr: --flavour=crash needs BoxNames=Brake, or -T with an Outbound: TMail and "
            "Long box names say only normal and hold\n");
  EXPECT_FALSE(Exists(s.dir / "boxes/024SS001.00"));
}

TEST(NetworksRunTest, ABinkdLineThatCannotBeReadStopsTheRun) {
  Site s;
  WriteFile(s.dir / "b.inc", "node 21:1/100 127.0.0.1 -\ninclude b2.inc\n");
  const auto run = s.Run({"-q", "-A2:5020/1", "-F" + s.dir / "A.ZIP"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "\u25A0 Line 2 of binkd's '" + s.dir / "b.inc" +
                         "': the include file 'b2.inc' is relative: binkd reads it from its own "
                         "current directory - nothing is done.\n");
  EXPECT_FALSE(Exists(s.dir / "boxes/024SS001.00"));
}

TEST(NetworksRunTest, SettingsSayWhereEachComesFromAndOverridesAreSaidOnce) {
  // The own Outbound stands for every network of binkd's: zone 21 has none of its own then.
  TempDir other;
  Site s("Outbound=" + other.path() + "\r\n");
  const auto run = s.Run({"-q", "--settings"});
  EXPECT_EQ(run.status, 0);
  const std::string ini = s.dir / "sack.ini", binkd = s.dir / "binkd.cfg";
  // The whole output is compared, so a second override line would fail the test. Both addresses
  // carry fidonet, the one domain left once the own Outbound replaces binkd's.
  EXPECT_EQ(run.out, "\u25A0 '" + ini + "' overrides binkd's '" + binkd + "': Outbound\n" +
                         "Binkd=" + binkd + "  ('" + ini + "' line 2)\n" +
                         "FileBoxes=" + s.dir / "boxes/" + "  (binkd's '" + binkd + "' line 4)\n" +
                         "BoxNames=TMail  (default)\n" + "Domain=fidonet  (binkd's '" + binkd +
                         "' line 1)\n" + "CopyBuffer=32000  (default)\n" +
                         "Registry=  (default)\n" + "LogFile=  (default)\n" +
                         "Address=21:1/101@fidonet  (binkd's '" + binkd + "' line 3)\n" +
                         "Address=2:5020/52@fidonet  (binkd's '" + binkd + "' line 3)\n" +
                         "Outbound=fidonet " + other.path() + " 2  ('" + ini + "' line 3)\n");
}

}  // namespace
}  // namespace sackkpr
