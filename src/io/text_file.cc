/*
 * Reads and writes text, each way through one buffer. AtEnd, ReadLine and SkipBlanks draw on Fill,
 * which keeps the unread bytes between pos_ and end_ and fetches a block only when they are used
 * up; a failed read stays in error_ and stops further reads until the next Attach. The writer
 * gathers text and sends it out at 64 KB, on Flush or on Close, and takes no more after a failure.
 */
#include "io/text_file.h"

#include <algorithm>
#include <utility>

namespace sackkpr {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

// The bytes that end a line's text: CR, LF and Ctrl-Z.
struct StopTable {
  bool stop[256];
  constexpr StopTable() : stop() {
    stop[int{'\r'}] = stop[int{'\n'}] = stop[static_cast<int>(kCtrlZ)] = true;
  }
};
constexpr StopTable kStops;

}  // namespace

TextReader::TextReader(Platform& platform) : platform_(platform) {}

void TextReader::AttachText(std::string_view text) {
  // With no file open, Fill stops at the end of the text instead of reading a block over it.
  Attach(File());
  buffer_.assign(text.begin(), text.end());
  end_ = buffer_.size();
}

void TextReader::Attach(File file) {
  file_ = std::move(file);  // a file left attached matters to nobody now
  pos_ = end_ = 0;
  error_ = kOk;
  lines_ended_ = 0;
  after_cr_ = false;
}

bool TextReader::Fill() {
  if (pos_ < end_) return true;
  if (!file_.is_open() || error_ != kOk) return false;
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  size_t got = 0;
  const Result code = platform_.Read(file_.handle(), buffer_.data(), buffer_.size(), &got);
  if (code != kOk) error_ = code;
  pos_ = 0;
  end_ = code == kOk ? got : 0;
  return end_ > 0;
}

bool TextReader::AtEnd() { return !Fill() || buffer_[pos_] == kCtrlZ; }

Result TextReader::ReadLine(std::string* line, size_t keep) {
  line->clear();
  after_cr_ = false;
  while (Fill()) {
    const char* start = buffer_.data() + pos_;
    const size_t avail = end_ - pos_;
    size_t n = 0;
    while (n < avail && !kStops.stop[static_cast<unsigned char>(start[n])]) ++n;
    // What exceeds `keep` is passed but not stored: of a 300-byte line with `keep` at 255, 255
    // bytes are appended and pos_ still moves by 300.
    if (line->size() < keep) line->append(start, std::min(n, keep - line->size()));
    pos_ += n;
    if (n == avail) continue;            // the line goes on in the next block
    if (buffer_[pos_] == kCtrlZ) break;  // the end of the file, left for AtEnd()
    const bool cr = buffer_[pos_++] == '\r';
    // Fill may load the next block here, so a CR that ends one block and the LF that begins the
    // next still make one line end.
    if (cr && Fill() && buffer_[pos_] == '\n') ++pos_;
    // A line whose end could not be read whole is no line ended.
    if (error_ == kOk) ++lines_ended_;
    break;
  }
  return error_;
}

void TextReader::SkipBlanks() {
  while (Fill()) {
    const auto b = static_cast<unsigned char>(buffer_[pos_]);
    if (b > 32 || b == kCtrlZ) return;
    // CR LF LF counts 2: the CR counts, the LF right behind it does not, and the second LF does,
    // as after_cr_ is false again.
    if (b == '\r' || (b == '\n' && !after_cr_)) ++lines_ended_;
    after_cr_ = b == '\r';
    ++pos_;
  }
}

Result TextReader::Close() {
  pos_ = end_ = 0;
  return file_.Close();
}

TextWriter::TextWriter(Platform& platform) : platform_(platform) {}

TextWriter::~TextWriter() { (void)Close(); }

void TextWriter::Attach(File file) {
  (void)Close();
  file_ = std::move(file);
  error_ = kOk;
}

void TextWriter::Write(std::string_view text) {
  if (error_ != kOk) return;
  buffer_.append(text);
  if (buffer_.size() >= kBufferSize) (void)Flush();  // a failure stays in error_
}

void TextWriter::WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

Result TextWriter::Flush() {
  if (error_ == kOk && !buffer_.empty()) {
    error_ = platform_.Write(file_.handle(), buffer_.data(), buffer_.size());
  }
  // Emptied after a failure too, so that the same bytes are not sent a second time.
  buffer_.clear();
  return error_;
}

Result TextWriter::Close() {
  if (!file_.is_open()) return error_;
  (void)Flush();
  const Result code = file_.Close();
  if (error_ == kOk) error_ = code;
  return error_;
}

}  // namespace sackkpr
