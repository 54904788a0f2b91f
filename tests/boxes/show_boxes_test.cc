#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;
using testing::MakeDirectory;
using testing::WriteFile;

TEST(ShowBoxesTest, EveryBoxAndFlowFileByAddress) {
  DeskFixture f(
      "[Main]\r\nOutbound=OUTB\r\nOutboundZone=2\r\n[SackHold keeper]\r\n"
      "File Box=024SS01K.00H 7 20\r\nFile Box=2.5020.77.0 30 10 2026-12-10\r\n");
  const std::string boxes = f.dir / "boxes/", outb = f.dir / "OUTB";
  for (const char* name : {"024SS01K.00H", "2.5020.77.0", "fidonet.2.5020.52.1.normal", "junk",
                           "1.2.3.99999", "outb.003"}) {
    MakeDirectory(boxes + name);
  }
  WriteFile(boxes + "024SS01K.00H/a.pkt", "12345");
  WriteFile(boxes + "024SS01K.00H/b.pkt", "123");
  WriteFile(boxes + "024SS01K.00H/.hidden", "not sent, not counted");
  WriteFile(boxes + "024SS02D.00", "a file");
  ASSERT_EQ(symlink("/", (boxes + "024SS001.00").c_str()), 0);
  MakeDirectory(outb + "/139c004d.pnt");
  MakeDirectory(f.dir / "OUTB.003");
  MakeDirectory(f.dir / "OUTB.1000");  // zone 4096: binkd writes at least three digits
  WriteFile(f.dir / "OUTB.1000/00010001.hlo", "");
  // Only regular files are sent: a directory or a device in a flow file is not counted.
  WriteFile(outb + "/139c0034.hlo",
            "^" + boxes + "024SS01K.00H/a.pkt\r\n#/nonexistent\r\n/\r\n/dev/null\r\n");
  WriteFile(outb + "/139c004d.pnt/00000001.flo", boxes + "024SS01K.00H/b.pkt\n");
  WriteFile(outb + "/139c004d.pnt/ffffffff.flo", "");  // a point no address has
  WriteFile(outb + "/139c004d.dlo", "");
  WriteFile(f.dir / "OUTB.003/000a0005.clo", "");
  WriteFile(outb + "/139c0034.bsy", "");
  const std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);  // the outbound is named relative to it
  f.desk->ShowBoxes();
  ASSERT_EQ(f.host.ChangeDir(cwd), kOk);
  const std::string mark = "\u25A0 ";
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

}  // namespace
}  // namespace sackkpr
