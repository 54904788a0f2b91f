/*
 * Gives the fuzz targets their shared ground: one temporary directory per process, plain file
 * helpers, text splitters and a host that keeps names inside a jail. The directory is made on
 * first use and removed at exit, or by Fail just before it aborts. Helpers that cannot go on end
 * in Fail, while the listing and reading ones give an empty result for what is not there. A
 * WorkingDirectory enters a directory through the host and returns to the starting one when it is
 * destroyed.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sackkpr::fuzz {

namespace fs = std::filesystem;

namespace {

std::string MakeProcessDir() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sackkpr-fuzz-XXXXXX";
  // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
  // afterwards.
  Require(mkdtemp(pattern.data()) != nullptr, "a temporary directory can be made", pattern);
  // The jail compares names as text: its own name must be the one without links.
  char* real = realpath(pattern.c_str(), nullptr);
  Require(real != nullptr, "the temporary directory has a real name", pattern);
  std::string dir = real;
  free(real);
  return dir;
}

// The directory, once made; it is never freed, so that it outlives every exit handler.
const std::string* process_dir = nullptr;

// Does nothing while process_dir is null, as when Fail is called before the directory has been
// made.
void RemoveProcessDir() {
  std::error_code ignored;
  if (process_dir != nullptr) fs::remove_all(*process_dir, ignored);
}

}  // namespace

void Fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\n*** property broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
  }
  RemoveProcessDir();  // an abort runs no exit handler; the input tells all there is
  std::abort();
}

const std::string& ProcessDir() {
  if (process_dir == nullptr) {
    process_dir = new std::string(MakeProcessDir());
    std::atexit(RemoveProcessDir);
  }
  return *process_dir;
}

void Wipe(const std::string& dir) {
  std::error_code ignored;
  // ListNames has read the whole directory before the first removal, so no iterator runs over
  // entries that are vanishing. The directory itself stays.
  for (const std::string& name : ListNames(dir)) fs::remove_all(dir + "/" + name, ignored);
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  Require(static_cast<bool>(out), "the harness can write its file", path);
}

// A file that cannot be opened reads as empty, which lets a caller append to a file that may not
// exist yet.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void MakeDirs(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

// Sorted, because the order of directory iteration is unspecified. An error ends the listing with
// the names found so far.
std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// lstat does not follow links, so a link to a directory is not one here.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void QuietStandardInput() {
  const int fd = open("/dev/null", O_RDONLY);
  Require(fd >= 0 && dup2(fd, STDIN_FILENO) == STDIN_FILENO, "standard input is /dev/null");
  // When descriptor 0 was closed at the start, open itself returns 0, and closing it would undo
  // the work.
  if (fd != STDIN_FILENO) close(fd);
}

std::vector<std::string> TextLines(std::string_view bytes, size_t keep) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    // What exceeds keep is dropped, not carried into a next line, since start moves on from end.
    lines.emplace_back(bytes.substr(start, std::min(end - start, keep)));
    if (end == bytes.size()) break;
    start = end + 1;
    // CR LF counts as one line end: "a\r\n\r\nb" gives "a", "" and "b". A line end at the very end
    // adds no empty line.
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Empty pieces are kept, so n separators give n + 1 pieces and an empty text gives one empty
// piece.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    pieces.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::string FuzzHost::Jailed(const std::string& name) {
  if (jail_.empty()) return name;
  // The system sees the name up to its first NUL; a backslash is a character of a name.
  std::string path = name.substr(0, name.find('\0'));
  if (path.empty()) return name;  // standard input, or a name that nothing has
  if (path[0] != '/') {
    std::string cwd;
    if (CurrentDir(&cwd) != kOk) cwd = "/";
    path = cwd + "/" + path;
  }
  // The jail holds no links (nothing here makes one that leads out), so the text decides.
  const std::string normal = fs::path(path).lexically_normal().string();
  // The added slash keeps a sibling out: with the jail "/j", "/j2/a" is not inside.
  if (normal == jail_ || normal.starts_with(jail_ + "/")) return name;
  // With the jail "/j" and the current directory "/j/work", "../../etc/a" becomes "/etc/a" and
  // then "/j/etc/a".
  return jail_ + normal;
}

void ShowConsole(const FuzzHost& host) {
  static const bool wanted = getenv("SACKKPR_FUZZ_CONSOLE") != nullptr;
  if (wanted) std::fprintf(stderr, "%s", host.out.c_str());
}

namespace {

const std::string& StartDirectory() {
  static const std::string dir = fs::current_path().string();
  return dir;
}

}  // namespace

// The starting directory is recorded on the first call, so this must come before ChangeDir.
WorkingDirectory::WorkingDirectory(FuzzHost& host, const std::string& dir) {
  (void)StartDirectory();
  Require(host.ChangeDir(dir) == kOk, "the harness can enter its directory", dir);
}

WorkingDirectory::~WorkingDirectory() {
  if (chdir(StartDirectory().c_str()) != 0) Fail("the harness can go back to where it started");
}

}  // namespace sackkpr::fuzz
