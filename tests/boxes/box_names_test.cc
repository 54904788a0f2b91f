/*
 * The first half checks the three styles of box names in both directions: an address and a hold
 * flag become a name, and DecodeBoxName gets them back along with style, flavour and domain. The
 * second half does the same for the outbound, where FlowFileFor gives the flow file, the busy file
 * and the directories they need, and the parsers read the destination back from those names. Both
 * halves also list near misses that must decode to nothing, since a name read wrongly would stand
 * for some other node.
 */
#include "boxes/box_names.h"

#include <gtest/gtest.h>

#include "boxes/outbound.h"

namespace sackkpr {
namespace {

TEST(BoxNamesTest, EveryStyleNamesTheWorkedExample) {
  const NodeAddress node = *ParseAddress("2:5020/52"), point = *ParseAddress("2:5020/52.1");
  struct Case {
    BoxStyle style;
    // A reference, so node and point have to outlive the table.
    const NodeAddress& address;
    bool hold;
    const char* name;
  } cases[] = {
      {BoxStyle::kTMail, node, false, "024SS01K.00"},
      {BoxStyle::kTMail, point, true, "024SS01K.01H"},
      {BoxStyle::kLong, node, false, "2.5020.52.0"},
      {BoxStyle::kLong, point, true, "2.5020.52.1.h"},
      {BoxStyle::kBrake, node, false, "fidonet.2.5020.52.0.normal"},
      {BoxStyle::kBrake, point, true, "fidonet.2.5020.52.1.hold"},
  };
  for (const Case& c : cases) {
    // The domain goes in as "FidoNet" and comes out in lower case; the other two styles leave it
    // out.
    EXPECT_EQ(StyledBoxName(c.style, "FidoNet", c.address, c.hold), c.name);
    // And back: a name decodes to the address and the hold flag it was made from.
    const auto decoded = DecodeBoxName(c.name);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(AddressText(decoded->address), AddressText(c.address)) << c.name;
    EXPECT_EQ(decoded->hold, c.hold) << c.name;
    EXPECT_EQ(decoded->style, c.style) << c.name;
  }
}

TEST(BoxNamesTest, LongStylesHoldWhatShortNamesCannot) {
  // Each of the four parts is beyond the short name's limits of 1023 and 32767, yet fits the
  // decimal styles. Those refuse 65536 and negative parts.
  const NodeAddress big = *ParseAddress("1026:37788/40000.2000");
  EXPECT_FALSE(FitsBoxStyle(BoxStyle::kTMail, big));
  EXPECT_TRUE(FitsBoxStyle(BoxStyle::kLong, big));
  EXPECT_TRUE(FitsBoxStyle(BoxStyle::kBrake, big));
  EXPECT_FALSE(FitsBoxStyle(BoxStyle::kLong, *ParseAddress("2:65536/1")));
  EXPECT_FALSE(FitsBoxStyle(BoxStyle::kBrake, NodeAddress{2, 5020, -1, 0}));
  EXPECT_EQ(StyledBoxName(BoxStyle::kLong, "", big, false), "1026.37788.40000.2000");
}

// Every flavour binkd's brakebox reads, with the domain the name gives.
TEST(BoxNamesTest, BrakeNamesOfEveryFlavour) {
  struct Case {
    const char* name;
    // "normal" in a name is reported as "plain", the flavour that the other styles give without a
    // hold mark.
    const char* flavour;
    bool hold;
  } cases[] = {
      {"fidonet.2.5020.52.0.normal", "plain", false},
      {"fidonet.2.5020.52.0.hold", "hold", true},
      {"fidonet.2.5020.52.0.crash", "crash", false},
      {"fidonet.2.5020.52.0.direct", "direct", false},
      {"fsxnet.2.5020.52.0.immediate", "immediate", false},
  };
  for (const Case& c : cases) {
    const auto decoded = DecodeBoxName(c.name);
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(AddressText(decoded->address), "2:5020/52.0") << c.name;
    EXPECT_EQ(decoded->flavour, c.flavour) << c.name;
    EXPECT_EQ(decoded->hold, c.hold) << c.name;
    EXPECT_EQ(decoded->style, BoxStyle::kBrake) << c.name;
    // The domain is the text before the first dot.
    EXPECT_EQ(decoded->domain, std::string(c.name).substr(0, std::string(c.name).find('.')));
  }
  // The other styles carry no flavour word: a final H means hold, and no mark means plain.
  EXPECT_EQ(DecodeBoxName("024SS01K.00H")->flavour, "hold");
  EXPECT_EQ(DecodeBoxName("2.5020.52.0")->flavour, "plain");
}

TEST(BoxNamesTest, NamesOfNoStyleDecodeToNothing) {
  // Some of these are one step from a valid name: a single point digit, a W where base 32 ends at
  // V, a missing point, 99999 as a point, an empty domain. "Crash" shows that flavour words are
  // matched with their case, unlike the short names below.
  for (const char* name :
       {"", "TOBESENT.$$$", "024SS01K.0", "024SS01K.00X", "024SS0WK.00", "2.5020.52",
        "2.5020.52.0.x", "2.5020.52.99999", "2.5020.-1.0", "fidonet.2.5020.52.0.Crash",
        "fidonet.2.5020.52.0.poll", ".2.5020.52.0.hold", "a.b.c.d", "2.5020.52.0.h.h"}) {
    EXPECT_FALSE(DecodeBoxName(name)) << name;
  }
  EXPECT_TRUE(DecodeBoxName("024ss01k.00h"));  // mailers read either case
  EXPECT_EQ(ParseBoxStyle("long"), BoxStyle::kLong);
  EXPECT_FALSE(ParseBoxStyle("Bink"));
}

TEST(OutboundTest, FlowFilesWhereBinkdLooks) {
  struct Case {
    const char* address;
    bool hold;
    std::vector<std::string> dirs;
    const char* flow;
    const char* busy;
  } cases[] = {
      {"2:5020/52", false, {}, "/o/out/139c0034.flo", "/o/out/139c0034.bsy"},
      {"2:5020/52", true, {}, "/o/out/139c0034.hlo", "/o/out/139c0034.bsy"},
      {"3:10/5", false, {"/o/out.003"}, "/o/out.003/000a0005.flo", "/o/out.003/000a0005.bsy"},
      {"2:5020/52.7",
       false,
       {"/o/out/139c0034.pnt"},
       "/o/out/139c0034.pnt/00000007.flo",
       "/o/out/139c0034.pnt/00000007.bsy"},
      {"4096:1/2.3",
       true,
       {"/o/out.1000", "/o/out.1000/00010002.pnt"},
       "/o/out.1000/00010002.pnt/00000003.hlo",
       "/o/out.1000/00010002.pnt/00000003.bsy"},
  };
  for (const Case& c : cases) {
    // The separator at the end of "/o/out/" must not get in front of the zone suffix; the test
    // below passes the root without one.
    const FlowFile flow = FlowFileFor("/o/out/", 2, *ParseAddress(c.address), c.hold);
    EXPECT_EQ(flow.dirs, c.dirs) << c.address;
    EXPECT_EQ(flow.flow, c.flow) << c.address;
    // The busy name does not depend on the hold flag, so .flo and .hlo of one node share a single
    // lock.
    EXPECT_EQ(flow.busy, c.busy) << c.address;
  }
}

// What a listing finds in the outbound is read back to the destination it was written for.
TEST(OutboundTest, NamesReadBackToTheirDestination) {
  // Without a '/' rfind gives npos, and adding 1 wraps it to 0, which takes the whole path.
  const auto leaf = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  for (const char* text : {"2:5020/52", "2:65535/65535", "2:0/0", "3:10/5", "4096:1/2.3",
                           "2:5020/52.7", "2:5020/52.2147483647", "65535:1/1.1"}) {
    const NodeAddress address = *ParseAddress(text);
    for (const Flavour flavour : {Flavour::kNormal, Flavour::kHold, Flavour::kCrash,
                                  Flavour::kDirect, Flavour::kImmediate}) {
      const FlowFile files = FlowFileFor("/o/out", 2, address, flavour);
      // Counts the directories used so far. They come outermost first: the zone's, if it is not
      // the default, then the point's.
      size_t dir = 0;
      if (address.zone != 2) {
        EXPECT_EQ(ParseZoneDirName("out", leaf(files.dirs[dir++])),
                  static_cast<uint32_t>(address.zone));
      }
      const std::optional<NodeFileName> flow = ParseNodeFileName(leaf(files.flow));
      const std::optional<NodeFileName> busy = ParseNodeFileName(leaf(files.busy));
      ASSERT_TRUE(flow && busy) << text;
      // The parser gives the extension without its dot, FlowExtension with it.
      EXPECT_EQ("." + flow->extension, FlowExtension(flavour));
      EXPECT_EQ(busy->extension, "bsy");
      EXPECT_EQ(busy->number, flow->number);
      // For a node the flow file's own name holds net and node. For a point it holds just the
      // point number, so net and node are read from the .pnt directory instead.
      std::optional<NodeFileName> node = flow;
      if (address.point != 0) {
        EXPECT_EQ(flow->number, static_cast<uint32_t>(address.point)) << text;
        node = ParseNodeFileName(leaf(files.dirs[dir++]));
        ASSERT_TRUE(node) << text;
        EXPECT_EQ(node->extension, "pnt");
      }
      // Catches a directory that neither the zone nor the point accounts for.
      EXPECT_EQ(dir, files.dirs.size()) << text;
      EXPECT_EQ(node->net(), address.net) << text;
      EXPECT_EQ(node->node(), address.node) << text;
    }
  }
}

TEST(OutboundTest, OtherNamesAreNoDestination) {
  EXPECT_EQ(ParseNodeFileName("139C004D.HLO")->extension, "hlo");  // binkd reads either case
  EXPECT_EQ(ParseNodeFileName("139C004D.HLO")->number, 0x139c004du);
  // The number must be exactly eight hex digits followed by a dot. The last two names have a sign
  // and a 0x prefix, which strtoul would accept.
  for (const char* name : {"139c004d.flo.", "139c004.flo", "139c004dflo", "139c004g.flo",
                           "139c004d-flo", "", "-39c004d.flo", "0x9c004d.flo"}) {
    EXPECT_FALSE(ParseNodeFileName(name)) << name;
  }
  EXPECT_EQ(ParseZoneDirName("outb", "outb.003"), 3u);
  EXPECT_EQ(ParseZoneDirName("outb", "outb.1000"), 0x1000u);
  EXPECT_EQ(ParseZoneDirName("outb", "outb.FFFFFFFF"), 0xFFFFFFFFu);
  // The zone suffix takes three to eight hex digits, so "03" is too short and "000000001" too
  // long, although its value is small. The part before the dot must be the whole root name.
  for (const char* name : {"outb.03", "outb.000000001", "outb", "outb.", "outb003", "out.003",
                           "outb.00g", "xoutb.003"}) {
    EXPECT_FALSE(ParseZoneDirName("outb", name)) << name;
  }
}

}  // namespace
}  // namespace sackkpr
