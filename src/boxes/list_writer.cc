#include "boxes/list_writer.h"

#include <algorithm>

#include "io/read_file.h"
#include "io/rewrite_file.h"
#include "io/text_file.h"

namespace sackkpr {

namespace {

constexpr char kListFileName[] = "TOBESENT.$$$";
constexpr int64_t kEndMarkWindow = 128;

// The lines at the end, or over a Ctrl-Z end mark in the last 128 bytes (and what follows it).
// A last line without its end gets one first: the new line joined to it would name another file.
std::string WithLines(const std::string& old, const std::string& lines) {
  const size_t window = std::min(old.size(), static_cast<size_t>(kEndMarkWindow));
  std::string listed = old.substr(0, old.find(kCtrlZ, old.size() - window));
  if (!listed.empty() && listed.back() != '\n') listed += listed.back() == '\r' ? "\n" : "\r\n";
  return listed + lines;
}

}  // namespace

const Network* ListWriter::NetworkOf(const Box& box) const {
  // A node's own box, and every box without an outbound, gets the box's list.
  if (box.node_box || settings_.outbound.empty()) return nullptr;
  const size_t index = box.network.value_or(0);
  if (index >= settings_.networks.list.size()) return nullptr;
  return &settings_.networks.list[index];
}

std::optional<FlowFile> ListWriter::FlowFileOf(const Box& box, const Network& network) {
  const bool first = &network == &settings_.networks.list[0];
  const std::string& outbound = first ? settings_.outbound : network.outbound;
  // Zone 0 would stand for the outbound's own zone, and put every other one beside it, where
  // the mailer looks for another zone.
  if (first ? !settings_.outbound_zone_known : !network.zone_known) {
    sink_.Report(events::OutboundZoneUnknown{AddressText(box.address), outbound});
    return std::nullopt;
  }
  const int32_t zone = first ? settings_.outbound_zone : network.zone;
  // binkd aborts on a zone directory of four hex digits.
  if (box.address.zone != zone && box.address.zone > kZoneDirMax) {
    sink_.Report(events::ZoneUnreadable{AddressText(box.address) + "@" + network.domain, outbound});
    return std::nullopt;
  }
  return FlowFileFor(outbound, zone, box.address, box.flavour);
}

Listed ListWriter::Append(const ListLines& list, EventSink& on_way) {
  return list.flow_file ? AppendToFlowFile(list.flow, list.lines, on_way)
                        : AppendToList(list.box_path, list.lines);
}

void ListWriter::Poll(const Box& box) {
  const Network* network = NetworkOf(box);
  if (network == nullptr) {
    return sink_.Report(events::PollNeedsOutbound{AddressText(box.address)});
  }
  const std::optional<FlowFile> flow = FlowFileOf(box, *network);
  if (!flow) return;
  if (const Result made = MakeFlowDirs(*flow); !made.ok()) {
    return sink_.Report(events::PollMade{flow->flow, made});
  }
  Result failure;
  switch (busy_flags_.Take(flow->busy, sink_, &failure)) {
    case BusyFlags::Busy::kTaken:
      break;
    case BusyFlags::Busy::kHeldElsewhere:
      return sink_.Report(events::NodeBusy{flow->flow});
    case BusyFlags::Busy::kFailed:
      return sink_.Report(events::PollMade{flow->flow, failure});
  }
  // A flow file of that flavour calls anyway, whatever it lists: it stays as it is.
  if (platform_.Exists(flow->flow)) {
    sink_.Report(events::PollThere{flow->flow});
  } else {
    // Made as a list is, so that it is whole and the mailer's, as every flow file.
    sink_.Report(events::PollMade{flow->flow, UpdateList(flow->flow, "").result});
  }
  busy_flags_.Drop(flow->busy);
}

Result ListWriter::MakeFlowDirs(const FlowFile& flow) {
  for (const std::string& dir : flow.dirs) {
    const Result made = platform_.MakeDir(dir);
    if (made != kOk && made != kAlreadyExists) return made;
    // A zone's outbound lies beside the outbound, and is held like it.
    if (const Result held = platform_.HoldTree(dir); !held.ok()) return held;
  }
  return kOk;
}

Listed ListWriter::AppendToList(const std::string& box_path, const std::string& lines) {
  File turn;
  const Result locked = platform_.LockDir(box_path, &turn);
  if (locked != kOk) return {Listed::Kind::kDone, locked};  // a box that is gone
  return UpdateList(box_path + kListFileName, lines);
}

Listed ListWriter::AppendToFlowFile(const FlowFile& flow, const std::string& lines,
                                    EventSink& on_way) {
  if (const Result made = MakeFlowDirs(flow); !made.ok()) return {Listed::Kind::kDone, made};
  Result failure;
  switch (busy_flags_.Take(flow.busy, on_way, &failure)) {
    case BusyFlags::Busy::kTaken: {
      const Listed listed = UpdateList(flow.flow, lines);
      busy_flags_.Drop(flow.busy);
      return listed;
    }
    case BusyFlags::Busy::kHeldElsewhere:
      return {Listed::Kind::kBusy, {}};
    case BusyFlags::Busy::kFailed:
      break;
  }
  return {Listed::Kind::kDone, failure};
}

Listed ListWriter::UpdateList(const std::string& list_name, const std::string& lines) {
  File file;
  std::string old;
  Result code = platform_.OpenOwn(list_name, &file);
  const bool there = code != kNotFound;
  // A link, or no file: never written.
  if (there && code != kOk) return {Listed::Kind::kDone, code};
  code = there ? ReadRest(platform_, file.handle(), &old) : Result(kOk);
  file = File();  // only read
  const std::string listed = WithLines(old, lines);
  // The new list takes the old one's place whole: neither the mailer nor a killed run can leave
  // a cut line, which would name some other file, maybe to be erased.
  if (code == kOk && (!there || listed != old)) {
    code = RewriteFile(platform_, list_name, listed, true).result;
  }
  return {Listed::Kind::kDone, code};
}

}  // namespace sackkpr
