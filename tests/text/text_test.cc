/*
 * Covers the byte-level text helpers: upper case in code page 866, splitting into words, parsing
 * numbers, and the sorted StringList. Much of it pins down edge results that callers cannot tell
 * from ordinary ones, such as 0 for text that is no number.
 */
#include "text/text.h"

#include <gtest/gtest.h>

#include "text/string_list.h"

namespace sackkpr {
namespace {

// Lower case Cyrillic lies in two ranges with different distances: 0xA0-0xAF moves down by 0x20,
// 0xE0-0xEF by 0x50.
TEST(UpperCase866, MapsLatinAndCyrillicLettersOnly) {
  EXPECT_EQ(UpperCase866(""), "");
  EXPECT_EQ(UpperCase866("az AZ 09,.!"), "AZ AZ 09,.!");
  EXPECT_EQ(UpperCase866("\xA0\xAF\xE0\xEF"), "\x80\x8F\x90\x9F");
  // Ё/ё, box drawing and everything else above 0xEF stay as they are.
  EXPECT_EQ(UpperCase866("\xF0\xF1\xB3\xFE\xDF\x9F"), "\xF0\xF1\xB3\xFE\xDF\x9F");
  // These bytes sit just outside the lower case ranges, where a bound off by one would show.
  EXPECT_EQ(UpperCase866(std::string("\x60\x7B\x9F\xB0\xDF", 5)), "\x60\x7B\x9F\xB0\xDF");
  EXPECT_TRUE(SameUpperCase866("File Box", "FILE BOX"));
  EXPECT_FALSE(SameUpperCase866("File Box", "FILE BOX "));
}

// A run of delimiters counts as one, and the count is 1 even where there is no word.
TEST(Words, SplitAtTheDelimiter) {
  struct Case {
    const char* text;
    int16_t count;
  } counts[] = {{"", 1}, {",,,", 1}, {"ab", 1}, {",,ab,,cd,,", 2}, {"ab,,", 1}, {"a,b,c", 3}};
  for (const Case& c : counts) EXPECT_EQ(WordCount(c.text, ','), c.count) << c.text;
  EXPECT_EQ(ExtractWord(",,ab,,cd,,", ',', 2), "cd");
  EXPECT_EQ(ExtractWord(",,ab,,cd,,", ',', 3), "");
  // An index below 1 is taken as 1, whereas one past the last word gives an empty string.
  for (int16_t index : {1, 0, -5}) EXPECT_EQ(ExtractWord(",,ab,,cd,,", ',', index), "ab");
  EXPECT_EQ(ExtractWord("", ',', 1), "");
  EXPECT_EQ(ExtractWord("024SS01K.00 7 15", ' ', 3), "15");
}

// The words of a list line: blanks and tabs separate them, and there may be any number.
TEST(Words, OfAListLine) {
  EXPECT_EQ(Words(""), std::vector<std::string>{});
  EXPECT_EQ(Words(" \t \t"), std::vector<std::string>{});
  EXPECT_EQ(Words("\tH  2:5020/52\t^/a b "),
            (std::vector<std::string>{"H", "2:5020/52", "^/a", "b"}));
  EXPECT_EQ(Words(std::string("a\x01\0b", 4)),
            std::vector<std::string>{std::string("a\x01\0b", 4)});
  // 40000 words are more than an int16_t can count.
  std::string many;
  for (int i = 0; i < 40000; ++i) many += "w ";
  EXPECT_EQ(Words(many).size(), 40000u);
}

// The text is parsed as a 32-bit number and the low 16 bits are kept: 70000 - 65536 = 4464.
// Failure gives 0 as well. "-2147483649" shows the range check, as its low bits alone would give
// 0xFFFF. Leading blanks are allowed, but not a tab or a trailing blank.
TEST(Numbers, StrToIntFollowsTheWholeSyntax) {
  struct Case {
    const char* text;
    uint16_t value;
  } cases[] = {
      {"12", 12},
      {" 12", 12},
      {"12 ", 0},
      {"+7", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"007", 7},
      {"", 0},
      {"-", 0},
      {"$", 0},
      {"1x", 0},
      {"65537", 1},
      {"2147483648", 0},
      {"2147483647", 0xFFFF},
      {"-2147483648", 0},
      {"-2147483649", 0},
      {"-1", 0xFFFF},
      {"70000", 4464},
      {"$FFFFFFFF", 0xFFFF},
      {"$100000000", 0},
      {"-$1", 0xFFFF},
      {"\t1", 0},
      {"   ", 0},
      {"+", 0},
      {"+-1", 0},
      {"$-1", 0},
      {"1 2", 0},
      {"300", 300},
      {"$7D00", 32000},
      {"0000000000000052", 52},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Numbers, ParseNumber32KeepsAllBits) {
  int32_t v = 0;
  ASSERT_TRUE(ParseNumber32("-2147483648", &v));
  EXPECT_EQ(v, INT32_MIN);
  // Hex digits may fill the sign bit, so this is a negative number and no overflow.
  ASSERT_TRUE(ParseNumber32("$80000000", &v));
  EXPECT_EQ(v, INT32_MIN);
  EXPECT_FALSE(ParseNumber32("$", &v));
}

TEST(StringListTest, KeepsUniqueItemsInByteOrder) {
  StringList list;
  for (const char* s : {"1:3/4", "1:23/45", "1:23/4", "1:23/45", "\xE0", "Z"}) list.Insert(s);
  ASSERT_EQ(list.Count(), 5u);
  EXPECT_EQ(list.At(0), "1:23/4");
  EXPECT_EQ(list.At(1), "1:23/45");
  EXPECT_EQ(list.At(2), "1:3/4");
  EXPECT_EQ(list.At(3), "Z");
  EXPECT_EQ(list.At(4), "\xE0");  // bytes compare unsigned
  EXPECT_EQ(list.Insert("Z"), StringList::InsertResult::kDuplicate);
  list.RemoveAt(1);
  // An index past the end changes nothing: 5 items less one leaves 4.
  list.RemoveAt(99);
  EXPECT_EQ(list.Count(), 4u);
  EXPECT_EQ(list.At(1), "1:3/4");
}

TEST(StringListTest, AFullListRefusesNewItemsAndKeepsItsOwn) {
  StringList list;
  for (size_t i = 0; i < StringList::kMaxItems; ++i) {
    ASSERT_EQ(list.Insert(std::to_string(100000 + i)), StringList::InsertResult::kInserted);
  }
  EXPECT_EQ(list.Insert("0"), StringList::InsertResult::kFull);
  // An item already present is reported as a duplicate even when the list is full.
  EXPECT_EQ(list.Insert("100000"), StringList::InsertResult::kDuplicate);
  EXPECT_EQ(list.Count(), StringList::kMaxItems);
  EXPECT_EQ(list.At(0), "100000");
}

}  // namespace
}  // namespace sackkpr
