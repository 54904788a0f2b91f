/*
 * Runs the built program in a child process and gathers what it leaves behind. A Run puts the
 * input in a file, forks, and points the child's output and errors at files under `output_`; Wait
 * or Kill then reaps the child and reads those files into a RunResult. `done_` records that the
 * child is reaped, after which its process id must not be waited for or signalled, as the system
 * may give it to another process. The other helpers set up and compare directories, and cut the
 * program's output and log lines into parts for tests to check.
 */
#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace sackkpr::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/sackkpr-test-XXXXXX";
  // mkdtemp writes the name it chose over the X's, so `path_` can be taken from `pattern` only
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // This comes before the iterator moves on, so a directory without rights can be opened when
    // the walk goes down into it.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty, without an error; Exists tells the two apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link to nothing exists too. IsDirectory uses stat and
  // accepts a link to a directory.
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

void SetReadOnly(const std::string& path, bool read_only) {
  chmod(path.c_str(), read_only ? 0444 : 0644);
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order; sorting lets tests compare with a plain list.
  std::sort(names.begin(), names.end());
  return names;
}

Run::Run(const std::string& cwd, const std::vector<std::string>& args, const Launch& launch) {
  WriteFile(output_ / "in", launch.input);
  const int in = open((output_ / "in").c_str(), O_RDONLY | O_CLOEXEC);
  // Files, unlike pipes, cannot fill up and block the child while the parent waits for it to end.
  const int out = open((output_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = open((output_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<std::string> copies(args);
  // SACKKPR_TEST_JOBS=N runs every test with --jobs=N; a run without arguments, or one that asks
  // for its jobs itself, stays without. A run through another program (strace) gets it right
  // after the program's name (the build's, or a copy's of it).
  const bool asked = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.rfind("--jobs=", 0) == 0;
  });
  if (const char* jobs = getenv("SACKKPR_TEST_JOBS"); jobs != nullptr && !args.empty() && !asked) {
    // With a program named sackkpr and N=4, the arguments "-f /b/sackkpr -M" become "-f /b/sackkpr
    // --jobs=4 -M". A plain "-M" names no program, so the new word goes first.
    const auto program = std::find_if(copies.begin(), copies.end(), [](const std::string& arg) {
      return !arg.starts_with('-') && std::filesystem::path(arg).filename() ==
                                          std::filesystem::path(SACKKPR_BINARY).filename();
    });
    copies.insert(program == copies.end() ? copies.begin() : program + 1,
                  std::string("--jobs=") + jobs);
  }
  copies.insert(copies.begin(), launch.binary);
  std::vector<char*> argv;
  // These pointers lead into the strings of `copies`, which must not change or move from here
  // until execv.
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  constexpr uid_t kNobody = 65534;
  pid_ = fork();
  if (pid_ == 0) {
    if (launch.umask) umask(static_cast<mode_t>(*launch.umask));
    // The order matters: groups and group id go first, because once the user id is given up the
    // process may no longer change them.
    if (launch.as_nobody &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
         setresuid(kNobody, kNobody, kNobody) != 0 || access(argv[0], X_OK) != 0)) {
      _exit(kCannotDropPrivileges);  // also where nobody cannot reach the built program
    }
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // The files were opened before the change of user, so nobody needs no rights to them. The
    // copies made by dup2 stay open across execv, while the O_CLOEXEC originals close.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  started_ = std::chrono::steady_clock::now();
  close(in);
  close(out);
  close(err);
}

Run::~Run() {
  // A failed fork leaves -1 here, and kill with -1 would signal every process the user may signal.
  if (!done_ && pid_ > 0) {
    kill(pid_, SIGKILL);  // this child only, by its id
    waitpid(pid_, &status_, 0);
  }
}

std::string Run::Out() const { return ReadFile(output_ / "out"); }

bool Run::Running() {
  if (done_) return false;
  // Zero means still running. Any other answer ends the waiting, and `status_` keeps how the child
  // ended.
  if (waitpid(pid_, &status_, WNOHANG) == 0) return true;
  done_ = true;
  return false;
}

RunResult Run::Wait(std::optional<std::chrono::milliseconds> limit) {
  // Without a limit this blocks until the end, so Running is false below and the empty `limit` is
  // not read.
  if (!limit) {
    if (!done_) waitpid(pid_, &status_, 0);
    done_ = true;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds::zero());
  while (Running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Marks the test as failed but goes on, so that the caller still gets what the run printed.
      ADD_FAILURE() << "the run did not end within " << limit->count() << " ms";
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      done_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  RunResult result;
  result.pid = pid_;
  if (WIFEXITED(status_)) result.status = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  result.out = Out();
  result.err = ReadFile(output_ / "err");
  return result;
}

RunResult Run::Kill(int signal) {
  // A run that has already been reaped gets no signal, and its own result is returned. A child
  // that outlives the signal by ten seconds is killed by Wait.
  if (!done_) kill(pid_, signal);
  return Wait(std::chrono::seconds(10));
}

RunResult RunSackkpr(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, const std::string& binary) {
  Launch launch;
  launch.input = input;
  launch.binary = binary;
  return Run(dir, args, launch).Wait(std::nullopt);
}

RunResult RunBounded(const std::string& dir, const std::vector<std::string>& args,
                     const Launch& launch) {
  return Run(dir, args, launch).Wait();
}

// What a directory holds, by relative path: kind, mode, owner and contents or link target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    // Times are left out, so a file rewritten with the same contents, mode and owner compares
    // equal.
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid) + " ";
    if (S_ISLNK(st.st_mode)) {
      what += "-> " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      what += ReadFile(path);
    }
    // The key keeps its slash: "/t/a/b" under "/t/a" becomes "/b", if `dir` has no slash at its
    // end.
    entries[path.substr(dir.size())] = what;
  }
  return entries;
}

std::string Today() {
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char date[16];
  strftime(date, sizeof date, "%Y-%m-%d", &local);
  // The day comes twice, first without a leading zero: the fifth of March gives "5 " and then a
  // date ending in "-03-05".
  return std::to_string(local.tm_mday) + " " + date;
}

std::vector<std::string> ActionLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("\xE2\x96\xA0 Init memory size : ", 0) == 0) {
      inside = true;
    } else if (line.rfind("\xE2\x96\xA0 Done memory size : ", 0) == 0) {
      // Neither frame line is returned. If this one is missing, the lines run to the end of the
      // output.
      break;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

// Splits "+ 15 Dec 10:20:30 [123] done" into the mark '+', the pid 123 and the text "done". A line
// of another form returns false and leaves `parts` untouched.
bool SplitLogLine(const std::string& line, LogLine* parts) {
  // Each letter of the form stands for itself, but 'd' for a digit, 'A' for a capital and 'a'
  // for a small letter; the process number follows it.
  constexpr std::string_view kStamp = "m dd Aaa dd:dd:dd [";
  if (line.size() < kStamp.size() || (line[0] != '+' && line[0] != '-' && line[0] != '!')) {
    return false;
  }
  for (size_t i = 1; i < kStamp.size(); ++i) {
    // The character tests of <cctype> are undefined for negative values, which a plain char may
    // hold.
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool fits = kStamp[i] == 'd'   ? std::isdigit(c)
                      : kStamp[i] == 'A' ? std::isupper(c)
                      : kStamp[i] == 'a' ? std::islower(c)
                                         : c == kStamp[i];
    if (!fits) return false;
  }
  const size_t digits = kStamp.size(), close = line.find("] ", digits);
  // Refuses a missing "] ", an empty number, an empty text, and anything but digits between the
  // brackets.
  if (close == std::string::npos || close == digits || close + 2 == line.size() ||
      line.find_first_not_of("0123456789", digits) != close) {
    return false;
  }
  parts->mark = line[0];
  parts->pid = std::stol(line.substr(digits, close - digits));
  parts->text = line.substr(close + 2);
  // The first line of a run names its arguments: the jobs a test run adds are no part of them.
  if (const char* jobs = getenv("SACKKPR_TEST_JOBS"); jobs != nullptr) {
    const std::string added = std::string(" started: --jobs=") + jobs + " ";
    if (const size_t at = parts->text.find(added); at != std::string::npos) {
      // " started: " has 10 characters, which stay: with 4 jobs, " started: --jobs=4 -M" becomes "
      // started: -M".
      parts->text.erase(at + 10, added.size() - 10);  // after " started: "
    }
  }
  return true;
}

}  // namespace sackkpr::testing
