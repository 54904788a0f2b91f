// Buffered text files with the host's line rules: a line ends at CR LF, CR or LF, a Ctrl-Z ends
// the file, and a line keeps its first 255 characters.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace sackkpr {

constexpr char kCtrlZ = 26;
constexpr size_t kTextLineMax = 255;

class TextReader {
 public:
  explicit TextReader(Platform& platform);
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Takes over an open file.
  void Attach(File file);
  // Reads the text itself, as if it were a file.
  void AttachText(std::string_view text);
  bool IsOpen() const { return file_.is_open(); }
  // Whether the file has no further byte or its next byte is a Ctrl-Z. A read failure counts as
  // the end and is left in error().
  bool AtEnd();
  // Reads one line (its first `keep` characters) and moves past its line end.
  Result ReadLine(std::string* line, size_t keep = kTextLineMax);
  // Skips the characters 0 to 32 but Ctrl-Z, line ends included.
  void SkipBlanks();
  // Closes the file; the result of the close.
  Result Close();
  // The first read failure since the file was attached.
  Result error() const { return error_; }
  // The line ends passed so far: the reader stands in the line of this number plus one.
  int lines_ended() const { return lines_ended_; }

 private:
  // Makes sure a byte is buffered; false at the physical end or on a failure.
  bool Fill();

  Platform& platform_;
  File file_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  Result error_ = kOk;
  int lines_ended_ = 0;
  bool after_cr_ = false;  // SkipBlanks passed a CR, so that a LF next ends no line of its own
};

class TextWriter {
 public:
  explicit TextWriter(Platform& platform);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void Attach(File file);
  bool IsOpen() const { return file_.is_open(); }
  void Write(std::string_view text);
  // The text and CR LF.
  void WriteLine(std::string_view text);
  // Writes out the buffer; the first failure so far.
  Result Flush();
  // Flushes and closes; the first failure of the writer's life.
  Result Close();
  Result error() const { return error_; }

 private:
  Platform& platform_;
  File file_;
  std::string buffer_;
  Result error_ = kOk;
};

}  // namespace sackkpr
