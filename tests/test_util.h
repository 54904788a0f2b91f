// Helpers shared by the tests: temporary directories, files, and runs of the real program.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace sackkpr::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& contents);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
bool IsDirectory(const std::string& path);
void MakeDirectory(const std::string& path);
void SetReadOnly(const std::string& path, bool read_only);
// Names in the directory, sorted, without "." and "..".
std::vector<std::string> ListDirectory(const std::string& path);

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs the built program in `dir` with the arguments and the given standard input.
// `binary` is the built program unless another copy of it is named.
RunResult RunSackkpr(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input = "", const std::string& binary = SACKKPR_BINARY);

// What a directory holds, by path below it: kind, mode, owner, and contents or link target.
std::map<std::string, std::string> Snapshot(const std::string& dir);

// Today's day of the month and date, as the program registers boxes: "24 2026-12-24".
std::string Today();

// The console lines of a run between the first memory line and the last one.
std::vector<std::string> ActionLines(const std::string& out);

// A line of the log, "+ 23 Dec 14:48:32 [4711] text", in its parts.
struct LogLine {
  char mark = 0;  // '+', '-' or '!'
  long pid = 0;
  std::string text;  // after "] "
};
// False where the line is not in that form (its text may not be empty).
bool SplitLogLine(const std::string& line, LogLine* parts);

}  // namespace sackkpr::testing
