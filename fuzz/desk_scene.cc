/*
 * Builds a small file tree from one byte and judges what a run leaves in it. A Scene wipes the
 * process's directory and fills it with sources, boxes and a configuration; a Desk opens that
 * configuration and loads its registrations. A snapshot taken before files are sent is what
 * CheckNothingLost later compares the tree with, while CheckScene walks the boxes and the lists of
 * files. Each broken expectation goes through Require.
 */
#include "desk_scene.h"

#include <filesystem>
#include <vector>

namespace sackkpr::fuzz {

namespace {

namespace fs = std::filesystem;

constexpr char kSentinel[] = "the sentinel";

// The two low bits are the index, so it cannot leave the table. The other bits of `pick` are read
// elsewhere: 0x0E gives Brake here (0x0E & 3 = 2), an outbound (bit 4 set), 9 January 2027 ((0x0E
// >> 3) & 3 = 1) and, with 0x20 clear, a CopyBuffer of 32000.
const char* StyleName(uint8_t pick) {
  static const char* const kNames[] = {"TMail", "Long", "Brake", "Bink"};  // Bink: unknown
  return kNames[pick & 3];
}

std::string ConfigText(const Scene& scene, uint8_t pick) {
  std::string text = "[Main]\r\nFileBoxes=" + scene.boxes + "\r\n";
  text += (pick & 0x20) != 0 ? "CopyBuffer=0\r\n" : "CopyBuffer=32000\r\n";
  text += "Address=2:5020/52\r\nAddress=2:5020/52.1\r\nAddress=1:100/5\r\n";
  text += std::string("BoxNames=") + StyleName(pick) + "\r\n";
  if (scene.has_outbound) text += "Outbound=" + scene.outbound + "\r\nOutboundZone=2\r\n";
  text +=
      "\r\n[SackHold keeper]\r\n"
      "File Box=024SS01K.00 7 1\r\n"
      "File Box=2.5020.77.0 3 10\r\n"
      "File Box=fidonet.2.5020.52.0.hold 1 1\r\n"
      "File Box=../sentinel 1 1\r\n"
      "File Box=junk 1 1\r\n";
  return text;
}

// Directories are made before the files that go into them. `boxes` already ends in '/', so box
// names are appended to it directly.
void MakeTree(const Scene& scene, uint8_t pick) {
  const std::string spool = scene.root + "/var/spool/out";
  for (const std::string& dir :
       {scene.root + "/etc", scene.boxes + "024SS01K.00", scene.boxes + "2.5020.77.0",
        scene.boxes + "fidonet.2.5020.52.0.hold", scene.work, spool, scene.root + "/sentinel"}) {
    MakeDirs(dir);
  }
  if (scene.has_outbound) MakeDirs(scene.outbound);
  WriteFile(scene.config, ConfigText(scene, pick));
  WriteFile(scene.boxes + "024SS01K.00/OLD.PKT", "waiting");
  WriteFile(spool + "/A.PKT", "packet A");
  WriteFile(spool + "/B.PKT", "packet B, longer");
  WriteFile(spool + "/NODELIST.001", "nodelist");
  WriteFile(spool + "/more.lst", "*.PKT\r\n");
  WriteFile(scene.work + "/A.TXT", "text A");
  WriteFile(scene.work + "/B.ZIP", "zip B");
  WriteFile(scene.work + "/.hidden", "never sent");
  WriteFile(scene.work + "/jobs.lst",
            "# jobs.lst: [H] address file-argument...\r\n"
            "2:5020/52 ^/var/spool/out/*.PKT @/var/spool/out/more.lst\r\n"
            "H 2:5020/77 #/var/spool/out/NODELIST.*\r\n"
            "5020/100\r\n");
  WriteFile(scene.work + "/masks.lst",
            "*.TXT the texts\r\n#B.ZIP\r\n\r\n^../var/spool/out/A.*\r\n");
  WriteFile(scene.root + "/sentinel/keep", kSentinel);
}

// A plain file lying in the box root fails here just as a directory with an undecodable name does.
void CheckBoxRoot(const Scene& scene) {
  for (const std::string& name : ListNames(scene.boxes)) {
    Require(IsDirectory(scene.boxes + name) && DecodeBoxName(name).has_value(),
            "every entry of the box root is a box", name);
    for (const std::string& file : ListNames(scene.boxes + name)) {
      Require(!file.empty() && file[0] != '.', "no box holds a hidden file", name + "/" + file);
    }
  }
}

// The size test comes first to keep name[8] and substr(10) in range. "139c0034.flo" passes: 12
// characters, the dot at 8, "lo" from 10, and whatever letter stands at 9.
bool IsListOfFiles(const fs::path& path) {
  const std::string name = path.filename().string();
  return name == "TOBESENT.$$$" || (name.size() == 12 && name[8] == '.' && name.substr(10) == "lo");
}

// An empty line, or a lone '#' or '^', fails the first check. The cast keeps bytes from 0x80 up
// from counting as negative, and so as control characters, where char is signed.
void CheckListedLine(FuzzHost& host, const std::string& line, bool listed_exist) {
  const size_t start = !line.empty() && (line[0] == '#' || line[0] == '^') ? 1 : 0;
  Require(line.size() > start && line[start] == '/', "a listed file has its full path", line);
  for (const char c : line) {
    Require(static_cast<unsigned char>(c) >= 32, "a listed path has no control character", line);
  }
  if (listed_exist) Require(host.Exists(line.substr(start)), "a listed file exists", line);
}

// A scene without an outbound has no such directory; the error code then leaves the iterator at
// its end instead of throwing. An empty list passes.
void CheckLists(Desk& desk, bool listed_exist) {
  std::error_code ec;
  for (const std::string& top : {desk.scene.boxes, desk.scene.outbound}) {
    for (auto it = fs::recursive_directory_iterator(top, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file() || !IsListOfFiles(it->path())) continue;
      const std::string text = ReadFile(it->path().string());
      Require(text.empty() || text.ends_with("\r\n"), "a list of files ends with a whole line",
              it->path().string());
      for (const std::string& line : TextLines(text)) {
        CheckListedLine(desk.host, line, listed_exist);
      }
    }
  }
}

// Both name and bytes must match, so a copy under another name does not count.
bool InSomeBox(const Scene& scene, const std::string& name, const std::string& bytes) {
  for (const std::string& box : ListNames(scene.boxes)) {
    const std::string copy = scene.boxes + box + "/" + name;
    if (IsFile(copy) && ReadFile(copy) == bytes) return true;
  }
  return false;
}

}  // namespace

// Members are initialized in the order of their declaration, so `root` has to stay first: the
// other paths are built from it.
Scene::Scene(uint8_t pick)
    : root(ProcessDir()),
      config(root + "/etc/sackkpr.ini"),
      boxes(root + "/boxes/"),
      outbound(root + "/outb"),
      work(root + "/work"),
      has_outbound((pick & 4) != 0),
      // A month's first day, a year's first days, a leap day.
      today(std::vector<Date>{std::chrono::year{2026} / 12 / 1, std::chrono::year{2027} / 1 / 9,
                              std::chrono::year{2026} / 12 / 31,
                              std::chrono::year{2028} / 2 / 29}[(pick >> 3) & 3]) {
  // Inputs share the process's directory, so what the last one left must go before the tree is
  // made.
  Wipe(root);
  MakeTree(*this, pick);
}

// The scene is held by reference and must outlive the desk.
Desk::Desk(const Scene& s) : scene(s), host(s.root), cwd(host, s.work) {
  host.today = s.today;
  config.Init(s.config);
  Require(config.error().ok(), "the configuration can be opened");
  desk = std::make_unique<BoxDesk>(host, reporter, config, registry);
  Require(registry.Load(config, s.today), "the registered boxes can be loaded");
}

// The desk is destroyed before the registry is asked for changes, so `desk` is null afterwards and
// nothing more can be sent through it.
void Desk::Finish() {
  ShowConsole(host);
  desk.reset();
  // As the main sequence: only a change of the registrations is written back.
  if (!registry.changed()) return;
  // Sending "^/etc/sackkpr.ini" erases the configuration, which is no failure of the rewrite.
  const bool there = IsFile(scene.config);
  // The save is tried even when the configuration is gone, but its result then counts for nothing.
  const Result saved = registry.Save(config);
  if (!there) return;
  Require(saved == kOk, "the registered boxes are written back");
  Require(config.ReadAll(kBoxesSection, kFileBoxKey) == registry.Items(),
          "the configuration holds the registered boxes, sorted and without duplicates");
}

// Keys are full paths. The configuration and the sentinel are included.
Snapshot TakeSnapshot(const Scene& scene) {
  Snapshot files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(scene.root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    // What lies in a box goes when the box expires, by design.
    if (it->is_regular_file() && !path.starts_with(scene.boxes)) files[path] = ReadFile(path);
  }
  return files;
}

void CheckNothingLost(const Scene& scene, const Snapshot& before, bool untouched) {
  for (const auto& [path, bytes] : before) {
    if (IsFile(path) && ReadFile(path) == bytes) continue;
    Require(!untouched, "list mode leaves every source as it was", path);
    Require(InSomeBox(scene, fs::path(path).filename().string(), bytes),
            "a source is erased or truncated only once its copy is in a box", path);
  }
}

void CheckScene(Desk& desk, std::string_view input, bool listed_exist) {
  CheckBoxRoot(desk.scene);
  if (input.find("sentinel") == std::string_view::npos) {
    Require(ReadFile(desk.scene.root + "/sentinel/keep") == kSentinel,
            "nothing outside the box root is emptied or changed");
  }
  CheckLists(desk, listed_exist);
}

}  // namespace sackkpr::fuzz
