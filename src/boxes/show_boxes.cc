#include "boxes/show_boxes.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "boxes/box_names.h"
#include "boxes/outbound.h"
#include "io/text_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

using Item = Reporter::WaitingItem;

// What the files hold: how many, their bytes, and when the oldest was last changed. A flow file
// may name anything: only regular files are sent.
void Add(Platform& platform, const std::string& file, Item* item) {
  FileStamp stamp;
  if (platform.StampOf(file, &stamp) != kOk || !stamp.regular) return;
  ++item->files;
  item->bytes += stamp.size;
  const int64_t changed = stamp.modified_ns / 1000000000;
  if (item->oldest == 0 || changed < item->oldest) item->oldest = changed;
}

// "registered for 7 days on 2026-12-24, expires on 2027-01-01", for a registered box.
std::string Registration(const Registry& registry, const std::string& name, Date today) {
  const std::optional<BoxEntry> entry = registry.Find(name);
  if (!entry || !entry->registered) return {};
  return "registered for " + std::to_string(entry->lifetime) +
         (entry->lifetime == 1 ? " day on " : " days on ") + DateText(*entry->registered) +
         (entry->Expired(today) ? ", expired on " : ", expires on ") + DateText(entry->ExpiresOn());
}

void ReadBox(Platform& platform, const std::string& root, const DirEntry& entry,
             const Registry& registry, Date today, std::vector<Item>* items) {
  Item item;
  item.what = "'" + entry.name + "'";
  const std::optional<DecodedBox> box = DecodeBoxName(entry.name);
  if (entry.kind != DirEntry::Kind::kDirectory || !box) {
    item.kind = entry.kind == DirEntry::Kind::kLink        ? Item::Kind::kLink
                : entry.kind != DirEntry::Kind::kDirectory ? Item::Kind::kNoDirectory
                                                           : Item::Kind::kNoAddress;
    items->push_back(item);
    return;
  }
  item.kind = Item::Kind::kBox;
  item.address = box->address;
  item.flavour = box->hold ? "hold" : "plain";
  std::vector<std::string> files;
  (void)platform.FindFiles(root + entry.name + kSeparator + "*.*", &files);
  for (const std::string& file : files) Add(platform, root + entry.name + kSeparator + file, &item);
  item.registration = Registration(registry, entry.name, today);
  items->push_back(item);
}

// A flow file's lines are the files it sends, each maybe behind a "^" or "#".
void ReadFlowFile(Platform& platform, const std::string& path, const NodeAddress& address,
                  char flavour, std::vector<Item>* items) {
  Item item;
  item.kind = Item::Kind::kFlowFile;
  item.address = address;
  item.flavour = flavour == 'h'   ? "hold"
                 : flavour == 'c' ? "crash"
                 : flavour == 'd' ? "direct"
                 : flavour == 'i' ? "immediate"
                                  : "plain";
  item.what = "'" + path + "'";
  File file;
  if (platform.OpenText(path, &file) == kOk) {
    TextReader lines(platform);
    lines.Attach(std::move(file));
    std::string line;
    while (!lines.AtEnd() && lines.ReadLine(&line) == kOk) {
      if (!line.empty() && (line[0] == '^' || line[0] == '#')) line.erase(0, 1);
      if (!TrimBlanks(line).empty()) Add(platform, TrimBlanks(line), &item);
    }
  }
  items->push_back(item);
}

// "139c0034.flo" and the like: the hex digits, and the flavour letter; false for other names.
bool FlowName(const std::string& name, uint32_t* number, char* flavour) {
  if (name.size() != 12 || name[8] != '.' || name.substr(10) != "lo") return false;
  *flavour = name[9];
  if (std::string("fhcdi").find(*flavour) == std::string::npos) return false;
  *number = 0;
  for (size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    *number = *number * 16 + static_cast<uint32_t>(digit);
  }
  return true;
}

void ReadOutboundDir(Platform& platform, const std::string& dir, int32_t zone,
                     std::vector<Item>* items) {
  std::vector<DirEntry> entries;
  if (platform.ListDir(dir, &entries) != kOk) return;
  for (const DirEntry& entry : entries) {
    uint32_t number;
    char flavour;
    const std::string path = dir + kSeparator + entry.name;
    if (entry.kind == DirEntry::Kind::kFile && FlowName(entry.name, &number, &flavour)) {
      const NodeAddress address{zone, static_cast<int32_t>(number >> 16),
                                static_cast<int32_t>(number & 0xFFFF), 0};
      ReadFlowFile(platform, path, address, flavour, items);
    } else if (entry.kind == DirEntry::Kind::kDirectory && entry.name.size() == 12 &&
               entry.name.substr(8) == ".pnt" &&
               FlowName(entry.name.substr(0, 8) + ".flo", &number, &flavour)) {
      std::vector<DirEntry> points;
      if (platform.ListDir(path, &points) != kOk) continue;
      for (const DirEntry& point : points) {
        uint32_t p;
        if (point.kind != DirEntry::Kind::kFile || !FlowName(point.name, &p, &flavour) ||
            p > INT32_MAX) {
          continue;  // a point no address has
        }
        const NodeAddress address{zone, static_cast<int32_t>(number >> 16),
                                  static_cast<int32_t>(number & 0xFFFF), static_cast<int32_t>(p)};
        ReadFlowFile(platform, path + kSeparator + point.name, address, flavour, items);
      }
    }
  }
}

// The outbound of the default zone, and beside it "outb.003" and the like for the others.
void ReadOutbound(Platform& platform, const DeskSettings& settings, std::vector<Item>* items) {
  const std::string outbound = WithoutTrailingSeparators(settings.outbound);
  ReadOutboundDir(platform, outbound, settings.outbound_zone, items);
  const std::string parent = DirectoryPart(outbound), base = outbound.substr(parent.size());
  std::vector<DirEntry> siblings;
  if (platform.ListDir(parent, &siblings) != kOk) return;
  for (const DirEntry& sibling : siblings) {
    const std::string& name = sibling.name;
    uint32_t zone;
    char flavour;
    // Three hex digits at least, as binkd writes them: zone 4096 lies in "outb.1000".
    const size_t digits = name.size() - std::min(name.size(), base.size() + 1);
    if (sibling.kind != DirEntry::Kind::kDirectory || digits < 3 || digits > 8 ||
        name.compare(0, base.size() + 1, base + ".") != 0 ||
        !FlowName(std::string(8 - digits, '0') + name.substr(base.size() + 1) + ".flo", &zone,
                  &flavour) ||
        zone > INT32_MAX) {
      continue;
    }
    ReadOutboundDir(platform, parent + name, static_cast<int32_t>(zone), items);
  }
}

}  // namespace

void ShowBoxes(Platform& platform, Reporter& reporter, const DeskSettings& settings,
               const Registry& registry) {
  std::vector<Item> items;
  std::vector<DirEntry> entries;
  const std::string& root = settings.box_root;
  const Result listed = platform.ListDir(root, &entries);
  if (!listed.ok()) reporter.NoBoxRoot(root, listed.reason());
  const Date today = platform.Today();
  for (const DirEntry& entry : entries) ReadBox(platform, root, entry, registry, today, &items);
  if (!settings.outbound.empty()) ReadOutbound(platform, settings, &items);
  // By address, the names that stand for none at the end; a stable sort keeps boxes before the
  // flow files of the same destination.
  const auto key = [](const Item& item) {
    const bool addressed = item.kind == Item::Kind::kBox || item.kind == Item::Kind::kFlowFile;
    const NodeAddress& a = item.address;
    return std::make_tuple(!addressed, a.zone, a.net, a.node, a.point, item.flavour != "plain",
                           item.flavour);
  };
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return key(a) < key(b); });
  const int64_t now = platform.NowSeconds();
  for (const Item& item : items) reporter.Waiting(item, now);
}

}  // namespace sackkpr
