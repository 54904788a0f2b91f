// What the harnesses share: a directory of the process's own, a host that keeps every name the
// input makes up inside it, the line rules of the program's text files as a model, and the
// check that ends a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_host.h"

namespace sackkpr::fuzz {

// Ends the run with the property that failed; libFuzzer keeps the input as a crash.
[[noreturn]] void Fail(std::string_view property, std::string_view detail = {});
inline void Require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) Fail(property, detail);
}

// A directory of this process's own under $TMPDIR, with no link on the way to it; made on first
// use and removed when the process exits.
const std::string& ProcessDir();
// Removes everything in the directory, but not the directory.
void Wipe(const std::string& dir);
void WriteFile(const std::string& path, std::string_view contents);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
// The names in the directory, sorted; none when it cannot be read.
std::vector<std::string> ListNames(const std::string& dir);
bool IsDirectory(const std::string& path);  // not through a link
bool IsFile(const std::string& path);       // not through a link

// Standard input reads nothing: "-L" and "@" alone read it.
void QuietStandardInput();

// The lines of a text file as the program reads them: CR LF, CR or LF end a line, a Ctrl-Z ends
// the file, and a line keeps its first kLineMax bytes.
constexpr size_t kLineMax = 255;
// Lists keep their lines whole: `keep` says how many bytes of a line are kept.
std::vector<std::string> TextLines(std::string_view bytes, size_t keep = kLineMax);
// The lines, each ending in CR LF: the form that every rewrite of a configuration gives.
std::string JoinLines(const std::vector<std::string>& lines);
// The pieces of the text between the separators.
std::vector<std::string> Split(std::string_view text, char separator);

// The test host, less what fuzzing cannot afford or must not have: syncs that wait for the disk,
// pauses, a console on the terminal. With a jail, a name that leads outside it is taken as that
// name inside it ("/etc/x" is "<jail>/etc/x"), so that whatever names an input makes up, nothing
// outside the jail is ever read or changed.
class FuzzHost : public testing::TestHost {
 public:
  explicit FuzzHost(std::string jail = {}) : jail_(std::move(jail)) { skip_sync = true; }

  // The name as the system is given it: itself inside the jail, else its place in the jail.
  std::string Jailed(const std::string& name);

 protected:
  std::string MapName(const std::string& name) override { return Jailed(name); }

 private:
  std::string jail_;
};

// With SACKKPR_FUZZ_CONSOLE set, what the console showed goes to standard error: what a run
// did with an input, when it is run alone.
void ShowConsole(const FuzzHost& host);

// Sets the current directory for one input and goes back afterwards: libFuzzer writes its corpus
// and artifacts by names relative to the directory it was started in.
class WorkingDirectory {
 public:
  WorkingDirectory(FuzzHost& host, const std::string& dir);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
};

}  // namespace sackkpr::fuzz
