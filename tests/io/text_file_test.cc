/*
 * Pins down how text is split into lines and written back. The reader takes CR, LF or CR LF as one
 * line end, stops at Ctrl-Z and cuts a line to 255 bytes, the same for a file as for text in
 * memory. A read failure ends the text and is remembered; the writer's failures are checked when
 * it is closed.
 */
#include "io/text_file.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "fault_host.h"
#include "memory_host.h"
#include "test_host.h"

namespace sackkpr {
namespace {

using testing::MemoryHost;

// Ends even when a read fails, because a failure also makes AtEnd() true.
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
  MemoryHost platform;
  using Lines = std::vector<std::string>;
  // In "a\r\r\nb" the first CR ends "a" and the CR LF after it ends an empty line. A final line
  // end starts no further line, and what exceeds 255 bytes is dropped, not carried into the next
  // line.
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
    platform.PutFile("/t", c.contents);
    EXPECT_EQ(ReadLines(platform, "/t"), c.lines) << c.contents.substr(0, 20);
    TextReader text(platform);  // the same rules for text in memory
    text.AttachText(c.contents);
    EXPECT_EQ(AllLines(text), c.lines) << c.contents.substr(0, 20);
  }
}

TEST(TextReaderTest, CrLfAcrossTheBufferEdge) {
  MemoryHost platform;
  // The buffer holds 64 KiB: put the CR as its last byte.
  std::string contents(65535, 'a');
  // The letters fill bytes 0 to 65534, the CR is byte 65535 and the LF comes with the next read.
  // Taken as a line end of its own, it would add an empty line and make three.
  contents += "\r\nb";
  platform.PutFile("/t", contents);
  const auto lines = ReadLines(platform, "/t");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "b");
}

TEST(TextReaderTest, SkipBlanksStopsAtCtrlZ) {
  MemoryHost platform;
  // The length is passed because the text holds a NUL, where a plain C string would end.
  platform.PutFile("/t", std::string("\r\n \t\0  *.ZIP\r\n\x01\x1a*.TXT", 20));
  File file;
  ASSERT_EQ(platform.OpenText("/t", &file), kOk);
  TextReader reader(platform);
  reader.Attach(std::move(file));
  reader.SkipBlanks();
  std::string line;
  ASSERT_FALSE(reader.AtEnd());
  (void)reader.ReadLine(&line);
  EXPECT_EQ(line, "*.ZIP");
  // Skips the line end and the \x01, which counts as blank too, and then meets the Ctrl-Z; the
  // text behind it is out of reach.
  reader.SkipBlanks();
  EXPECT_TRUE(reader.AtEnd());
}

TEST(TextReaderTest, AReadFailureEndsTheFileAndIsKept) {
  // Reads of 4 bytes, and the second one fails.
  MemoryHost memory;
  memory.PutFile("/t", "abcdefgh\r\n");
  testing::FaultHost platform(memory);
  memory.read_block = 4;
  memory.reads_before_fault = 1;
  File file;
  ASSERT_EQ(platform.OpenText("/t", &file), kOk);
  TextReader reader(platform);
  reader.Attach(std::move(file));
  std::string line;
  // The first four bytes did arrive, but a line broken off by a failure is not reported as a good
  // one.
  EXPECT_EQ(reader.ReadLine(&line), kFailed);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(reader.error(), kFailed);
  EXPECT_EQ(reader.error().reason(), "Input/output error");
}

TEST(TextWriterTest, EndsLinesWithCrLfAndReportsFailures) {
  MemoryHost platform;
  File file;
  ASSERT_EQ(platform.OpenAppend("/w", &file), kOk);
  TextWriter writer(platform);
  writer.Attach(std::move(file));
  writer.WriteLine("[Main]");
  writer.Write("a=");
  writer.WriteLine("b");
  std::string big(100000, 'z');
  writer.WriteLine(big);
  EXPECT_EQ(writer.Close(), kOk);
  ASSERT_NE(platform.Data("/w"), nullptr);
  EXPECT_EQ(*platform.Data("/w"), "[Main]\r\na=b\r\n" + big + "\r\n");

  // A full disk fails the write, and the close says so.
  testing::FaultHost host(platform);
  // Fails writes to this one name; the errno given here is where the text of reason() comes from.
  host.faults = {{"write", "/full", Result(kDiskFull, ENOSPC)}};
  ASSERT_EQ(host.OpenAppend("/full", &file), kOk);
  TextWriter full(host);
  full.Attach(std::move(file));
  full.WriteLine(big);
  // WriteLine's outcome is not looked at above, so this result is where the caller learns that the
  // data did not reach the file.
  const Result closed = full.Close();
  EXPECT_EQ(closed, kDiskFull);
  EXPECT_EQ(closed.reason(), "No space left on device");
}

}  // namespace
}  // namespace sackkpr
