#include "test_util.h"

#include <fcntl.h>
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

namespace sackkpr::testing {

TempDir::TempDir() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/sackkpr-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Read-only files and directories left by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat st;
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
  std::sort(names.begin(), names.end());
  return names;
}

RunResult RunSackkpr(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& input, const std::string& binary_path) {
  const std::string in_path = dir + ".stdin", out_path = dir + ".stdout",
                    err_path = dir + ".stderr";
  WriteFile(in_path, input);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::string binary = binary_path;
    argv.push_back(binary.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  unlink(in_path.c_str());
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

// What a directory holds, by relative path: kind, mode, owner and contents or link target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" +
                       std::to_string(st.st_gid) + " ";
    if (S_ISLNK(st.st_mode)) {
      what += "-> " + std::filesystem::read_symlink(path).string();
    } else if (S_ISREG(st.st_mode)) {
      what += ReadFile(path);
    }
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
      break;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  return lines;
}

bool SplitLogLine(const std::string& line, LogLine* parts) {
  // Each letter of the form stands for itself, but 'd' for a digit, 'A' for a capital and 'a'
  // for a small letter; the process number follows it.
  constexpr std::string_view kStamp = "m dd Aaa dd:dd:dd [";
  if (line.size() < kStamp.size() || (line[0] != '+' && line[0] != '-' && line[0] != '!')) {
    return false;
  }
  for (size_t i = 1; i < kStamp.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool fits = kStamp[i] == 'd'   ? std::isdigit(c)
                      : kStamp[i] == 'A' ? std::isupper(c)
                      : kStamp[i] == 'a' ? std::islower(c)
                                         : c == kStamp[i];
    if (!fits) return false;
  }
  const size_t digits = kStamp.size(), close = line.find("] ", digits);
  if (close == std::string::npos || close == digits || close + 2 == line.size() ||
      line.find_first_not_of("0123456789", digits) != close) {
    return false;
  }
  parts->mark = line[0];
  parts->pid = std::stol(line.substr(digits, close - digits));
  parts->text = line.substr(close + 2);
  return true;
}

}  // namespace sackkpr::testing
