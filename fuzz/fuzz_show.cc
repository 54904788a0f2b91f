// What -S shows, over a box root and an outbound that the input builds, one entry a line:
//   b NAME   a directory in the box root (the box that 'i' lines fill)
//   f NAME   a file in the box root          i NAME   a file in the last box
//   k NAME   a link in the box root          r TEXT   a registration, as a File Box value
//   z NAME   a directory beside the outbound (outb.003), where 'p' and 'o' lines go next
//   p NAME   a directory in that one (139c0034.pnt), where 'p' and 'o' lines go next
//   o NAME   a file there (139c0034.flo)     l TEXT   a line of that file
//   B S H ADDRESS   the box of the address, in the style S (0 TMail, 1 Long, 2 Brake), hold
//                   when H is 1: -S must show it, with the address
//   F H ADDRESS     the flow file of the address in the outbound: -S must show it
// (no blanks between the letters and what follows). Names are made single path components.
// ShowBoxes must change nothing and give every entry of the box root a line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "boxes/box_names.h"
#include "boxes/desk_settings.h"
#include "boxes/outbound.h"
#include "boxes/registry.h"
#include "boxes/show_boxes.h"
#include "fuzz_support.h"
#include "io/console.h"
#include "io/reporter.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;
namespace fs = std::filesystem;

constexpr int32_t kOutboundZone = 2;
constexpr BoxStyle kStyles[] = {BoxStyle::kTMail, BoxStyle::kLong, BoxStyle::kBrake};

constexpr size_t kNameMax = 255;  // bytes of one entry's name

// A name for one entry of a directory: no '/' or NUL, not "." or "..".
std::string EntryName(std::string_view text) {
  std::string name(text.substr(0, kNameMax));
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  return name == "." || name == ".." ? std::string() : name;
}

// A file for the scene; one that cannot be made (its directory is a file) is left out.
void Put(const std::string& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// A line that -S must show, as long as the box or flow file it is about is one in the end.
struct Expected {
  std::string path;
  bool directory;
  std::string text;
};

class Builder {
 public:
  explicit Builder(const std::string& root)
      : root_(root), boxes_(root + "/boxes/"), outbound_(root + "/outb"), dir_(outbound_) {
    MakeDirs(boxes_);
    MakeDirs(outbound_);
    MakeDirs(root + "/work");
    Put(root + "/work/A.TXT", "text A");
  }

  void Take(const std::string& line, Registry& registry);
  const std::vector<Expected>& expected() const { return expected_; }
  const std::string& boxes() const { return boxes_; }
  const std::string& outbound() const { return outbound_; }

 private:
  void Entry(char kind, const std::string& name);
  void ExpectBox(std::string_view text);
  void ExpectFlowFile(std::string_view text);

  std::string root_, boxes_, outbound_;
  std::string box_;   // the last box made, for 'i' lines
  std::string dir_;   // where 'p' and 'o' lines go
  std::string flow_;  // the last file made there, for 'l' lines
  std::vector<Expected> expected_;
};

void Builder::Take(const std::string& line, Registry& registry) {
  if (line.empty()) return;
  const std::string rest = line.substr(1);
  switch (line[0]) {
    case 'r':
      (void)registry.Add(rest, testing::kTestToday);
      return;
    case 'l':
      if (!flow_.empty()) Put(flow_, ReadFile(flow_) + rest + "\r\n");
      return;
    case 'B':
      ExpectBox(rest);
      return;
    case 'F':
      ExpectFlowFile(rest);
      return;
    default:
      if (const std::string name = EntryName(rest); !name.empty()) Entry(line[0], name);
  }
}

void Builder::Entry(char kind, const std::string& name) {
  std::error_code ignored;
  switch (kind) {
    case 'b':
      box_ = boxes_ + name;
      fs::create_directory(box_, ignored);
      return;
    case 'f':
      if (!fs::exists(boxes_ + name, ignored)) Put(boxes_ + name, name);
      return;
    case 'i':
      if (!fs::exists(box_ + "/" + name, ignored)) Put(box_ + "/" + name, name);
      return;
    case 'k':
      (void)symlink("../work", (boxes_ + name).c_str());
      return;
    case 'z':
    case 'p':
      dir_ = (kind == 'z' ? root_ : dir_) + "/" + name;
      fs::create_directory(dir_, ignored);
      return;
    case 'o':
      flow_ = dir_ + "/" + name;
      if (!fs::exists(flow_, ignored)) Put(flow_, "");
      if (!IsFile(flow_)) flow_.clear();
      return;
  }
}

void Builder::ExpectBox(std::string_view text) {
  if (text.size() < 2 || text[0] < '0' || text[0] > '2') return;
  const BoxStyle style = kStyles[text[0] - '0'];
  const bool hold = text[1] == '1';
  const std::optional<NodeAddress> given = ParseAddress(text.substr(2));
  if (!given || !FitsBoxStyle(style, *given)) return;
  const NodeAddress address = *given;
  const std::string name = StyledBoxName(style, "fidonet", address, hold);
  std::error_code ignored;
  fs::create_directory(boxes_ + name, ignored);
  expected_.push_back({boxes_ + name, true,
                       AddressText(address) + (hold ? " hold" : " plain") + " box '" + name + "'"});
}

// Any address that -T can write a flow file for: one that fits the widest style of box names.
void Builder::ExpectFlowFile(std::string_view text) {
  if (text.empty()) return;
  const bool hold = text[0] == '1';
  const std::optional<NodeAddress> given = ParseAddress(text.substr(1));
  if (!given || !FitsBoxStyle(BoxStyle::kLong, *given)) return;
  const NodeAddress address = *given;
  const FlowFile flow = FlowFileFor(outbound_, kOutboundZone, address, hold);
  std::error_code ignored;
  for (const std::string& dir : flow.dirs) fs::create_directory(dir, ignored);
  Put(flow.flow, ReadFile(flow.flow) + "/work/A.TXT\r\n");
  expected_.push_back(
      {flow.flow, false,
       AddressText(address) + (hold ? " hold" : " plain") + " flow file '" + flow.flow + "'"});
}

// Every entry below the directory, links not followed, with its kind, size and time.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) continue;
    entries.push_back(it->path().string() + " " + std::to_string(st.st_mode) + " " +
                      std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string& root = ProcessDir();
  Wipe(root);
  Registry registry;
  Builder builder(root);
  for (const std::string& line : Split(input, '\n')) builder.Take(line, registry);

  FuzzHost host(root);
  WorkingDirectory cwd(host, root + "/work");
  Console console(host);
  Reporter reporter(console);
  DeskSettings settings;
  settings.box_root = builder.boxes();
  settings.outbound = builder.outbound();
  settings.outbound_zone = kOutboundZone;

  const std::vector<std::string> before = Tree(root);
  ShowBoxes(host, reporter, settings, registry);
  ShowConsole(host);
  Require(Tree(root) == before, "-S changes nothing");
  const size_t lines = static_cast<size_t>(std::count(host.out.begin(), host.out.end(), '\n'));
  Require(lines >= ListNames(builder.boxes()).size(),
          "-S gives every entry of the box root a line");
  for (const Expected& expected : builder.expected()) {
    // Another line may have put a file where a directory was to go, or the other way round.
    if (!(expected.directory ? IsDirectory(expected.path) : IsFile(expected.path))) continue;
    Require(host.out.find(expected.text) != std::string::npos,
            "-S shows every box and flow file with its address", expected.text);
  }
  return 0;
}
