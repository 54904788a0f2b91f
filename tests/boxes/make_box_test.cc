/*
 * Builds a desk on an in-memory host from a few configuration lines, asks it for fileboxes and
 * compares the box path, the directories on the host, the lines said and the registered entries. A
 * destination is first completed from the own addresses, then turned into a name in the configured
 * style; after that the directory is made and, when a lifetime is given, the name is registered.
 * The refusal tests pass a lifetime of 7, so an empty registry there shows that the refusal came
 * before registration.
 */
#include <gtest/gtest.h>

#include "boxes/address.h"
#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;

std::string Addresses(const std::vector<std::string>& own) {
  std::string text;
  for (const std::string& a : own) text += "Address=" + a + "\r\n";
  return text;
}

// TMail names write zone, net, node and point in base 32, with two, three, three and two digits.
// 2:5020/77 gives 02, then 4SS (4*1024 + 28*32 + 28), then 02D (2*32 + 13), and .00 for no point.
// The rows for 77 and 10 both end in net 5020, although 2:5030/10 is written first in one and has
// node 10 itself in the other. An empty destination, or a domain alone, becomes the own node.
TEST(MakeBoxTest, CompletesFromTheOwnAddresses) {
  struct Case {
    std::vector<std::string> own;
    std::string destination, box;
  } cases[] = {
      {{"2:5030/10", "2:5020/52"}, "77", "024SS02D.00"},
      {{"1:100/5", "1:200/7", "2:5030/10"}, "200/7", "01068007.00"},
      {{"2:5020/52", "2:5030/10"}, "10", "024SS00A.00"},
      // A written 0 is a part of the address: 2:5020/0 is the net's host, 1:0/0 a zone's.
      {{"2:5020/52", "2:5030/10"}, "2:5020/0", "024SS000.00"},
      {{"2:5020/52"}, "0/0", "02000000.00"},
      {{"2:5020/1"}, "1:0/0", "01000000.00"},
      {{}, "1:0/0", "01000000.00"},
      {{}, "2:5020/52.1", "024SS01K.01"},
      {{"2:5020/52"}, "3:10/5", "0300A005.00"},
      {{"2:5020/52"}, "", "024SS01K.00"},
      {{"2:5020/52"}, ".3", "024SS01K.03"},
      {{"2:5020/52"}, "@fidonet", "024SS01K.00"},
      {{"2:5020/52@fidonet"}, "77@fidonet", "024SS02D.00"},
  };
  // A new desk for each row keeps the directories and lines of one case out of the next.
  for (const Case& c : cases) {
    DeskFixture f(Addresses(c.own));
    EXPECT_EQ(testing::PathOf(f.desk->MakeBox(c.destination, false)),
              f.dir / "boxes/" + c.box + "/")
        << c.destination;
    // The returned path alone would not show that the directory was really made.
    EXPECT_TRUE(f.IsDir(f.dir / "boxes/" + c.box)) << c.destination;
    EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 Make filebox '" + c.box + "' - Ok."});
  }
}

// Without own addresses, an address that leaves a part out names no node a mailer could call.
TEST(MakeBoxTest, APartialAddressNeedsOwnAddresses) {
  const struct {
    const char* destination;
    const char* parts;
  } cases[] = {{"5020/52", "zone"},
               {"52", "zone and net"},
               {".1", "zone, net and node"},
               {"", "zone, net and node"},
               {"52@fidonet", "zone and net"}};
  // No Address line is given, so the missing parts have nowhere to come from. The message lists
  // exactly those: "52" lacks zone and net, while "5020/52" lacks only the zone.
  for (const auto& c : cases) {
    DeskFixture f;
    EXPECT_FALSE(f.desk->MakeBox(c.destination, false, 7)) << c.destination;
    EXPECT_EQ(f.Lines(), std::vector<std::string>{std::string("\u25A0 No filebox for '") +
                                                  c.destination + "': it needs its " + c.parts +
                                                  ", or an Address line in the configuration to "
                                                  "complete it"});
    EXPECT_TRUE(f.reporter.failed());
    EXPECT_TRUE(f.List(f.dir / "boxes").empty());
    EXPECT_TRUE(f.Entries().empty());
  }
}

// A short name keeps only the low bits: an address beyond them would get another node's box.
TEST(MakeBoxTest, AnAddressBeyondABoxNameIsRefused) {
  // Each address has one part too large, and its low bits would name a plausible other node: 1026
  // would become zone 2, 37788 net 5020, and both 1024 and 32768 would become 0.
  for (const char* address : {"1026:5020/52", "2:5020/52.1024", "2:37788/52", "2:5020/32768"}) {
    DeskFixture f;
    EXPECT_FALSE(f.desk->MakeBox(address, false, 7)) << address;
    // The message shows the parsed address, so ParseAddress has to accept such numbers. The limit
    // belongs to the short box names: the long style below takes 1026:37788/52.1024.
    EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 No filebox for '" +
                                                  AddressText(*ParseAddress(address)) +
                                                  "': zones and points go up to 1023, nets and "
                                                  "nodes up to 32767"});
    EXPECT_TRUE(f.List(f.dir / "boxes").empty());
    EXPECT_TRUE(f.Entries().empty());
  }
}

// Blanks and tabs around an address are no part of it.
TEST(MakeBoxTest, BlanksAroundAddressesDoNotCount) {
  // The blanks are tried on both sides: after the own address in the configuration, and around the
  // destination handed to MakeBox.
  DeskFixture f("[Main]\r\nAddress=2:5020/52 \t\r\n");
  EXPECT_EQ(testing::PathOf(f.desk->MakeBox("77", false)), f.dir / "boxes/024SS02D.00/");
  EXPECT_EQ(testing::PathOf(f.desk->MakeBox("\t2:5020/53 ", false)), f.dir / "boxes/024SS01L.00/");
}

// Text that is no address gets no box at all, and says so; neither the own node's box nor one
// whose parts were cut.
TEST(MakeBoxTest, TextThatIsNoAddressGetsNoBox) {
  // "2:5020" has a zone and a net but no node, which is no partial address as "5020/52" is. The
  // last text has a point too large to be a number of an address. The own address 2:5020/999 is
  // there to be wrongly fallen back on, were the bad text taken as empty.
  for (const char* text : {"foo", "#", "2:5020", "2:5020/52,3", "2:5020/52.99999999999"}) {
    DeskFixture f("[Main]\r\nAddress=2:5020/999\r\n");
    EXPECT_FALSE(f.desk->MakeBox(text, false, 7)) << text;
    EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 No filebox for '" + std::string(text) +
                                                  "': it is no address"});
    EXPECT_TRUE(f.List(f.dir / "boxes").empty());
    EXPECT_TRUE(f.Entries().empty());
    EXPECT_TRUE(f.reporter.failed());
  }
}

// An own address that is none is said once and completes nothing.
TEST(MakeBoxTest, AnOwnAddressThatIsNoneIsNotUsed) {
  DeskFixture f("[Main]\r\nAddress=2:5020\r\nAddress=2:5030/10\r\n");
  // The complaint is there before the first MakeBox, since the own addresses are checked while the
  // desk is set up.
  EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 Address '2:5020' of the configuration is "
                                                "no address: not used"});
  // 4T6 is net 5030, so the node was completed from the second line; the rejected 2:5020 would
  // have given 4SS.
  EXPECT_EQ(testing::PathOf(f.desk->MakeBox("77", false)), f.dir / "boxes/024T602D.00/");
  // A bad own address is only a notice and does not make the run fail, unlike a bad destination.
  EXPECT_FALSE(f.reporter.failed());
}

// The domain of an address names the domain of a Brake box; the short names leave it out.
TEST(MakeBoxTest, TheDomainOfAnAddress) {
  DeskFixture brake("[Main]\r\nBoxNames=Brake\r\nDomain=fidonet\r\n");
  // The domain in the address wins over the configured one and is written in lower case.
  EXPECT_EQ(testing::PathOf(brake.desk->MakeBox("2:5020/52@AmigaNet", true)),
            brake.dir / "boxes/amiganet.2.5020.52.0.hold/");
  EXPECT_EQ(testing::PathOf(brake.desk->MakeBox("2:5020/52", false)),
            brake.dir / "boxes/fidonet.2.5020.52.0.normal/");
  DeskFixture tmail;
  EXPECT_EQ(testing::PathOf(tmail.desk->MakeBox("2:5020/52.1@fidonet", false)),
            tmail.dir / "boxes/024SS01K.01/");
}

// Long and Brake names write the numbers in decimal, so the limits of the short names do not hold
// for them. The style is matched without regard to case, and Brake without a Domain key uses
// fidonet.
TEST(MakeBoxTest, EveryStyleOfName) {
  struct Case {
    const char* keys;
    const char* address;
    bool hold;
    const char* name;
  } cases[] = {
      {"BoxNames=Long\r\n", "2:5020/52", false, "2.5020.52.0"},
      {"BoxNames=long\r\n", "1026:37788/52.1024", true, "1026.37788.52.1024.h"},
      {"BoxNames=Brake\r\n", "2:5020/52", true, "fidonet.2.5020.52.0.hold"},
      {"BoxNames=Brake\r\nDomain=AmigaNet\r\n", "39:1/2", false, "amiganet.39.1.2.0.normal"},
      {"BoxNames=TMail\r\n", "2:5020/52", false, "024SS01K.00"},
  };
  for (const Case& c : cases) {
    DeskFixture f(std::string("[Main]\r\n") + c.keys);
    EXPECT_EQ(testing::PathOf(f.desk->MakeBox(c.address, c.hold, 3)),
              f.dir / "boxes/" + c.name + "/")
        << c.keys;
    // An entry holds the name, the lifetime, the day of the month and the full date; here the day
    // is that of the fixture's clock.
    EXPECT_EQ(f.Entries(), std::vector<std::string>{std::string(c.name) + " 3 15 2026-12-15"});
  }
  // A domain that would make a path out of the box root, or a name no mailer reads.
  for (const char* domain : {"../../etc", "fido net", "a/b", "fido.net"}) {
    DeskFixture odd(std::string("[Main]\r\nBoxNames=Brake\r\nDomain=") + domain + "\r\n");
    // A dot is refused as well, because dots separate the parts of a Brake name.
    EXPECT_EQ(odd.Lines(),
              std::vector<std::string>{"\u25A0 Domain '" + std::string(domain) +
                                       "' is no single word of letters, digits, '-' and '_': "
                                       "fidonet is used"});
    EXPECT_EQ(testing::PathOf(odd.desk->MakeBox("2:5020/52", false)),
              odd.dir / "boxes/fidonet.2.5020.52.0.normal/");
  }
  DeskFixture unknown("[Main]\r\nBoxNames=Bink\r\n");
  EXPECT_EQ(unknown.Lines(),
            std::vector<std::string>{"\u25A0 Unknown BoxNames 'Bink': the TMail names are used"});
  EXPECT_EQ(testing::PathOf(unknown.desk->MakeBox("2:5020/52", false)),
            unknown.dir / "boxes/024SS01K.00/");
}

TEST(MakeBoxTest, HoldBoxAndExistingDirectory) {
  DeskFixture f;
  // The hold box is a directory of its own, with an H behind the normal name.
  EXPECT_EQ(testing::PathOf(f.desk->MakeBox("2:5020/52", true)), f.dir / "boxes/024SS01K.00H/");
  EXPECT_TRUE(f.IsDir(f.dir / "boxes/024SS01K.00H"));
  // A directory that exists already counts as success and is reported with the same line.
  EXPECT_TRUE(f.desk->MakeBox("2:5020/52", true));
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"\u25A0 Make filebox '024SS01K.00H' - Ok.",
                                                 "\u25A0 Make filebox '024SS01K.00H' - Ok."}));
  EXPECT_EQ(f.Entries(), std::vector<std::string>{});  // no lifetime: not registered
}

TEST(MakeBoxTest, FailureIsReportedAndNothingRegistered) {
  DeskFixture f("[Main]\r\nFileBoxes=/nonexistent/root\r\n", false);
  // MakeBox makes the box itself but not a missing root above it.
  EXPECT_FALSE(f.desk->MakeBox("2:5020/52", false, 7));
  EXPECT_EQ(f.Lines(),
            std::vector<std::string>{
                "\u25A0 Make filebox '024SS01K.00' -Don't make: No such file or directory."});
  EXPECT_TRUE(f.Entries().empty());
  DeskFixture on_file;
  on_file.Put(on_file.dir / "boxes/024SS01K.00", "a file, not a box");
  // An existing entry is accepted only if it is a directory.
  EXPECT_FALSE(on_file.desk->MakeBox("2:5020/52", false));
}

// The process's own current directory, which only the real host has.
TEST(MakeBoxTest, AnEmptyRootMeansTheCurrentDirectory) {
  testing::RealDeskFixture f("", false);
  std::string saved;
  // The current directory belongs to the whole process, so it is saved here and put back before
  // the test ends, or later tests would start in this one's directory.
  ASSERT_EQ(f.host.CurrentDir(&saved), kOk);
  ASSERT_EQ(f.host.ChangeDir(f.dir.path()), kOk);
  // An ASSERT would return on failure and skip the restoring below.
  EXPECT_TRUE(f.desk->MakeBox("2:5020/52", false));
  (void)f.host.ChangeDir(saved);
  EXPECT_TRUE(f.IsDir(f.dir / "024SS01K.00"));
}

TEST(RegisterBoxTest, ReplacesEveryEntryOfTheName) {
  // Two entries bear the name and must shrink to one. The neighbours ending in H and x show that
  // the whole name is compared, not its beginning.
  DeskFixture f(
      "[SackHold keeper]\r\nFile Box=024SS01K.00 7 15\r\nFile Box=024SS01K.00 3 2\r\n"
      "File Box=024SS01K.00H 1 1\r\nFile Box=024SS01K.00x 1 1\r\n");
  f.host.today = std::chrono::year{2026} / 12 / 20;
  EXPECT_TRUE(f.desk->MakeBox("2:5020/52", false, 10));
  EXPECT_EQ(f.Entries(),
            (std::vector<std::string>{"024SS01K.00 10 20 2026-12-20", "024SS01K.00H 1 1 2026-12-01",
                                      "024SS01K.00x 1 1 2026-12-01"}));
  f.host.today = std::chrono::year{2027} / 1 / 1;
  f.desk->MakeBox("2:5020/52", true, 255);
  // The hold box's old entry is replaced in its place, with the lifetime and the new date, now in
  // another year.
  EXPECT_EQ(f.Entries()[1], "024SS01K.00H 255 1 2027-01-01");
}

TEST(RegisterBoxTest, AFullListKeepsItsEntriesAndSaysSo) {
  DeskFixture f;
  // Counting from 100000 gives every name the same length, so their order as text is also their
  // order as numbers.
  for (size_t i = 0; i < StringList::kMaxItems; ++i) {
    std::string entry = "B";
    entry += std::to_string(100000 + i);
    entry += " 7 1 2026-12-01";
    f.registry.Add(entry, f.host.today);
  }
  // MakeBox still succeeds, because the directory exists and can be used; only the registration is
  // reported as failed.
  EXPECT_TRUE(f.desk->MakeBox("2:5020/52", false, 7));
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{
                           "\u25A0 Make filebox '024SS01K.00' - Ok.",
                           "\u25A0 Can't register filebox '024SS01K.00': 16380 boxes are "
                           "registered already"}));
  EXPECT_EQ(f.registry.Count(), StringList::kMaxItems);
  EXPECT_EQ(f.registry.At(0), "B100000 7 1 2026-12-01");
  // Registering a name again frees its own place first.
  EXPECT_TRUE(f.desk->RegisterBox("B100000", 9));
  EXPECT_EQ(f.registry.At(0), "B100000 9 15 2026-12-15");
}

}  // namespace
}  // namespace sackkpr
