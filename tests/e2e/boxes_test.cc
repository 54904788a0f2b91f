// Making, registering and expiring boxes through the real program.
#include <gtest/gtest.h>

#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ActionLines;
using testing::IsDirectory;
using testing::ReadFile;
using testing::RunSackkpr;
using testing::TempDir;
using testing::Today;
using testing::WriteFile;

// One directory is carried through three runs. The second starts from the configuration that the
// first wrote back, the third from a text the test puts in its place, so the order of the steps
// matters.
TEST(BoxesEndToEnd, MakeRegisterAndExpire) {
  TempDir dir;
  testing::MakeDirectory(dir / "boxes");
  const std::string config = dir / "sack.ini";
  const std::string head = "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\nAddress=2:5020/52\r\n";
  WriteFile(config, head);
  auto run = RunSackkpr(dir.path(), {"-A2:5020/52", "-D7", "-P" + config});
  EXPECT_EQ(run.status, 0);
  // The name is the address in base 32, padded with zeros: zone 2 gives 02, net 5020 = 4*1024 +
  // 28*32 + 28 gives 4SS, node 52 = 1*32 + 20 gives 01K.
  EXPECT_EQ(ActionLines(run.out),
            std::vector<std::string>{"\u25A0 Make filebox '024SS01K.00' - Ok."});
  EXPECT_TRUE(IsDirectory(dir / "boxes/024SS01K.00"));
  EXPECT_EQ(ReadFile(config),
            head + "[SackHold keeper]\r\nFile Box=024SS01K.00 7 " + Today() + "\r\n");

  // A hold box for a node of the own net, and a box given as -a in lower case.
  run = RunSackkpr(dir.path(), {"-P" + config, "-h", "-a77", "-D3"});
  // Node 77 = 2*32 + 13 gives 02D, zone and net come from Address, and -h adds the H at the end.
  EXPECT_EQ(ActionLines(run.out),
            std::vector<std::string>{"\u25A0 Make filebox '024SS02D.00H' - Ok."});
  EXPECT_TRUE(IsDirectory(dir / "boxes/024SS02D.00H"));

  // As if registered long ago: -M empties and removes it, the other stays.
  WriteFile(config, head +
                        "[SackHold keeper]\r\nFile Box=024SS01K.00 7 1 2020-01-01\r\n"
                        "File Box=024SS02D.00H 31 " +
                        Today() + "\r\n");
  // With a file inside, the box has to be emptied before its directory can go; the 3 bytes come
  // back in the report of what was discarded.
  WriteFile(dir / "boxes/024SS01K.00/mail.pkt", "pkt");
  run = RunSackkpr(dir.path(), {"-P" + config, "-M", "-m"});
  EXPECT_EQ(ActionLines(run.out),
            (std::vector<std::string>{"\u25A0 Remove filebox '024SS01K.00'  - Ok.",
                                      "\u25A0 Discarded for 2:5020/52.0: 1 file, 3 bytes"}));
  EXPECT_FALSE(testing::Exists(dir / "boxes/024SS01K.00"));
  EXPECT_EQ(ReadFile(config),
            head + "[SackHold keeper]\r\nFile Box=024SS02D.00H 31 " + Today() + "\r\n");
}

TEST(BoxesEndToEnd, MakeFailsWithoutARoot) {
  TempDir dir;
  const std::string config = dir / "sack.ini";
  WriteFile(config, "[Main]\r\nFileBoxes=" + dir / "missing" + "\r\n");
  // The root named by FileBoxes does not exist, and the run reports that instead of making it.
  const auto run = RunSackkpr(dir.path(), {"-P" + config, "-A1:2/3", "-D5", "-Fx"});
  EXPECT_EQ(
      ActionLines(run.out),
      std::vector<std::string>{"\u25A0 Make filebox '01002003.00' -Don't make: No such file or "
                               "directory."});
  // A box that could not be made must not be registered either.
  EXPECT_EQ(ReadFile(config).find("File Box"), std::string::npos);
}

}  // namespace
}  // namespace sackkpr
