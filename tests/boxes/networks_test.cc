/*
 * Sets up a desk that serves two networks and checks where its boxes, flow files and polls end up.
 * Addresses pass through MakeBox, which settles the domain and with it the outbound or filebox;
 * SendFiles then lists or copies a file there, while Poll goes straight to a flow file. The same
 * networks can be described by binkd's configuration or by Outbound and Address lines, and several
 * tests demand equal results from both. The settings themselves are looked at last, for precedence
 * between the two sources and for read errors.
 */
#include <gtest/gtest.h>

#include <memory>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;
using testing::MemoryDir;

// Two networks, fidonet in zone 2 and fsxnet in zone 21, with own addresses in both, read from
// binkd's configuration or from the program's own Outbound lines.
struct Networks {
  // Extra lines go behind the usual ones: "more" into the desk's own configuration, "binkd_more"
  // into binkd.cfg.
  explicit Networks(bool through_binkd, const std::string& more = "",
                    const std::string& binkd_more = "") {
    // This is handed to the fixture instead of being run afterwards, because the desk reads
    // binkd.cfg while it is being constructed. In these expressions "/" binds tighter than "+", so
    // each path is joined before the text around it.
    const auto prepare = [&](DeskFixture& d) {
      d.MakeDir(top / "outb");
      d.MakeDir(top / "fsxnet");
      d.MakeDir(top / "own");
      d.Put(top / "A.ZIP", "zip");
      d.Put(top / "binkd.cfg",
            "domain fidonet " + top / "outb" + " 2\ndomain fido alias-for fidonet\ndomain fsxnet " +
                top / "fsxnet" + " 21\naddress 2:5020/52 21:1/101\n" + binkd_more);
    };
    // The Outbound form has no counterpart of the alias line, so tests of aliases need binkd's
    // configuration.
    const std::string own = through_binkd ? "Binkd=" + top / "binkd.cfg" + "\r\n"
                                          : "Outbound=fidonet " + top / "outb" +
                                                " 2\r\nOutbound=fsxnet " + top / "fsxnet" +
                                                " 21\r\nAddress=2:5020/52\r\nAddress=21:1/101\r\n";
    f = std::make_unique<DeskFixture>(prepare, own + more);
  }
  // Lists A.ZIP for the address in the flavour, into the outbound.
  void List(const std::string& address, Flavour flavour) {
    // A refused address gives no box and nothing is sent; callers then look at the lines said.
    const std::optional<Box> box = f->desk->MakeBox(address, flavour, 0, true, true);
    if (box) f->desk->SendFiles(top / "A.ZIP", *box, true);
  }

  // Declared before the fixture, since the constructor builds the fixture's configuration from it.
  MemoryDir top{"/n"};
  std::unique_ptr<DeskFixture> f;
};

// A flow file is named by net and node in four hex digits each: 5020/52 is 139c0034. A point gets
// its own file inside the node's .pnt directory. A zone other than the domain's default goes into
// the outbound's name in three hex digits, so zone 300 gives fsxnet.12c. The flavour picks the
// first letter of the ending, with f for normal.
TEST(NetworksTest, FlowFilesLieInTheOutboundOfTheDestinationsDomain) {
  const struct {
    const char* address;
    Flavour flavour;
    const char* flow;
  } cases[] = {
      {"21:1/100@fsxnet", Flavour::kNormal, "fsxnet/00010064.flo"},
      {"21:1/100@FSXNET", Flavour::kCrash, "fsxnet/00010064.clo"},
      // Without a domain: the network whose default zone it is.
      {"21:1/100", Flavour::kDirect, "fsxnet/00010064.dlo"},
      {"2:5020/52", Flavour::kImmediate, "outb/139c0034.ilo"},
      {"21:1/100.3", Flavour::kHold, "fsxnet/00010064.pnt/00000003.hlo"},
      {"300:1/1@fsxnet", Flavour::kNormal, "fsxnet.12c/00010001.flo"},
      {"3:1/1@fidonet", Flavour::kNormal, "outb.003/00010001.flo"},
      // A zone no network has: the domain of the first own address.
      {"5:1/1", Flavour::kNormal, "outb.005/00010001.flo"},
      // Completed from the own address of its domain.
      {"100@fsxnet", Flavour::kNormal, "fsxnet/00010064.flo"},
      // Net 1 agrees with 21:1/101 best.
      {"1/100", Flavour::kNormal, "fsxnet/00010064.flo"},
  };
  for (const bool through_binkd : {true, false}) {
    for (const auto& c : cases) {
      // Set up anew for each row, so no flow file of an earlier case can be found.
      Networks n(through_binkd);
      n.List(c.address, c.flavour);
      // The flow file holds the path of A.ZIP, not its contents.
      EXPECT_EQ(n.f->Get(n.top / c.flow), n.top / "A.ZIP" + "\r\n")
          << c.address << (through_binkd ? " through Binkd" : " through Outbound");
      EXPECT_EQ(n.f->Lines(), std::vector<std::string>{"\u25A0 Update '" + n.top / c.flow + "'"})
          << c.address;
      EXPECT_FALSE(n.f->reporter.failed());
    }
  }
}

TEST(NetworksTest, AnAliasStandsForItsDomain) {
  Networks n(true);
  n.List("2:5020/1@fido", Flavour::kNormal);
  EXPECT_EQ(n.f->Get(n.top / "outb/139c0001.flo"), n.top / "A.ZIP" + "\r\n");
  Networks brake(true, "BoxNames=Brake\r\n");
  const std::optional<Box> box =
      brake.f->desk->MakeBox("2:5020/1@Fido", Flavour::kCrash, 0, false, true);
  ASSERT_TRUE(box);
  // The box bears the domain's real name, not the alias, and the alias is found whatever its case.
  EXPECT_EQ(box->name, "fidonet.2.5020.1.0.crash");
  EXPECT_TRUE(brake.f->IsDir(brake.f->dir / "boxes/fidonet.2.5020.1.0.crash"));
}

TEST(NetworksTest, ADomainNoNetworkNamesIsNoAddress) {
  for (const bool through_binkd : {true, false}) {
    Networks n(through_binkd);
    n.List("2:5020/52@othernet", Flavour::kNormal);
    EXPECT_EQ(n.f->Lines(), std::vector<std::string>{"\u25A0 No filebox for '2:5020/52@othernet': "
                                                     "no domain line names 'othernet'"});
    EXPECT_TRUE(n.f->reporter.failed());
    // The refusal must leave both possible targets untouched, the outbound and the box root.
    EXPECT_TRUE(n.f->List(n.top / "outb").empty());
    EXPECT_TRUE(n.f->List(n.f->dir / "boxes").empty());
  }
}

TEST(NetworksTest, AZoneBinkdCannotNameIsRefused) {
  Networks n(true);
  // 4096 is 1000 in hex, one digit more than the three a zone directory has room for; 4095, or
  // fff, is the last that fits.
  n.List("4096:1/1@fsxnet", Flavour::kNormal);
  EXPECT_EQ(n.f->Lines(), std::vector<std::string>{
                              "\u25A0 No flow file for 4096:1/1.0@fsxnet in '" + n.top / "fsxnet" +
                              "': binkd cannot read a directory of a zone above 4095 "
                              "outside the domain's own zone"});
  EXPECT_TRUE(n.f->reporter.failed());
  EXPECT_FALSE(n.f->Has(n.top / "fsxnet.1000"));
}

TEST(NetworksTest, ShortAndLongNamesTakeOnlyPlainAndHold) {
  for (const char* style : {"TMail", "Long"}) {
    Networks n(true, std::string("BoxNames=") + style + "\r\n");
    // Direct has no mark in these two styles, so a box made anyway would pass for a normal one.
    EXPECT_FALSE(n.f->desk->MakeBox("2:5020/1", Flavour::kDirect, 0, false, true));
    EXPECT_EQ(n.f->Lines(), std::vector<std::string>{
                                "\u25A0 No filebox for '2:5020/1.0' direct: box names of TMail "
                                "or Long say only normal and hold; set BoxNames=Brake, or send "
                                "with -T into an Outbound"});
    EXPECT_TRUE(n.f->List(n.f->dir / "boxes").empty());
    // Hold is tried on the same desk only after the box root was found empty, as this call fills
    // it.
    EXPECT_TRUE(n.f->desk->MakeBox("2:5020/1", Flavour::kHold, 0, false, true)) << style;
  }
}

TEST(NetworksTest, ANodeWithABoxOfItsOwnGetsItsFilesThere) {
  const std::string obox = "/n/own/obox";
  Networks m(true, "", "node 21:1/100@fsxnet -nr 127.0.0.1 pw h " + obox + "\n");
  // The lifetime of 7 would normally register the box, which gives the check of the empty registry
  // its meaning.
  const std::optional<Box> box = m.f->desk->MakeBox("21:1/100", Flavour::kNormal, 7, false, true);
  ASSERT_TRUE(box);
  m.f->desk->SendFiles(m.top / "A.ZIP", *box);
  // The file is copied here, as into any filebox, and not listed by its path.
  EXPECT_EQ(m.f->Get(obox + "/A.ZIP"), "zip");
  EXPECT_TRUE(m.f->List(m.f->dir / "boxes").empty());
  EXPECT_TRUE(m.f->Entries().empty());  // never registered: it is no box of the box root
}

TEST(NetworksTest, APollIsAnEmptyFlowFileUnderTheBusyFlag) {
  Networks n(true);
  n.f->desk->Poll("21:1/100", Flavour::kCrash);
  const std::string clo = n.top / "fsxnet/00010064.clo";
  // Lines hands over what was said since its last call, so the check after the second poll sees
  // only that poll's line.
  EXPECT_EQ(n.f->Lines(), std::vector<std::string>{"\u25A0 Poll '" + clo + "' - Ok."});
  // Checked apart from the contents, because the flow file is meant to exist and be empty.
  EXPECT_TRUE(n.f->Has(clo));
  EXPECT_EQ(n.f->Get(clo), "");
  // The busy flag is taken away again once the poll is written.
  EXPECT_FALSE(n.f->Has(n.top / "fsxnet/00010064.bsy"));
  // One there already stays as it is.
  n.f->Put(clo, "/srv/x\r\n");
  n.f->desk->Poll("21:1/100", Flavour::kCrash);
  EXPECT_EQ(n.f->Lines(),
            std::vector<std::string>{"\u25A0 Poll '" + clo + "' - Ok, it is there already."});
  EXPECT_EQ(n.f->Get(clo), "/srv/x\r\n");
  // The node is left alone while somebody else holds it.
  n.f->Put(n.top / "outb/139c0001.bsy", "1\n");
  // 139c0001 is the hex name of 5020/1, so the flag put above belongs to this very node. No flow
  // file appears and the run counts as failed.
  n.f->desk->Poll("2:5020/1", Flavour::kNormal);
  EXPECT_FALSE(n.f->Has(n.top / "outb/139c0001.flo"));
  EXPECT_TRUE(n.f->reporter.failed());
}

TEST(NetworksTest, APollNeedsAnOutbound) {
  DeskFixture f("[Main]\r\nAddress=2:5020/52\r\n");
  // The address is complete, so only the lack of an outbound can stop this poll.
  f.desk->Poll("2:5020/1", Flavour::kCrash);
  EXPECT_EQ(f.Lines(), std::vector<std::string>{
                           "\u25A0 No poll for 2:5020/1: binkd calls for a flow file, and "
                           "there is no outbound; set Outbound, or Binkd"});
  EXPECT_TRUE(f.reporter.failed());
}

TEST(NetworksTest, OwnKeysWinOverBinkdsAndTheDifferenceIsNoted) {
  const MemoryDir other{"/n/own"};
  Networks same(true, "Address=2:5020/52\r\nAddress=21:1/101\r\n");
  // Own keys that say the same as binkd's configuration are not noted as a difference.
  EXPECT_TRUE(same.f->desk->settings().overridden.empty());
  Networks n(true, "Outbound=" + other.path() + "\r\nAddress=2:5020/99\r\n");
  const DeskSettings& settings = n.f->desk->settings();
  EXPECT_EQ(settings.overridden, (std::vector<std::string>{"Outbound", "Address"}));
  EXPECT_EQ(settings.outbound, other.path());
  // The own Address line replaces binkd's two addresses instead of joining them. The count is
  // asserted first, because the next line reads the first item.
  ASSERT_EQ(settings.own_addresses.Count(), 1u);
  EXPECT_EQ(settings.own_addresses.At(0), "2:5020/99");
  // binkd names no filebox: FileBoxes stands.
  EXPECT_EQ(n.f->desk->settings().box_root, n.f->dir / "boxes/");
}

TEST(NetworksTest, ABinkdFileThatCannotBeReadIsSaidWithItsLine) {
  const MemoryDir top{"/n"};
  // The domain on the second line has a path but no zone, which the other domain lines here do
  // give.
  DeskFixture f([&](DeskFixture& d) { d.Put(top / "binkd.cfg", "sysname x\ndomain fidonet /o\n"); },
                "Binkd=" + top / "binkd.cfg" + "\r\n");
  EXPECT_TRUE(f.desk->settings().binkd_failed);
  EXPECT_EQ(f.desk->settings().binkd_file, top / "binkd.cfg");
  EXPECT_EQ(f.desk->settings().binkd_line, 2u);
  DeskFixture missing("Binkd=" + top / "none.cfg" + "\r\n");
  EXPECT_TRUE(missing.desk->settings().binkd_failed);
  // With no file to read there is no line to blame, and the number stays 0.
  EXPECT_EQ(missing.desk->settings().binkd_line, 0u);
}

}  // namespace
}  // namespace sackkpr
