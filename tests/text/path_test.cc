/*
 * Checks the path functions with tables of inputs and expected results: tidying a name against a
 * current directory, recognising a tidy path, cutting a path into parts, and matching names
 * against masks. Paths are handled as text, and the directories named here need not exist. The
 * last test ties the mask functions together: a key prefix may narrow a search, but it must not
 * lose a name that MatchMask accepts.
 */
#include "text/path.h"

#include <gtest/gtest.h>

namespace sackkpr {
namespace {

// A full name ignores the current directory, and ".." at the root stays there: "..//..//../A" from
// /home/fido goes to /home, to /, stays at /, and ends as /A. A trailing slash survives as a
// single one, but a final "." or ".." leaves none, so "/d/x/." gives "/d/x".
TEST(Path, NormalisesAgainstTheCurrentDirectory) {
  struct Case {
    const char* cwd;
    const char* name;
    const char* full;
  } cases[] = {
      {"/home/fido", "OUT/A.ZIP", "/home/fido/OUT/A.ZIP"},
      {"/home/fido", "OUT\\A.ZIP", "/home/fido/OUT\\A.ZIP"},  // a name with a backslash
      {"/home/fido", "/d/out/./x/../A.ZIP", "/d/out/A.ZIP"},
      {"/home/fido", "..//..//../A", "/A"},
      {"/", "a", "/a"},
      {"/home/fido", "", "/home/fido"},
      {"/home/fido", "x//y/", "/home/fido/x/y/"},
      {"/home/fido", "Mixed/Case", "/home/fido/Mixed/Case"},
      // Full names, tidy or not.
      {"/home/fido", "/", "/"},
      {"/home/fido", "//", "/"},
      {"/home/fido", "/d/out/", "/d/out/"},
      {"/home/fido", "/d/out//", "/d/out/"},
      {"/home/fido", "/d//out", "/d/out"},
      {"/home/fido", "/d/./out", "/d/out"},
      {"/home/fido", "/d/out/..", "/d"},
      {"/home/fido", "/d/.out/..x", "/d/.out/..x"},
      {"/home/fido", "/d/...", "/d/..."},
      {"/home/fido", "/.", "/"},
      {"/home/fido", "/d/../", "/"},
      {"/home/fido", "/d/x/.", "/d/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizePath(c.cwd, c.name), c.full) << c.name;
}

// One trailing slash is still normal, two are not. Dots matter where they make up a whole
// component, "." or "..", so "/.a/..b/a." passes.
TEST(Path, IsNormalOnlyForFullTidyPaths) {
  struct Case {
    const char* path;
    bool normal;
  } cases[] = {
      {"/", true},          {"/a", true},      {"/a/", true},     {"/a/b.c/...", true},
      {"/.a/..b/a.", true}, {"/a\\b", true},   {"", false},       {"a/b", false},
      {"//", false},        {"/a//", false},   {"//a", false},    {"/a//b", false},
      {"/.", false},        {"/..", false},    {"/a/./b", false}, {"/a/../b", false},
      {"/a/.", false},      {"/a/../", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNormal(c.path), c.normal) << c.path;
}

TEST(Path, DirectoryPartAndSeparators) {
  // Only '/' separates inside the program; a '\\' is one only where a user wrote it.
  EXPECT_EQ(DirectoryPart("/OUT/*.ZIP"), "/OUT/");
  // The backslash belongs to the last name, so the cut comes after "out/".
  EXPECT_EQ(DirectoryPart("out/sub\\*.zip"), "out/");
  EXPECT_EQ(DirectoryPart("*.ZIP"), "");
  EXPECT_EQ(UserPath("a\\b/c\\"), "a/b/c/");
  EXPECT_FALSE(EndsInSeparator("x\\"));
  EXPECT_EQ(WithoutTrailingSeparators("/a/b//"), "/a/b");
  // The root keeps one slash, since an empty result would no longer name it.
  EXPECT_EQ(WithoutTrailingSeparators("//"), "/");
  EXPECT_TRUE(EndsInSeparator("x/"));
  EXPECT_FALSE(EndsInSeparator(""));
}

// "*.*" and "README.*" also match a name without a dot, while "?" needs exactly one character, so
// "?.TXT" refuses ".txt".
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
      {"#X.TXT", "#x.txt", true},  {"*.PKT", "a.pk", false},      {"**", "x.y", true},
      {"*", "\xFF\xFE", true},     {"*.*", "\xFF.", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
}

// UTF-8 names fold upper and lower case of the same letter, ASCII and Cyrillic, and never two
// different letters; bytes that are no UTF-8 compare as they are.
TEST(Path, SplitPathKeepsWholeNames) {
  // The extension starts at the last dot of the last component and includes it. A leading dot
  // starts no extension, and a dot in a directory does not count. Drive letters and backslashes
  // stay in the name. In each row dir, name and ext joined give the path back.
  struct Case {
    const char *path, *dir, *name, *ext;
  } cases[] = {
      {"/usr/bin/sackkpr", "/usr/bin/", "sackkpr", ""},
      {"/opt/sackkeeper-dev", "/opt/", "sackkeeper-dev", ""},
      {"a.b.c", "", "a.b", ".c"},
      {"/x/verylongname.config", "/x/", "verylongname", ".config"},
      {"C:SACK.INI", "", "C:SACK", ".INI"},
      {"C:\\FIDO\\SACKKPR.EXE", "", "C:\\FIDO\\SACKKPR", ".EXE"},
      {"/x/.hidden", "/x/", ".hidden", ""},
      {"", "", "", ""},
      {"/dir.d/noext", "/dir.d/", "noext", ""},
  };
  for (const Case& c : cases) {
    const PathParts parts = SplitPath(c.path);
    EXPECT_EQ(parts.dir, c.dir) << c.path;
    EXPECT_EQ(parts.name, c.name) << c.path;
    EXPECT_EQ(parts.ext, c.ext) << c.path;
  }
}

// Matching goes by character, so "?" takes the two bytes of "ж". Invalid bytes are not folded:
// 0xA0 and 0x80 differ here, although UpperCase866 maps one to the other.
TEST(Path, MatchMaskFoldsUtf8Letters) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  } cases[] = {
      {"Р.TXT", "р.txt", true},  {"р.txt", "Р.TXT", true},
      {"Р.TXT", "Ѐ.TXT", false}, {"ПРИВЕТ.*", "привет.zip", true},
      {"ЁЖ*", "ёж.pkt", true},   {"Ё", "е", false},
      {"ЯЮЭ", "яюэ", true},      {"Ѓ?", "ѓz", true},
      {"?.TXT", "ж.txt", true},  {"Ѣ", "ѣ", true},
      {"Ґ", "ґ", true},          {"Ӂ", "ӂ", true},
      {"Ӏ", "ӏ", true},          {"Ж", "ж\xB6", false},
      {"\xA0*", "\x80z", false}, {"\xD0", "\xF0", false},
      {"Ӑ", "ӑ", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchMask(c.mask, c.name), c.match) << c.mask << " " << c.name;
  }
}

// A listing looks only at the names whose key begins with the mask's prefix: every name that a
// mask matches does.
TEST(Path, EveryNameAMaskMatchesBeginsWithItsPrefix) {
  // The dot is left out of the prefix because "ПРИВЕТ.*" must also find a name with no extension.
  EXPECT_EQ(MaskPrefix("ПРИВЕТ.*"), MaskKey("привет"));
  // Without a wildcard the prefix is the whole key, dot included.
  EXPECT_EQ(MaskPrefix("f0012.pkt"), MaskKey("F0012.PKT"));
  EXPECT_EQ(MaskPrefix("ab*c?d"), MaskKey("AB"));
  // An empty prefix begins every key, so such a mask narrows nothing.
  EXPECT_EQ(MaskPrefix("?x"), U"");
  EXPECT_EQ(MaskPrefix("*.*"), U"");
  const char* masks[] = {"*.ZIP", "?.TXT", "README.*", "READ*.*", "a*b*c", "Р.TXT", "ЁЖ*", "\xA0*",
                         "ж*",    "",      "*",        "#X.TXT",  "x.*",   "x.",    "X.*Z"};
  const char* names[] = {"a.zip", "readme", "README.TXT", "aXXbYYc", "р.txt", "ёж.pkt", "\x80z",
                         "Ж\xB6", "#x.txt", "x",          "X.",      "x.yz",  "",       "Ѐ.TXT"};
  int matches = 0;
  for (const char* mask : masks) {
    for (const char* name : names) {
      // The rule holds one way: "a.zip" begins with the prefix of "a*b*c" but does not match it.
      if (!MatchMask(mask, name)) continue;
      ++matches;
      EXPECT_TRUE(MaskKey(name).starts_with(MaskPrefix(mask))) << mask << " " << name;
    }
  }
  // Without enough matching pairs the loop above would pass having proved little.
  EXPECT_GE(matches, 15);
}

}  // namespace
}  // namespace sackkpr
