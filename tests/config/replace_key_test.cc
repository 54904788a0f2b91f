// ReplaceKey gives, in one rewrite, the file that deleting every line of the key and writing the
// values back one by one gives.
#include <gtest/gtest.h>

#include <random>

#include "config/ini_edits.h"
#include "config/ini_file.h"
#include "fault_host.h"
#include "memory_host.h"
#include "test_host.h"

namespace sackkpr {
namespace {

using testing::AddString;
using testing::DeleteKey;
using testing::MemoryHost;
using testing::WriteString;

std::string Contents(const MemoryHost& host) {
  const std::string* data = host.Data("/fido/t.ini");
  return data ? *data : "(none)";
}

// The file after the write-back as it used to be: DeleteKey, WriteString, then AddString.
std::string ThreeSteps(const std::string& before, const std::string& section,
                       const std::string& key, const std::vector<std::string>& values) {
  MemoryHost platform;
  platform.PutFile("/fido/t.ini", before);
  IniFile ini(platform);
  ini.Init("/fido/t.ini");
  DeleteKey(ini, section, key, "**ALL**");
  for (size_t i = 0; i < values.size(); ++i) {
    if (i == 0) {
      WriteString(ini, section, key, values[i]);
    } else {
      AddString(ini, section, key, values[i]);
    }
  }
  EXPECT_EQ(ini.error(), kOk);
  return Contents(platform);
}

std::string OneStep(const std::string& before, const std::string& section, const std::string& key,
                    const std::vector<std::string>& values) {
  MemoryHost platform;
  platform.PutFile("/fido/t.ini", before);
  IniFile ini(platform);
  ini.Init("/fido/t.ini");
  EXPECT_EQ(ini.ReplaceKey(section, key, values), kOk);
  EXPECT_EQ(platform.Tree("/fido"), std::vector<std::string>{"/fido/t.ini"});
  return Contents(platform);
}

const std::string kS = "SackHold keeper", kK = "File Box";

TEST(ReplaceKey, GivesWhatTheThreeStepsGaveOnTrickyFiles) {
  const std::string long_line = std::string(300, 'L');
  const char* files[] = {
      "",
      "x=1",
      "[Main]\r\nFileBoxes=/b\r\n",
      "[SackHold keeper]\r\n",
      "[SackHold keeper]",
      "[SackHold keeper]\r\nFile Box=b 1 1\r\nFile Box=a 1 1\r\n[Main]\r\nk=v\r\n",
      // repeated sections, the key in both runs and in another section
      ("[SackHold keeper]\r\nFile Box=a 1 1\r\n[Main]\r\nFile Box=main\r\n[SackHold keeper]\r\n"
       "File Box=c 3 3\r\n"),
      // other letter case for the section and the key; a key with a blank is another key
      "[SACKHOLD KEEPER]\r\nfile box=a 1 1\r\nFile Box =z\r\nFILE BOX=b 2 2\r\n",
      // other keys between the entries, blank lines closing the section
      "[SackHold keeper]\r\nFile Box=a 1 1\r\n; note\r\nFile Box=b\r\nOther=1\r\n\r\n\r\n[N]\r\n",
      // empty values, a line that only looks like a header, Ctrl-Z
      "[SackHold keeper]\r\nFile Box=\r\nFile Box=q\r\n[x\r\nFile Box=r\r\n[N]\r\n\x1a[Gone]\r\n",
      // mixed line ends and no end on the last line
      "a=1\nb=2\r[SackHold keeper]\r\nFile Box=a\n[Z]\rz=1",
      // the section only after lines before any header
      "File Box=outside\r\n[]\r\n[SackHold keeper] remark\r\n",
      "[SackHold keeper]\r\n[SackHold keeper]\r\nFile Box=a\r\n",
  };
  const std::vector<std::vector<std::string>> lists = {
      {}, {"a 1 1"}, {"a 1 1", "b 2 2", "c 3 3"}, {std::string(300, 'v')}};
  std::vector<std::string> cases(std::begin(files), std::end(files));
  cases.push_back(long_line + "\r\n[SackHold keeper]\r\nFile Box=" + long_line + "\r\n");
  cases.push_back(std::string("[SackHold keeper]\r\nFile\0Box=a\r\n", 28));
  for (const std::string& before : cases) {
    for (const auto& values : lists) {
      EXPECT_EQ(OneStep(before, kS, kK, values), ThreeSteps(before, kS, kK, values))
          << "file: " << before << " values: " << values.size();
    }
  }
  // Other sections and keys.
  for (const std::string& before : cases) {
    for (const auto& [section, key] :
         {std::pair<std::string, std::string>{"Main", "FileBoxes"}, {"main", "K"}, {"N", "z"}}) {
      EXPECT_EQ(OneStep(before, section, key, {"1", "2"}),
                ThreeSteps(before, section, key, {"1", "2"}))
          << "file: " << before << " section: " << section;
    }
  }
}

// The same, against results written out by hand, which no change of the rewriting can move.
TEST(ReplaceKey, GivesTheseFiles) {
  struct Case {
    std::string before;
    std::vector<std::string> values;
    std::string after;
  } cases[] = {
      {"", {"a 1 1"}, "[SackHold keeper]\r\nFile Box=a 1 1\r\n"},
      {"[SackHold keeper]\r\nFile Box=b\r\n; x\r\nfile box=a\r\n\r\n[N]\r\nFile Box=n\r\n",
       {"a", "b"},
       "[SackHold keeper]\r\n; x\r\n\r\nFile Box=a\r\nFile Box=b\r\n[N]\r\nFile Box=n\r\n"},
      {"[sackhold keeper]\nFile Box=z\n[x\nFile Box=y\n[SackHold keeper]\rFile Box=w\x1a!",
       {"q"},
       "[sackhold keeper]\r\nFile Box=q\r\n[x\r\n[SackHold keeper]\r\n"},
      {"[Main]\r\nk=v", {}, "[Main]\r\nk=v\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(OneStep(c.before, kS, kK, c.values), c.after) << c.before;
}

// Files made of lines drawn at random from a small set of troublesome ones.
TEST(ReplaceKey, GivesWhatTheThreeStepsGaveOnRandomFiles) {
  const char* pieces[] = {"[SackHold keeper]",
                          "[sackhold KEEPER]",
                          "[Main]",
                          "[x",
                          "[]",
                          "File Box=a 1 1",
                          "File Box=b 2 2",
                          "file box=c",
                          "File Box=",
                          "File Box",
                          "k=v",
                          "",
                          "; remark",
                          "\x1a"};
  const char* ends[] = {"\r\n", "\n", "\r"};
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    std::string before;
    const int lines = static_cast<int>(random() % 12);
    for (int i = 0; i < lines; ++i) {
      before += pieces[random() % std::size(pieces)];
      if (i + 1 < lines || random() % 2) before += ends[random() % std::size(ends)];
    }
    std::vector<std::string> values;
    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
      values.push_back(std::string(1, static_cast<char>('a' + random() % 26)) + " 1 1");
    }
    ASSERT_EQ(OneStep(before, kS, kK, values), ThreeSteps(before, kS, kK, values))
        << "file: " << before;
  }
}

TEST(ReplaceKey, WritesNothingWhenTheFileWouldNotChange) {
  MemoryHost platform;
  const std::string text = "[Main]\r\nk=v\r\n[SackHold keeper]\r\nFile Box=a 1 1\r\n";
  platform.PutFile("/fido/t.ini", text);
  FileStamp before, after;
  ASSERT_EQ(platform.StampOf("/fido/t.ini", &before), kOk);
  IniFile ini(platform);
  ini.Init("/fido/t.ini");
  EXPECT_EQ(ini.ReplaceKey(kS, kK, {"a 1 1"}), kOk);
  ASSERT_EQ(platform.StampOf("/fido/t.ini", &after), kOk);
  EXPECT_EQ(after.inode, before.inode);
  EXPECT_EQ(Contents(platform), text);
  // A change does replace it, and the reads see the new contents.
  EXPECT_EQ(ini.ReplaceKey(kS, kK, {"b 2 2"}), kOk);
  ASSERT_EQ(platform.StampOf("/fido/t.ini", &after), kOk);
  EXPECT_NE(after.inode, before.inode);
  EXPECT_EQ(ini.ReadString(kS, kK, ""), "b 2 2");
}

// Without unnamed files the new contents wait under a hidden name of their own, which goes with
// the rename.
TEST(ReplaceKey, RewritesWithoutUnnamedFiles) {
  MemoryHost memory;
  memory.unnamed_files = false;
  memory.PutFile("/fido/t.ini", "[Main]\r\nk=v\r\n");
  testing::FaultHost host(memory);
  IniFile ini(host);
  ini.Init("/fido/t.ini");
  EXPECT_EQ(ini.ReplaceKey(kS, kK, {"a 1 1"}), kOk);
  EXPECT_EQ(Contents(memory), "[Main]\r\nk=v\r\n[SackHold keeper]\r\nFile Box=a 1 1\r\n");
  EXPECT_EQ(memory.Tree("/fido"), std::vector<std::string>{"/fido/t.ini"});
  // A failed write leaves no hidden file either.
  host.faults = {{"write", "/fido/", Result(kDiskFull, ENOSPC)}};
  EXPECT_NE(ini.ReplaceKey(kS, kK, {"b 2 2"}), kOk);
  EXPECT_EQ(host.struck, "write /fido/\n");
  EXPECT_EQ(memory.Tree("/fido"), std::vector<std::string>{"/fido/t.ini"});
}

}  // namespace
}  // namespace sackkpr
