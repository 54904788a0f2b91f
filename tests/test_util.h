// Helpers shared by the tests: temporary directories, files, and runs of the real program.
#pragma once

#include <signal.h>

#include <chrono>
#include <map>
#include <optional>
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
  int signal = 0;   // the signal that ended it, if one did
  int pid = -1;
  std::string out;
  std::string err;
};

// The exit status of a run asked to be nobody where it cannot become nobody.
constexpr int kCannotDropPrivileges = 125;

// How a run of the real program is started.
struct Launch {
  std::string input;  // standard input
  // The built program unless another copy of it is named.
  std::string binary = SACKKPR_BINARY;
  std::optional<unsigned> umask;
  bool as_nobody = false;  // with nobody's ids (or it exits with kCannotDropPrivileges)
};

// A run of the real program in `cwd`, started with fork and exec, that goes on while the test
// acts. Its console goes to files of its own, so that several runs can go at once; the test's own
// files are all opened with O_CLOEXEC, so the program holds nothing of the test's.
class Run {
 public:
  Run(const std::string& cwd, const std::vector<std::string>& args, const Launch& launch = {});
  ~Run();  // kills a run that still goes
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  int pid() const { return pid_; }
  std::chrono::steady_clock::time_point started() const { return started_; }
  std::string Out() const;
  bool Running();
  // Waits for the end, but not forever when a limit is given: a run that hangs is killed and
  // reported as a failure.
  RunResult Wait(std::optional<std::chrono::milliseconds> limit = std::chrono::seconds(20));
  // Sends the signal (SIGKILL leaves the program no say) and waits for the end.
  RunResult Kill(int signal = SIGKILL);

 private:
  TempDir output_;
  int pid_ = -1;
  int status_ = 0;
  bool done_ = false;
  std::chrono::steady_clock::time_point started_;
};

// Runs the built program in `dir` with the arguments and the given standard input, to its end.
// `binary` is the built program unless another copy of it is named.
RunResult RunSackkpr(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input = "", const std::string& binary = SACKKPR_BINARY);

// The same, but a run that does not end within 20 s is killed and reported as a failure.
RunResult RunBounded(const std::string& dir, const std::vector<std::string>& args,
                     const Launch& launch = {});

// What a directory holds, by path below it: kind, mode, owner, and contents or link target;
// links are not followed.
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
