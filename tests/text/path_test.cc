#include "text/path.h"

#include <gtest/gtest.h>

namespace sackkpr {
namespace {

TEST(Path, NormalisesAgainstTheCurrentDirectory) {
  struct Case {
    const char* cwd;
    const char* name;
    const char* full;
  } cases[] = {
      {"/home/fido", "OUT/A.ZIP", "/home/fido/OUT/A.ZIP"},
      {"/home/fido", "OUT\\A.ZIP", "/home/fido/OUT/A.ZIP"},
      {"/home/fido", "/d/out/./x/../A.ZIP", "/d/out/A.ZIP"},
      {"/home/fido", "..//..//../A", "/A"},
      {"/", "a", "/a"},
      {"/home/fido", "", "/home/fido"},
      {"/home/fido", "x//y/", "/home/fido/x/y/"},
      {"/home/fido", "Mixed/Case", "/home/fido/Mixed/Case"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.cwd, c.name), c.full) << c.name;
}

TEST(Path, DirectoryPartAndSeparators) {
  EXPECT_EQ(DirectoryPart("D:\\OUT\\*.ZIP"), "D:\\OUT\\");
  EXPECT_EQ(DirectoryPart("out/sub\\*.zip"), "out/sub\\");
  EXPECT_EQ(DirectoryPart("*.ZIP"), "");
  EXPECT_EQ(HostPath("a\\b/c"), "a/b/c");
  EXPECT_TRUE(EndsInSeparator("x\\"));
  EXPECT_TRUE(EndsInSeparator("x/"));
  EXPECT_FALSE(EndsInSeparator(""));
}

TEST(Path, MasksMatchWithoutRegardToCase) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"*.ZIP", "a.zip", true},    {"*.zip", "A.ZIP", true},      {"*.ZIP", "a.zipx", false},
      {"?.TXT", "a.txt", true},    {"?.TXT", "ab.txt", false},    {"?.TXT", ".txt", false},
      {"*.*", "README", true},     {"*.*", "a.b.c", true},        {"README.*", "README", true},
      {"READ*.*", "readme", true}, {"*", "anything", true},       {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},  {"*.TXT", "x.txt.bak", false}, {"", "", true},
      {"#X.TXT", "#x.txt", true},  {"\xA0*", "\x80z", true},      {"*.PKT", "a.pk", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

}  // namespace
}  // namespace sackkpr
