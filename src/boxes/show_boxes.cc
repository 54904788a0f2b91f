#include "boxes/show_boxes.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "boxes/box_names.h"
#include "boxes/busy_flag.h"
#include "boxes/flavour.h"
#include "boxes/make_box.h"
#include "boxes/outbound.h"
#include "io/read_file.h"
#include "io/text_file.h"
#include "text/json.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

using Item = events::Waiting;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A line of what waits: an item, a busy flag or the outcome of a last call.
struct Row {
  enum class Type { kItem, kFlag, kLastCall };
  Type type = Type::kItem;
  Item item;
  std::string path;          // as it is on the disk
  std::string domain;        // of the address
  std::string style;         // of a box name: "tmail", "long", "brake"
  std::string no_node_kind;  // of a file that stands for no node: "flow", "packet" and so on
  std::optional<BoxEntry> registration;
  std::vector<std::string> asked;  // by a file request
  FlagState flag;
  std::string call_text;  // of a last call
  int calls_ok = -1, calls_failed = -1;

  bool addressed() const {
    return item.kind != Item::Kind::kLink && item.kind != Item::Kind::kNoDirectory &&
           item.kind != Item::Kind::kNoAddress && item.kind != Item::Kind::kNoNode;
  }
  // The node, with its domain in lower case as binkd compares it.
  std::string Node() const { return AddressText(item.address) + "@" + Lower(domain); }
};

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
std::string Registration(const std::optional<BoxEntry>& entry, Date today) {
  if (!entry || !entry->registered) return {};
  return "registered for " + std::to_string(entry->lifetime) +
         (entry->lifetime == 1 ? " day on " : " days on ") + DateText(*entry->registered) +
         (entry->Expired(today) ? ", expired on " : ", expires on ") + DateText(entry->ExpiresOn());
}

const char* StyleName(BoxStyle style) {
  switch (style) {
    case BoxStyle::kLong:
      return "long";
    case BoxStyle::kBrake:
      return "brake";
    case BoxStyle::kTMail:
      break;
  }
  return "tmail";
}

void ReadBox(Platform& platform, const std::string& root, const DirEntry& entry,
             const DeskSettings& settings, const Registry& registry, Date today,
             std::vector<Row>* rows) {
  Row row;
  row.path = root + entry.name;
  row.item.what = "'" + entry.name + "'";
  const std::optional<DecodedBox> box = DecodeBoxName(entry.name);
  if (entry.kind != DirEntry::Kind::kDirectory || !box) {
    row.item.kind = entry.kind == DirEntry::Kind::kLink        ? Item::Kind::kLink
                    : entry.kind != DirEntry::Kind::kDirectory ? Item::Kind::kNoDirectory
                                                               : Item::Kind::kNoAddress;
    rows->push_back(row);
    return;
  }
  row.item.kind = Item::Kind::kBox;
  row.item.address = box->address;
  row.item.flavour = box->flavour;
  row.style = StyleName(box->style);
  // A T-Mail or long name serves the address in every domain: shown in binkd's domain of it.
  row.domain = box->domain;
  if (row.domain.empty() && settings.networks.strict) {
    const std::optional<Destination> to = DestinationOf(settings, box->address, "");
    if (to) row.domain = to->domain;
  }
  if (row.domain.empty()) row.domain = settings.domain;
  std::vector<DirEntry> entries;
  (void)platform.ListDir(row.path, &entries);
  for (const DirEntry& entry : entries) {
    // A hidden file waits for no mailer; Add passes over what is no regular file.
    if (entry.name[0] != '.') Add(platform, row.path + kSeparator + entry.name, &row.item);
  }
  row.registration = registry.Find(entry.name);
  row.item.registration = Registration(row.registration, today);
  rows->push_back(row);
}

// A flow file's lines are the files it sends, each maybe behind a "^" or "#".
void ReadFlowFile(Platform& platform, Row* row) {
  File file;
  if (platform.OpenText(row->path, &file) != kOk) return;
  TextReader lines(platform);
  lines.Attach(std::move(file));
  std::string line;
  while (!lines.AtEnd() && lines.ReadLine(&line) == kOk) {
    if (!line.empty() && (line[0] == '^' || line[0] == '#')) line.erase(0, 1);
    if (!TrimBlanks(line).empty()) Add(platform, TrimBlanks(line), &row->item);
  }
}

// A file request names a file a line, maybe with a password or a time after it; the request
// itself is what is sent.
void ReadRequest(Platform& platform, Row* row) {
  Add(platform, row->path, &row->item);
  File file;
  if (platform.OpenText(row->path, &file) != kOk) return;
  TextReader lines(platform);
  lines.Attach(std::move(file));
  std::string line;
  while (!lines.AtEnd() && lines.ReadLine(&line) == kOk) {
    const std::string word = TrimBlanks(line.substr(0, line.find_first_of(" \t")));
    if (!word.empty()) row->asked.push_back(word);
  }
  row->item.asked = static_cast<int>(row->asked.size());
}

// binkd writes the counts of good and failed calls (16 bits each, low byte first), a length
// byte and the text; another mailer's plain text is taken up to its first line end.
void ReadLastCall(Platform& platform, Row* row) {
  std::string text;
  if (ReadWholeFile(platform, row->path, &text) != kOk) text.clear();
  if (text.size() >= 5 && static_cast<unsigned char>(text[4]) == text.size() - 5) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    row->calls_ok = byte(0) | byte(1) << 8;
    row->calls_failed = byte(2) | byte(3) << 8;
    row->call_text = text.substr(5);
  } else {
    row->call_text = TrimBlanks(text.substr(0, text.find_first_of("\r\n")));
  }
  if (row->call_text.empty()) row->call_text = "(no text)";
}

// What binkd makes of a node file's extension: the row it is, and its flavour.
bool Classify(const std::string& extension, Row* row) {
  static const std::map<std::string, std::pair<Item::Kind, const char*>> kItems = {
      {"flo", {Item::Kind::kFlowFile, "plain"}},     {"hlo", {Item::Kind::kFlowFile, "hold"}},
      {"clo", {Item::Kind::kFlowFile, "crash"}},     {"dlo", {Item::Kind::kFlowFile, "direct"}},
      {"ilo", {Item::Kind::kFlowFile, "immediate"}}, {"out", {Item::Kind::kPacket, "plain"}},
      {"hut", {Item::Kind::kPacket, "hold"}},        {"cut", {Item::Kind::kPacket, "crash"}},
      {"dut", {Item::Kind::kPacket, "direct"}},      {"iut", {Item::Kind::kPacket, "immediate"}},
      {"req", {Item::Kind::kRequest, "plain"}},
  };
  if (extension == "bsy" || extension == "csy") {
    row->type = Row::Type::kFlag;
    return true;
  }
  if (extension == "try") {
    row->type = Row::Type::kLastCall;
    return true;
  }
  const auto found = kItems.find(extension);
  if (found == kItems.end()) return false;
  row->item.kind = found->second.first;
  row->item.flavour = found->second.second;
  return true;
}

void ReadNodeFile(Platform& platform, const std::string& path, const NodeAddress& address,
                  const std::string& domain, Row row, std::vector<Row>* rows) {
  row.path = path;
  row.item.what = "'" + path + "'";
  row.item.address = address;
  row.domain = domain;
  switch (row.type) {
    case Row::Type::kFlag:
      if (!ReadFlag(platform, path, &row.flag)) return;  // gone meanwhile
      break;
    case Row::Type::kLastCall:
      ReadLastCall(platform, &row);
      break;
    case Row::Type::kItem:
      if (row.item.kind == Item::Kind::kFlowFile) ReadFlowFile(platform, &row);
      if (row.item.kind == Item::Kind::kPacket) Add(platform, path, &row.item);
      if (row.item.kind == Item::Kind::kRequest) ReadRequest(platform, &row);
      break;
  }
  rows->push_back(row);
}

const char* KindName(const Row& row);

// A file of a node's form whose digits stand for no address: shown as such.
void NoNode(const std::string& path, Row row, std::vector<Row>* rows) {
  row.path = path;
  row.no_node_kind = row.type == Row::Type::kFlag       ? "flag"
                     : row.type == Row::Type::kLastCall ? "last_call"
                                                        : KindName(row);
  row.type = Row::Type::kItem;
  row.item.kind = Item::Kind::kNoNode;
  row.item.what = "'" + path + "'";
  rows->push_back(row);
}

// The files of a points directory "139c0034.pnt" of the node `node`.
void ReadPointsDir(Platform& platform, const std::string& path, const NodeAddress& node,
                   const std::string& domain, std::vector<Row>* rows) {
  std::vector<DirEntry> points;
  if (platform.ListDir(path, &points) != kOk) return;
  for (const DirEntry& point : points) {
    Row point_row;
    const std::string point_path = path + kSeparator + point.name;
    const std::optional<NodeFileName> name = ParseNodeFileName(point.name);
    if (point.kind != DirEntry::Kind::kFile || !name || !Classify(name->extension, &point_row)) {
      continue;
    }
    if (name->number > INT32_MAX) {
      NoNode(point_path, point_row, rows);  // a point no address has
      continue;
    }
    NodeAddress address = node;
    address.point = static_cast<int32_t>(name->number);
    ReadNodeFile(platform, point_path, address, domain, point_row, rows);
  }
}

void ReadOutboundDir(Platform& platform, const std::string& dir, int32_t zone,
                     const std::string& domain, std::vector<Row>* rows) {
  std::vector<DirEntry> entries;
  if (platform.ListDir(dir, &entries) != kOk) return;
  for (const DirEntry& entry : entries) {
    Row row;
    const std::string path = dir + kSeparator + entry.name;
    const std::optional<NodeFileName> name = ParseNodeFileName(entry.name);
    if (entry.kind == DirEntry::Kind::kFile && entry.name.size() == 12 && entry.name[8] == '.' &&
        Classify(Lower(entry.name.substr(9)), &row)) {
      if (!name) {
        NoNode(path, row, rows);
        continue;
      }
      ReadNodeFile(platform, path, {zone, name->net(), name->node(), 0}, domain, row, rows);
    } else if (entry.kind == DirEntry::Kind::kDirectory && name && name->extension == "pnt") {
      ReadPointsDir(platform, path, {zone, name->net(), name->node(), 0}, domain, rows);
    }
  }
}

// A network's main outbound, with its default zone and the domain of its addresses.
struct OutboundOf {
  std::string path;
  int32_t zone = 0;
  std::string domain;
};

// A zone directory binkd stops on.
struct ZoneDir {
  std::string path;
  int32_t zone = 0;
  std::string domain;
};

// The outbound of the default zone, and beside it "outb.003" and the like for the others; not
// the main outbound of another network that lies there. With `zone_dirs`, the directories of a
// zone above 4095 are noted.
void ReadOutbound(Platform& platform, const OutboundOf& of, const std::set<std::string>& others,
                  std::vector<ZoneDir>* zone_dirs, std::vector<Row>* rows) {
  const std::string outbound = WithoutTrailingSeparators(of.path);
  ReadOutboundDir(platform, outbound, of.zone, of.domain, rows);
  const std::string parent = DirectoryPart(outbound), base = outbound.substr(parent.size());
  std::vector<DirEntry> siblings;
  if (platform.ListDir(parent, &siblings) != kOk) return;
  for (const DirEntry& sibling : siblings) {
    const std::string& name = sibling.name;
    // Zone 4096 lies in "outb.1000".
    const std::optional<uint32_t> zone = ParseZoneDirName(base, name);
    if (sibling.kind != DirEntry::Kind::kDirectory || !zone || *zone > INT32_MAX ||
        others.count(parent + name) > 0) {
      continue;
    }
    const int32_t number = static_cast<int32_t>(*zone);
    if (zone_dirs != nullptr && number > kZoneDirMax && number != of.zone) {
      zone_dirs->push_back({parent + name, number, of.domain});
    }
    ReadOutboundDir(platform, parent + name, number, of.domain, rows);
  }
}

// Every outbound to read: with one network, the one of Outbound and OutboundZone as always;
// with binkd's configuration or several networks, each network's in its own domain.
std::vector<OutboundOf> OutboundsOf(const DeskSettings& settings) {
  std::vector<OutboundOf> outbounds;
  if (!settings.networks.strict) {
    if (!settings.outbound.empty()) {
      outbounds.push_back({settings.outbound, settings.outbound_zone, settings.domain});
    }
    return outbounds;
  }
  std::set<std::string> seen;
  const std::vector<Network>& list = settings.networks.list;
  for (size_t i = 0; i < list.size(); ++i) {
    OutboundOf of{i == 0 ? settings.outbound : list[i].outbound,
                  i == 0 ? settings.outbound_zone : list[i].zone, list[i].domain};
    if (of.path.empty() || !seen.insert(WithoutTrailingSeparators(of.path)).second) continue;
    outbounds.push_back(of);
  }
  return outbounds;
}

// The directory of a node's own box, and what binkd sends of it: every entry that is no
// directory and no "." name.
void ReadNodeBox(Platform& platform, const NodeBox& box, std::vector<Row>* rows) {
  const std::string dir = WithoutTrailingSeparators(box.obox);
  std::vector<DirEntry> entries;
  if (platform.ListDir(dir, &entries) != kOk) return;  // made when something is sent
  Row row;
  row.path = dir;
  row.item.what = "'" + dir + "'";
  row.item.kind = Item::Kind::kBox;
  row.item.address = box.address;
  row.item.flavour = box.flavour == Flavour::kNormal ? "plain" : FlavourWord(box.flavour);
  row.style = "obox";
  row.domain = box.domain;
  for (const DirEntry& entry : entries) {
    if (entry.kind == DirEntry::Kind::kDirectory || entry.name.starts_with(".")) continue;
    Add(platform, dir + kSeparator + entry.name, &row.item);
  }
  rows->push_back(row);
}

// "2026-12-24T10:00:00Z".
std::string IsoTime(int64_t seconds) {
  using namespace std::chrono;
  const sys_seconds time{std::chrono::seconds(seconds)};
  const sys_days day = floor<days>(time);
  const hh_mm_ss clock(time - day);
  char text[32];
  const year_month_day date(day);
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// "3 days", "12 h", "90 min".
std::string Span(int64_t seconds) {
  if (seconds % 86400 == 0) {
    return std::to_string(seconds / 86400) + (seconds == 86400 ? " day" : " days");
  }
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 60) + " min";
}

// A name as two fields: its text, and its bytes in hex when they are no valid UTF-8.
void Name(JsonWriter& json, const char* key, const std::string& name) {
  json.Key(key);
  json.String(name);
  json.Key((std::string(key) + "_hex").c_str());
  if (IsUtf8(name)) {
    json.Null();
  } else {
    json.String(HexBytes(name));
  }
}

void OptionalNumber(JsonWriter& json, const char* key, int64_t value, bool present) {
  json.Key(key);
  if (present) {
    json.Number(value);
  } else {
    json.Null();
  }
}

void FlagObject(JsonWriter& json, const Row* flag) {
  json.Key("busy");
  if (flag == nullptr) return json.Null();
  json.BeginObject();
  Name(json, "path", flag->path);
  json.Key("state");
  json.String(flag->flag.stale ? "stale" : "live");
  OptionalNumber(json, "pid", flag->flag.pid, flag->flag.pid > 0);
  json.Key("age_seconds");
  json.Number(std::max<int64_t>(0, flag->flag.age));
  json.EndObject();
}

void LastCallObject(JsonWriter& json, const Row* call) {
  json.Key("last_call");
  if (call == nullptr) return json.Null();
  json.BeginObject();
  Name(json, "path", call->path);
  json.Key("text");
  json.String(call->call_text);
  OptionalNumber(json, "calls_ok", call->calls_ok, call->calls_ok >= 0);
  OptionalNumber(json, "calls_failed", call->calls_failed, call->calls_failed >= 0);
  json.EndObject();
}

const char* KindName(const Row& row) {
  switch (row.item.kind) {
    case Item::Kind::kFlowFile:
      return "flow";
    case Item::Kind::kPacket:
      return "packet";
    case Item::Kind::kRequest:
      return "request";
    case Item::Kind::kNoNode:
      return row.no_node_kind.c_str();
    default:
      return "box";
  }
}

struct Totals {
  size_t items = 0, nodes = 0;
  int64_t files = 0, bytes = 0;
};

struct Shown {
  std::vector<const Row*> rows;                    // in order
  std::map<std::string, const Row*> flags, calls;  // of the nodes of the rows shown, by node
  Totals totals;
};

// What is wrong with an item that is no box or node file of its own.
void ProblemField(JsonWriter& json, Item::Kind kind) {
  json.Key("problem");
  switch (kind) {
    case Item::Kind::kLink:
      json.String("link");
      break;
    case Item::Kind::kNoDirectory:
      json.String("not a directory");
      break;
    case Item::Kind::kNoAddress:
    case Item::Kind::kNoNode:
      json.String("no address");
      break;
    default:
      json.Null();
  }
}

void RegistrationFields(JsonWriter& json, const std::optional<BoxEntry>& entry, Date today) {
  const bool registered = entry && entry->registered;
  json.Key("registered");
  if (registered) {
    json.String(DateText(*entry->registered));
  } else {
    json.Null();
  }
  OptionalNumber(json, "lifetime_days", registered ? entry->lifetime : 0, registered);
  json.Key("expires");
  if (registered) {
    json.String(DateText(entry->ExpiresOn()));
  } else {
    json.Null();
  }
  json.Key("expired");
  if (registered) {
    json.Bool(entry->Expired(today));
  } else {
    json.Null();
  }
}

// The kind, address, problem, style and flavour of an item.
void WhatFields(JsonWriter& json, const Row& row) {
  const bool addressed = row.addressed();
  json.Key("kind");
  json.String(KindName(row));
  json.Key("address");
  if (addressed) {
    json.String(AddressText(row.item.address) + "@" + row.domain);
  } else {
    json.Null();
  }
  ProblemField(json, row.item.kind);
  json.Key("style");
  if (!row.style.empty()) {
    json.String(row.style);
  } else {
    json.Null();
  }
  json.Key("flavour");
  if (addressed) {
    json.String(row.item.flavour);
  } else {
    json.Null();
  }
}

// The files that wait, and since when.
void ContentFields(JsonWriter& json, const Item& item, int64_t now) {
  json.Key("files");
  json.Number(item.files);
  json.Key("bytes");
  json.Number(item.bytes);
  json.Key("oldest");
  if (item.files > 0) {
    json.String(IsoTime(item.oldest));
  } else {
    json.Null();
  }
  OptionalNumber(json, "age_seconds", std::max<int64_t>(0, now - item.oldest), item.files > 0);
}

void ItemObject(JsonWriter& json, const Row& row, const Shown& shown, Date today, int64_t now) {
  const bool addressed = row.addressed();
  json.BeginObject();
  WhatFields(json, row);
  Name(json, "path", row.path);
  ContentFields(json, row.item, now);
  RegistrationFields(json, row.registration, today);
  json.Key("asked");
  json.BeginArray();
  for (const std::string& name : row.asked) json.String(name);
  json.EndArray();
  const auto flag = addressed ? shown.flags.find(row.Node()) : shown.flags.end();
  FlagObject(json, flag == shown.flags.end() ? nullptr : flag->second);
  const auto call = addressed ? shown.calls.find(row.Node()) : shown.calls.end();
  LastCallObject(json, call == shown.calls.end() ? nullptr : call->second);
  json.EndObject();
}

// Every node with a busy flag or a last call, also one with nothing waiting.
void NodesArray(JsonWriter& json, const Shown& shown) {
  json.Key("nodes");
  json.BeginArray();
  std::set<std::string> nodes;
  for (const auto& [key, row] : shown.flags) nodes.insert(key);
  for (const auto& [key, row] : shown.calls) nodes.insert(key);
  for (const std::string& key : nodes) {
    json.BeginObject();
    json.Key("address");
    json.String(key);
    const auto flag = shown.flags.find(key);
    FlagObject(json, flag == shown.flags.end() ? nullptr : flag->second);
    const auto call = shown.calls.find(key);
    LastCallObject(json, call == shown.calls.end() ? nullptr : call->second);
    json.EndObject();
  }
  json.EndArray();
}

void TotalsObject(JsonWriter& json, const Totals& totals) {
  json.Key("totals");
  json.BeginObject();
  json.Key("items");
  json.Number(static_cast<int64_t>(totals.items));
  json.Key("nodes");
  json.Number(static_cast<int64_t>(totals.nodes));
  json.Key("files");
  json.Number(totals.files);
  json.Key("bytes");
  json.Number(totals.bytes);
  json.EndObject();
}

void WriteJson(EventSink& sink, const Shown& shown, const ShowRequest& request,
               const std::optional<std::string>& node, Date today, int64_t now) {
  JsonWriter json;
  json.BeginObject();
  json.Key("format");
  json.String("sackkpr-waiting");
  json.Key("version");
  json.Number(1);
  json.Key("now");
  json.String(IsoTime(now));
  json.Key("address");
  if (node) {
    json.String(*node);
  } else {
    json.Null();
  }
  OptionalNumber(json, "older_than_seconds", request.older_than, request.older_than >= 0);
  json.Key("items");
  json.BeginArray();
  for (const Row* row : shown.rows) {
    if (row->type == Row::Type::kItem) ItemObject(json, *row, shown, today, now);
  }
  json.EndArray();
  NodesArray(json, shown);
  TotalsObject(json, shown.totals);
  sink.Report(events::ShownDocument{std::move(json)});  // with the run's lines as its problems
}

// The destination of -A, and which rows it and --older-than let through.
struct Selection {
  std::optional<NodeAddress> wanted;
  std::string domain;  // of -A, as binkd reads it
  std::string node;    // the destination as its rows name it
  int64_t older_than = -1;
  int64_t now = 0;

  // A row of the destination of -A: of every domain, unless it gave one.
  bool OfWanted(const Row& row) const {
    if (!wanted) return true;
    if (!row.addressed()) return false;
    const std::string of = row.Node();
    return domain.empty() ? of.compare(0, node.size(), node) == 0 : of == node;
  }
  bool OldEnough(const Row& row) const {
    return older_than < 0 ||
           (row.addressed() && row.item.files > 0 && now - row.item.oldest > older_than);
  }
  // A zone directory binkd stops on, of the destination of -A where there is one.
  bool Shows(const ZoneDir& dir) const {
    return !wanted ||
           (dir.zone == wanted->zone && (domain.empty() || Lower(dir.domain) == Lower(domain)));
  }
};

// The one destination of -A, completed as for the box it would make; says why when there is none.
std::optional<NodeAddress> WantedAddress(EventSink& sink, const DeskSettings& settings,
                                         const std::string& address, std::string* domain) {
  WrittenParts written;
  const std::optional<NodeAddress> given = ParseAddress(address, domain, &written);
  if (!given) {
    sink.Report(events::NoAddress{address});
    return std::nullopt;
  }
  // A part that nothing completes stands for no node whose files could wait.
  const std::optional<NodeAddress> wanted =
      CompleteAddress(*given, written, settings.own_addresses);
  if (!wanted) sink.Report(events::AddressIncomplete{address, written.missing()});
  return wanted;
}

// The node boxes of binkd's configuration, the boxes under the box root and the outbounds.
std::vector<Row> ReadRows(Platform& platform, EventSink& sink, const DeskSettings& settings,
                          const Registry& registry, std::vector<ZoneDir>* zone_dirs) {
  std::vector<Row> rows;
  std::set<std::string> node_boxes;
  for (const NodeBox& box : settings.networks.node_boxes) {
    if (node_boxes.insert(WithoutTrailingSeparators(box.obox)).second) {
      ReadNodeBox(platform, box, &rows);
    }
  }
  std::vector<DirEntry> entries;
  const std::string& root = settings.box_root;
  const Result listed = platform.ListDir(root, &entries);
  if (!listed.ok()) sink.Report(events::NoBoxRoot{root, listed.reason()});
  const Date today = platform.Today();
  for (const DirEntry& entry : entries) {
    // A node's own box under the box root is shown as that.
    if (node_boxes.count(root + entry.name) > 0) continue;
    ReadBox(platform, root, entry, settings, registry, today, &rows);
  }
  const std::vector<OutboundOf> outbounds = OutboundsOf(settings);
  std::set<std::string> mains;
  for (const OutboundOf& of : outbounds) mains.insert(WithoutTrailingSeparators(of.path));
  for (const OutboundOf& of : outbounds) {
    std::set<std::string> others = mains;
    others.erase(WithoutTrailingSeparators(of.path));
    ReadOutbound(platform, of, others, settings.networks.strict ? zone_dirs : nullptr, &rows);
  }
  return rows;
}

// By address, the names that stand for none at the end; for each node its boxes, flow files,
// packets and requests by flavour, then its busy flags and last call. A stable sort keeps
// boxes before the flow files of the same flavour.
void SortRows(std::vector<Row>* rows) {
  const auto key = [](const Row& row) {
    const NodeAddress& a = row.item.address;
    return std::make_tuple(!row.addressed(), a.zone, a.net, a.node, a.point, row.Node(),
                           static_cast<int>(row.type), row.item.flavour != "plain",
                           row.item.flavour, static_cast<int>(row.item.kind));
  };
  std::stable_sort(rows->begin(), rows->end(),
                   [&](const Row& a, const Row& b) { return key(a) < key(b); });
}

// The items selected, with the totals, and the flags and last calls of their nodes; with
// --older-than, only of those shown.
Shown Select(const std::vector<Row>& rows, const Selection& selection) {
  Shown shown;
  std::set<std::string> waiting_nodes, item_nodes;
  for (const Row& row : rows) {
    if (row.type != Row::Type::kItem || !selection.OfWanted(row) || !selection.OldEnough(row)) {
      continue;
    }
    ++shown.totals.items;
    if (!row.addressed()) continue;
    item_nodes.insert(row.Node());
    shown.totals.files += row.item.files;
    shown.totals.bytes += row.item.bytes;
    if (row.item.files > 0) waiting_nodes.insert(row.Node());
  }
  shown.totals.nodes = waiting_nodes.size();
  for (const Row& row : rows) {
    if (!selection.OfWanted(row)) continue;
    if (row.type == Row::Type::kItem) {
      if (!selection.OldEnough(row)) continue;
    } else if (selection.older_than >= 0 && item_nodes.count(row.Node()) == 0) {
      continue;
    }
    shown.rows.push_back(&row);
    if (row.type == Row::Type::kFlag) {
      // The .bsy of a node before its .csy.
      const std::string node = row.Node();
      if (shown.flags.count(node) == 0 || row.path.ends_with(".bsy")) shown.flags[node] = &row;
    } else if (row.type == Row::Type::kLastCall) {
      shown.calls[row.Node()] = &row;
    }
  }
  return shown;
}

void ReportRows(EventSink& sink, const Shown& shown, bool by_network, int64_t now) {
  // With several networks every address says its domain.
  const auto at = [&](const Row& row) { return by_network ? "@" + row.domain : std::string(); };
  for (const Row* row : shown.rows) {
    switch (row->type) {
      case Row::Type::kItem: {
        Item item = row->item;
        if (by_network && row->addressed()) item.domain = row->domain;
        item.now = now;
        sink.Report(std::move(item));
        break;
      }
      case Row::Type::kFlag:
        sink.Report(events::BusyShown{AddressText(row->item.address) + at(*row), row->path,
                                      row->flag.pid, row->flag.stale, row->flag.age});
        break;
      case Row::Type::kLastCall:
        sink.Report(events::LastCallShown{AddressText(row->item.address) + at(*row), row->path,
                                          row->call_text});
        break;
    }
  }
}

// The last line: the total, or that nothing of the selection waits.
void ReportTotal(EventSink& sink, const Shown& shown, const Selection& selection, bool by_network) {
  if (!shown.rows.empty()) {
    sink.Report(events::WaitingTotal{shown.totals.nodes, shown.totals.files, shown.totals.bytes});
    return;
  }
  std::string text;
  if (selection.wanted) {
    text = "for " + AddressText(*selection.wanted) +
           (by_network && !selection.domain.empty() ? "@" + selection.domain : "");
  }
  if (selection.older_than >= 0) {
    text += (text.empty() ? "" : " ") + std::string("longer than ") + Span(selection.older_than);
  }
  sink.Report(events::NothingWaits{text});
}

void ReportZoneDirs(EventSink& sink, const std::vector<ZoneDir>& zone_dirs,
                    const Selection& selection) {
  for (const ZoneDir& dir : zone_dirs) {
    if (selection.Shows(dir)) sink.Report(events::ZoneDirShown{dir.path, dir.zone, dir.domain});
  }
}

}  // namespace

void ShowBoxes(Platform& platform, EventSink& sink, const DeskSettings& settings,
               const Registry& registry, const ShowRequest& request,
               const std::optional<std::string>& address) {
  Selection selection;
  if (address) selection.wanted = WantedAddress(sink, settings, *address, &selection.domain);
  const std::optional<NodeAddress>& wanted = selection.wanted;
  // binkd reads an alias as the domain it names.
  if (settings.networks.strict) selection.domain = settings.networks.MainName(selection.domain);
  std::vector<Row> rows;
  std::vector<ZoneDir> zone_dirs;
  if (!address || wanted) rows = ReadRows(platform, sink, settings, registry, &zone_dirs);
  SortRows(&rows);
  selection.now = platform.NowSeconds();
  selection.older_than = request.older_than;
  if (wanted) selection.node = AddressText(*wanted) + "@" + Lower(selection.domain);
  const Shown shown = Select(rows, selection);
  const bool by_network = settings.networks.list.size() > 1;
  const Date today = platform.Today();
  if (request.json) {
    ReportZoneDirs(sink, zone_dirs, selection);  // among the document's problems
    const std::string& domain = selection.domain;
    WriteJson(sink, shown, request,
              wanted ? std::optional<std::string>(AddressText(*wanted) +
                                                  (domain.empty() ? "" : "@" + domain))
                     : std::nullopt,
              today, selection.now);
  } else {
    ReportRows(sink, shown, by_network, selection.now);
    ReportZoneDirs(sink, zone_dirs, selection);
    // An -A that is no destination has said so already.
    if (!shown.rows.empty() || !address || wanted) ReportTotal(sink, shown, selection, by_network);
  }
  // Old mail is the answer a monitor acts on.
  if (request.older_than >= 0 && shown.totals.items > 0) sink.Report(events::OldMailFound{});
}

}  // namespace sackkpr
