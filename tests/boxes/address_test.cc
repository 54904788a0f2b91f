/*
 * These tests follow an address from its text to the names made from it. The first two fix which
 * texts ParseAddress takes and which it refuses; the others use its result to check the limits of
 * short box names, their base-32 digits, the key, and the score of how near two addresses are. The
 * later tests dereference the parse result without a check, so an address added to their tables
 * has to be one that ParseAddress accepts.
 */
#include "boxes/address.h"

#include <gtest/gtest.h>

namespace sackkpr {
namespace {

// Parts that are left out read as 0, and spaces or tabs around the text are ignored. A bare number
// is a node, and ".1" is a point with nothing before it.
TEST(ParseAddressTest, FormsAreReadWhole) {
  struct Case {
    const char* text;
    int zone, net, node, point;
    const char* domain;
  } cases[] = {
      {"2:5020/52.1", 2, 5020, 52, 1, ""},
      {"2:5020/52", 2, 5020, 52, 0, ""},
      {"5020/52", 0, 5020, 52, 0, ""},
      {"5020/52.1", 0, 5020, 52, 1, ""},
      {"52", 0, 0, 52, 0, ""},
      {"52.1", 0, 0, 52, 1, ""},
      {".1", 0, 0, 0, 1, ""},
      {"", 0, 0, 0, 0, ""},
      {" \t2:5020/52\t ", 2, 5020, 52, 0, ""},
      {"2:5020/52@fidonet", 2, 5020, 52, 0, "fidonet"},
      {"2:5020/52.1@Fido-Net_2", 2, 5020, 52, 1, "Fido-Net_2"},
      {"77@fidonet", 0, 0, 77, 0, "fidonet"},
      {"@fidonet", 0, 0, 0, 0, "fidonet"},
      {"2:5020/0000000000000052.1", 2, 5020, 52, 1, ""},
      {"2147483647:0/0.2147483647", 2147483647, 0, 0, 2147483647, ""},
      {"2:5020/70000", 2, 5020, 70000, 0, ""},  // whole: no box name holds it
  };
  for (const Case& c : cases) {
    // Filled beforehand, so that a parse that leaves the domain untouched when the text has none
    // fails the comparison with "".
    std::string domain = "left over";
    const std::optional<NodeAddress> a = ParseAddress(c.text, &domain);
    ASSERT_TRUE(a.has_value()) << c.text;
    EXPECT_EQ(a->zone, c.zone) << c.text;
    EXPECT_EQ(a->net, c.net) << c.text;
    EXPECT_EQ(a->node, c.node) << c.text;
    EXPECT_EQ(a->point, c.point) << c.text;
    EXPECT_EQ(domain, c.domain) << c.text;
  }
}

// Any other text is no address: never the box of some other node.
TEST(ParseAddressTest, EveryOtherTextIsNoAddress) {
  // Signs and '$' numbers are refused here although ParseNumber32 reads them. A point without a
  // node passes on its own, as ".1", but not after a net, as in "2:5020/.1". 2147483648 is one
  // more than an int32_t holds.
  for (const char* text : {"foo",
                           "#",
                           "2:5020",
                           "2:5020/",
                           "5x2",
                           "2:5020/52,3",
                           "-2:5020/52",
                           "+52",
                           "2:5020/-1",
                           "$1A",
                           "2:5020/$1F",
                           "2:5020/52.1.3",
                           "2:5020/52.",
                           ".",
                           "2:5020/.1",
                           ":5020/52",
                           "2:/52",
                           "2:3:4/5",
                           "1/2/3",
                           "2:5020/52 3",
                           "2: 5020/52",
                           "2:5020/52@",
                           "2:5020/52@a@b",
                           "2:5020/52@fido.net",
                           "2:5020/52@fido net",
                           "2:5020/52.99999999999",
                           "99999999999:5020/52",
                           "2147483648",
                           "2:5020/52.1x",
                           "\xFF\x80:\xE0/\x01"}) {
    EXPECT_FALSE(ParseAddress(text).has_value()) << text;
  }
}

// Beyond these limits a short name would keep only the low bits and name another node's box.
TEST(FitsBoxNameTest, ZoneAndPointTo1023NetAndNodeTo32767) {
  // In a short name zone and point have two base-32 digits, so 32 * 32 - 1 = 1023 is their highest
  // value; net and node have three, up to 32767.
  struct Case {
    const char* address;
    bool fits;
  } cases[] = {{"1023:32767/32767.1023", true}, {"0:0/0.0", true},         {"1024:1/1", false},
               {"1026:5020/52", false},         {"2:5020/52.1024", false}, {"2:37788/52", false},
               {"2:5020/32768", false},         {"2:5020/32767", true}};
  for (const Case& c : cases) EXPECT_EQ(FitsBoxName(*ParseAddress(c.address)), c.fits) << c.address;
  EXPECT_EQ(AddressText(*ParseAddress("1026:5020/52")), "1026:5020/52.0");
  // ParseAddress refuses a minus sign, so negative parts have to be built directly.
  EXPECT_FALSE(FitsBoxName(NodeAddress{2, 5020, -1, 0}));
  EXPECT_FALSE(FitsBoxName(NodeAddress{-2, 5020, 52, 0}));
}

// Digits run from 0 to 9 and then A to V. 5020 is 4 * 1024 + 28 * 32 + 28, and 28 is S, which
// gives "04SS".
TEST(Base32WordTest, Examples) {
  struct Case {
    uint16_t value;
    const char* word;
  } cases[] = {{0, "0000"},     {52, "001K"},    {5020, "04SS"}, {32767, "0VVV"},
               {32768, "1000"}, {65535, "1VVV"}, {31, "000V"}};
  for (const Case& c : cases) EXPECT_EQ(Base32Word(c.value), c.word) << c.value;
}

TEST(BoxNameTest, WorkedExamplesAndLowBits) {
  // The name is zone 02, net 4SS, node 01K and, after the dot, point 00.
  EXPECT_EQ(BoxName(*ParseAddress("2:5020/52")), "024SS01K.00");
  EXPECT_EQ(HoldBoxName(*ParseAddress("2:5020/52")), "024SS01K.00H");
  EXPECT_EQ(AddressKey(*ParseAddress("2:5020/52.0")), "0024SS01K000");
  EXPECT_EQ(BoxName(*ParseAddress("2:5020/52.1")), "024SS01K.01");
  EXPECT_EQ(BoxName(*ParseAddress("2:5020/77")), "024SS02D.00");
  // BoxName itself checks no limits: 1026 is 1024 + 2 and 37788 is 32768 + 5020, so the low bits
  // give the box of 2:5020/52. FitsBoxName has to be asked first to tell them apart.
  EXPECT_EQ(BoxName(*ParseAddress("1026:5020/52")), BoxName(*ParseAddress("2:5020/52")));
  EXPECT_EQ(BoxName(*ParseAddress("2:37788/52")), BoxName(*ParseAddress("2:5020/52")));
  EXPECT_EQ(AddressKey(*ParseAddress("2:37788/52")), AddressKey(*ParseAddress("2:5020/52")));
  // With every bit set, each five-bit digit is 31, which is V.
  EXPECT_EQ(BoxName(NodeAddress{-1, -1, -1, -1}), "VVVVVVVV.VV");
}

TEST(AddressAffinityTest, Scores) {
  struct Case {
    const char *a, *b;
    // 0 goes with different zones, 1 with the same zone and different nets, 2 with the same net
    // and different nodes. Points 0 and 1 still score 3, but 1 and 33 score 2: in two base-32
    // digits they are 01 and 11. Likewise node 52 is 01K and 1024 is 100, which brings that pair
    // down to 1.
    int score;
  } cases[] = {
      {"2:5020/52", "2:5020/52", 3},   {"2:5020/52", "2:5020/52.1", 3},
      {"2:5020/52", "1:5020/52", 0},   {"2:5020/52", "2:5021/52", 1},
      {"2:5020/52", "2:5020/53", 2},   {"2:5020/52.1", "2:5020/52.33", 2},
      {"2:5030/10", "77", 0},          {"1:200/7", "1:200/0", 2},
      {"2:5030/10", "1:200/0", 0},     {"2:5030/10", "2:5020/0", 1},
      {"2:5020/52", "2:5020/1024", 1},  // the node's first key character differs
  };
  for (const Case& c : cases) {
    const NodeAddress a = *ParseAddress(c.a), b = *ParseAddress(c.b);
    EXPECT_EQ(AddressAffinity(a, b), c.score) << c.a << " " << c.b;
    // The score must not depend on which address comes first.
    EXPECT_EQ(AddressAffinity(b, a), c.score) << c.b << " " << c.a;
  }
}

}  // namespace
}  // namespace sackkpr
