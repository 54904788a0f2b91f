#include "io/text_file.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "platform/posix_platform.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> ReadLines(Platform& platform, const std::string& path) {
  Handle h;
  EXPECT_EQ(platform.OpenText(path, &h), kOk);
  TextReader reader(platform);
  reader.Attach(h);
  std::vector<std::string> lines;
  std::string line;
  while (!reader.AtEnd()) {
    EXPECT_EQ(reader.ReadLine(&line), kOk);
    lines.push_back(line);
  }
  return lines;
}

TEST(TextReaderTest, FollowsTheHostLineRules) {
  PosixPlatform platform;
  TempDir dir;
  using Lines = std::vector<std::string>;
  struct Case {
    std::string contents;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\x1a"
       "b\r\nc",
       {"a"}},
      {"\x1a"
       "abc",
       {}},
      {"x\r\n\x1a", {"x"}},
      {std::string("n\0l\r\n", 5), {std::string("n\0l", 3)}},
      {std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
      {std::string(200000, 'y') + "\nz", {std::string(255, 'y'), "z"}},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "t", c.contents);
    EXPECT_EQ(ReadLines(platform, dir / "t"), c.lines) << c.contents.substr(0, 20);
  }
}

TEST(TextReaderTest, CrLfAcrossTheBufferEdge) {
  PosixPlatform platform;
  TempDir dir;
  // The buffer holds 64 KiB: put the CR as its last byte.
  std::string contents(65535, 'a');
  contents += "\r\nb";
  WriteFile(dir / "t", contents);
  const auto lines = ReadLines(platform, dir / "t");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b");
}

TEST(TextReaderTest, SkipBlanksStopsAtCtrlZ) {
  PosixPlatform platform;
  TempDir dir;
  WriteFile(dir / "t", std::string("\r\n \t\0  *.ZIP\r\n\x01\x1a*.TXT", 20));
  Handle h;
  ASSERT_EQ(platform.OpenText(dir / "t", &h), kOk);
  TextReader reader(platform);
  reader.Attach(h);
  reader.SkipBlanks();
  std::string line;
  ASSERT_FALSE(reader.AtEnd());
  (void)reader.ReadLine(&line);
  EXPECT_EQ(line, "*.ZIP");
  reader.SkipBlanks();
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReaderTest, AReadFailureEndsTheFileAndIsKept) {
  // Reads of 4 bytes, and the second one fails.
  testing::FakeHost platform;
  platform.read_block = 4;
  platform.reads_before_fault = 1;
  TempDir dir;
  WriteFile(dir / "t", "abcdefgh\r\n");
  Handle h;
  ASSERT_EQ(platform.OpenText(dir / "t", &h), kOk);
  TextReader reader(platform);
  reader.Attach(h);
  std::string line;
  EXPECT_EQ(reader.ReadLine(&line), kReadFault);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.error(), kReadFault);
}

TEST(TextWriterTest, EndsLinesWithCrLfAndReportsFailures) {
  PosixPlatform platform;
  TempDir dir;
  Handle h;
  ASSERT_EQ(platform.Create(dir / "w", &h), kOk);
  TextWriter writer(platform);
  writer.Attach(h);
  writer.WriteLine("[Main]");
  writer.Write("a=");
  writer.WriteLine("b");
  std::string big(100000, 'z');
  writer.WriteLine(big);
  EXPECT_EQ(writer.Close(), kOk);
  EXPECT_EQ(ReadFile(dir / "w"), "[Main]\r\na=b\r\n" + big + "\r\n");

  // /dev/full fails every write with "no space".
  ASSERT_EQ(platform.OpenText("/dev/full", &h), kOk);
  TextWriter full(platform);
  full.Attach(h);
  full.WriteLine("x");
  EXPECT_NE(full.Close(), kOk);
}

}  // namespace
}  // namespace sackkpr
