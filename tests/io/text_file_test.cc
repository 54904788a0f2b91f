#include "io/text_file.h"

#include <gtest/gtest.h>

#include "platform/posix_platform.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> AllLines(TextReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (!reader.AtEnd()) {
    EXPECT_EQ(reader.ReadLine(&line), kOk);
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ReadLines(Platform& platform, const std::string& path) {
  File file;
  EXPECT_EQ(platform.OpenText(path, &file), kOk);
  TextReader reader(platform);
  reader.Attach(std::move(file));
  return AllLines(reader);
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
    TextReader text(platform);  // the same rules for text in memory
    text.AttachText(c.contents);
    EXPECT_EQ(AllLines(text), c.lines) << c.contents.substr(0, 20);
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
  File file;
  ASSERT_EQ(platform.OpenText(dir / "t", &file), kOk);
  TextReader reader(platform);
  reader.Attach(std::move(file));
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
  testing::TestHost platform;
  platform.read_block = 4;
  platform.reads_before_fault = 1;
  TempDir dir;
  WriteFile(dir / "t", "abcdefgh\r\n");
  File file;
  ASSERT_EQ(platform.OpenText(dir / "t", &file), kOk);
  TextReader reader(platform);
  reader.Attach(std::move(file));
  std::string line;
  EXPECT_EQ(reader.ReadLine(&line), kFailed);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.error(), kFailed);
  EXPECT_EQ(reader.error().reason(), "Input/output error");
}

TEST(TextWriterTest, EndsLinesWithCrLfAndReportsFailures) {
  PosixPlatform platform;
  TempDir dir;
  File file;
  ASSERT_EQ(platform.OpenAppend(dir / "w", &file), kOk);
  TextWriter writer(platform);
  writer.Attach(std::move(file));
  writer.WriteLine("[Main]");
  writer.Write("a=");
  writer.WriteLine("b");
  std::string big(100000, 'z');
  writer.WriteLine(big);
  EXPECT_EQ(writer.Close(), kOk);
  EXPECT_EQ(ReadFile(dir / "w"), "[Main]\r\na=b\r\n" + big + "\r\n");

  // A full disk fails the write, and the close says so.
  testing::TestHost host;
  host.write_budget = 10;
  ASSERT_EQ(host.OpenAppend(dir / "full", &file), kOk);
  TextWriter full(host);
  full.Attach(std::move(file));
  full.WriteLine(big);
  const Result closed = full.Close();
  EXPECT_EQ(closed, kDiskFull);
  EXPECT_EQ(closed.reason(), "No space left on device");
}

}  // namespace
}  // namespace sackkpr
