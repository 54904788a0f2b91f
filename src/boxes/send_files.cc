#include "boxes/send_files.h"

#include <algorithm>
#include <cerrno>

#include "boxes/list_file.h"
#include "boxes/outbound.h"
#include "io/read_file.h"
#include "io/read_only.h"
#include "io/rewrite_file.h"
#include "io/text_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

constexpr char kListFileName[] = "TOBESENT.$$$";
constexpr int64_t kEndMarkWindow = 128;
// A copy this large is shown before it starts, and made durable on its own.
constexpr int64_t kWatchedSize = 1 << 20;
// Copies that wait for one sync together: each holds its source and itself open.
constexpr size_t kBatchFiles = 128;
constexpr int64_t kBatchBytes = 64 << 20;
// A source to be erased waits under a name of this run's own (kAsideSuffix), for the writers
// that found its name just before to show themselves, for this long.
constexpr int kSettleMs = 1;
// Sends whose list lines wait for one update at most: their lines are held in memory.
constexpr size_t kListBatchSends = 10000;
constexpr char kChanged[] = "the source changed while it was copied";

// Takes a leading "#" or "^" off the text and sets the action it stands for.
void TakePrefix(std::string& text, SendAction* action) {
  if (text.empty() || (text[0] != '#' && text[0] != '^')) return;
  *action = text[0] == '#' ? SendAction::kTruncate : SendAction::kErase;
  text.erase(0, 1);
}

// The first word of a mask list's line: after the bytes up to the blank, up to a blank or tab.
std::string FirstMask(std::string_view line) {
  size_t first = 0;
  while (first < line.size() && static_cast<unsigned char>(line[first]) <= 32) ++first;
  line.remove_prefix(first);
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32) return true;
  }
  return false;
}

// The lines at the end, or over a Ctrl-Z end mark in the last 128 bytes (and what follows it).
// A last line without its end gets one first: the new line joined to it would name another file.
std::string WithLines(const std::string& old, const std::string& lines) {
  const size_t window = std::min(old.size(), static_cast<size_t>(kEndMarkWindow));
  std::string listed = old.substr(0, old.find(kCtrlZ, old.size() - window));
  if (!listed.empty() && listed.back() != '\n') listed += listed.back() == '\r' ? "\n" : "\r\n";
  return listed + lines;
}

// Why a copy could not take its name.
std::string NotNamed(const Result& named) {
  return named == kAlreadyExists ? "a file of that name came into the box meanwhile" : Why(named);
}

}  // namespace

void Sender::SendFiles(const std::string& file_argument, const Box& box, bool list_mode) {
  SendAction action = SendAction::kKeep;
  std::string text = file_argument;
  TakePrefix(text, &action);
  if (text.empty() || text[0] != '@') {
    SendMatching(text, action, box, list_mode);
  } else {
    SendListed(text.substr(1), action, box, list_mode);
  }
}

void Sender::SendListed(const std::string& list_name, SendAction action, const Box& box,
                        bool list_mode) {
  ReadListFile(platform_, sink_, list_name, [&](size_t, const std::string& line) {
    const std::string mask = FirstMask(line);
    if (mask.empty() || mask[0] == ';') return std::string();  // a blank line, or a comment
    std::string refusal = LongWordIn({mask});
    if (refusal.empty()) SendMatching(mask, action, box, list_mode);
    return refusal;
  });
}

void Sender::SendMatching(const std::string& mask_text, SendAction default_action, const Box& box,
                          bool list_mode) {
  std::string mask = UserPath(mask_text);
  SendAction action = default_action;
  TakePrefix(mask, &action);
  const std::string dir = DirectoryPart(mask);
  const std::string pattern = mask.substr(dir.size());
  const std::vector<std::string> names = Matching(dir, pattern);
  // A name without wildcards asks for that one file: one that is not sent is said.
  const bool exact = pattern.find_first_of("*?") == std::string::npos;
  if (names.empty() && exact) {
    sink_.Report(events::NotSent{mask, NotThere(mask, pattern)});
  } else if (names.empty()) {
    sink_.Report(events::NothingMatches{mask});
  }
  if (list_mode) {
    ListFiles(dir, names, action, box);
  } else {
    for (const std::string& name : names) CopyFile(dir, name, action, box.path, exact);
  }
}

std::string Sender::NotThere(const std::string& name, const std::string& leaf) {
  if (name.empty()) return "no file is named";
  File file;
  const Result opened = platform_.Open(name, Access::kRead, &file);
  if (!opened.ok()) return Why(opened);
  if (leaf.starts_with('.')) return "its name begins with '.', and hidden files are never sent";
  return "its directory cannot be read";
}

std::vector<std::string> Sender::Matching(const std::string& dir, const std::string& pattern) {
  const std::string full_dir = platform_.FullPath(dir);
  if (list_dirs_.count(full_dir)) WriteLists();
  // A mask over a box sees the copies made into it so far.
  if (std::any_of(waiting_boxes_.begin(), waiting_boxes_.end(),
                  [&](const std::string& box) { return platform_.FullPath(box) == full_dir; })) {
    FinishCopies();
  }
  std::vector<std::string> names = listings_.Matching(dir, pattern);
  for (const std::string& name : names) {
    if (waiting_sources_.count(platform_.FullPath(dir + name))) {
      FinishCopies();
      names = listings_.Matching(dir, pattern);
      break;
    }
  }
  EraseLeftovers();
  return names;
}

void Sender::EraseLeftovers() {
  for (const std::string& name : listings_.TakeLeftovers()) EraseLeftover(name);
}

void Sender::EraseLeftover(const std::string& name) {
  // Its copy was durable in a box before it went aside; a run that still lives gives it its name
  // back, or erases it, itself.
  if (platform_.ProcessAlive(AsideRun(name.substr(DirectoryPart(name).size())))) return;
  File file;
  FileStamp stamp, named;
  if (platform_.Open(name, Access::kRead, &file, &stamp) != kOk || ReadOnly(stamp)) {
    return;
  }
  // A writer that opened the name in the instant it went aside writes into this very file once
  // that run ended: what it added is in no copy. Its lease held, it is written to since the rename
  // when its time of last change is no later than that of its data.
  const Result lease = platform_.Lease(file.handle());
  if (lease == kLockBusy) {
    return sink_.Report(events::LeftoverKept{name, "another program has it open"});
  }
  std::string why;
  if (platform_.Stamp(file.handle(), &stamp) != kOk || platform_.StampOf(name, &named) != kOk ||
      named != stamp) {
    why = kChanged;  // replaced meanwhile: looked at again by the next run
  } else if (stamp.modified_ns >= stamp.changed_ns) {
    why = "it was written to after it was set aside";
  } else if (const Result erased = platform_.Erase(name); erased != kOk) {
    why = Why(erased);
  }
  if (lease == kOk) platform_.EndLease(file.handle());
  if (why.empty()) {
    sink_.Report(events::LeftoverErased{name});
  } else if (why != kChanged) {
    sink_.Report(events::LeftoverKept{name, why});
  }
}

void Sender::Finish() {
  FinishCopies();
  WriteLists();
}

void Sender::ListFiles(const std::string& dir, const std::vector<std::string>& names,
                       SendAction action, const Box& box) {
  const std::string prefix =
      action == SendAction::kKeep ? std::string() : std::string(1, static_cast<char>(action));
  std::string lines;
  // The mailer carries out the action as the owner of the directory it reads the list in.
  const Network* network = NetworkOf(box);
  const std::string mailer_dir = network == nullptr ? box.path : network->outbound;
  for (const std::string& name : names) {
    const std::string path = platform_.FullPath(dir + name);
    // A line end or Ctrl-Z in a name would smuggle a line of its own, with its own action, into
    // the mailer's list: such a name cannot be listed.
    if (HasControlCharacter(path)) continue;
    lines += prefix + path + "\r\n";
    if (action != SendAction::kKeep) WarnIfMailerMayNot(mailer_dir, path, action);
  }
  // The lines of many sends into one list go in at once: each send's line waits for that.
  WaitingList list{box.path + kListFileName, box.path, network != nullptr, {}, ""};
  if (list.flow_file) {
    const std::optional<FlowFile> flow = FlowFileOf(box, *network);
    if (!flow) return;
    list.flow = *flow;
    list.name = list.flow.flow;
    // The mailer calls the node for every flow file, an empty one too.
    if (lines.empty()) return sink_.Report(events::NothingListed{list.name});
  }
  const auto [at, added] = list_index_.try_emplace(list.name, lists_.size());
  if (added) {
    list.first_send = list_sends_.size();
    list_dirs_.insert(platform_.FullPath(DirectoryPart(list.name)));
    lists_.push_back(std::move(list));
  }
  lists_[at->second].lines += lines;
  list_bytes_ += lines.size();
  list_sends_.emplace_back(at->second, sink_.Reserve());
  if (list_sends_.size() >= kListBatchSends || list_bytes_ >= list_limit_) {
    WriteLists();
    list_limit_ = std::min(2 * list_limit_, kLastListBatch);
  }
}

const Network* Sender::NetworkOf(const Box& box) const {
  // A node's own box, and every box without an outbound, gets the box's list.
  if (box.node_box || settings_.outbound.empty()) return nullptr;
  const size_t index = box.network.value_or(0);
  if (index >= settings_.networks.list.size()) return nullptr;
  return &settings_.networks.list[index];
}

std::optional<FlowFile> Sender::FlowFileOf(const Box& box, const Network& network) {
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

void Sender::Poll(const Box& box) {
  Finish();
  const Network* network = NetworkOf(box);
  if (network == nullptr) {
    return sink_.Report(events::PollNeedsOutbound{AddressText(box.address)});
  }
  const std::optional<FlowFile> flow = FlowFileOf(box, *network);
  if (!flow) return;
  for (const std::string& dir : flow->dirs) {
    const Result made = platform_.MakeDir(dir);
    if (made != kOk && made != kAlreadyExists) {
      return sink_.Report(events::PollMade{flow->flow, made});
    }
    if (const Result held = platform_.HoldTree(dir); !held.ok()) {
      return sink_.Report(events::PollMade{flow->flow, held});
    }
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

void Sender::WarnIfMailerMayNot(const std::string& mailer_dir, const std::string& source,
                                SendAction action) {
  OwnerRights rights;
  if (!platform_.OwnerMay(mailer_dir, source, &rights).ok()) return;  // nothing to judge by
  if (action == SendAction::kErase && !rights.erase) {
    sink_.Report(events::MailerMayNot{rights.user, mailer_dir, source, "erase",
                                      "no write and search permission on its directory"});
  } else if (action == SendAction::kTruncate && !rights.truncate) {
    sink_.Report(events::MailerMayNot{rights.user, mailer_dir, source, "truncate",
                                      "no write permission on it"});
  }
}

void Sender::WriteLists() {
  std::vector<Listed> outcomes;
  for (const WaitingList& list : lists_) {
    // A stale busy flag taken over, say, is said before the line of the list's first send.
    SlotFront on_way = list_sends_[list.first_send].second.Front();
    outcomes.push_back(list.flow_file ? AppendToFlowFile(list.flow, list.lines, on_way)
                                      : AppendToList(list.box_path, list.lines));
    listings_.Changed(DirectoryPart(list.name));
  }
  for (auto& [list, slot] : list_sends_) {
    const Listed& listed = outcomes[list];
    if (listed.kind == Listed::Kind::kBusy) {
      slot.Fill(events::NodeBusy{lists_[list].name});
    } else {
      slot.Fill(events::ListUpdated{lists_[list].name, listed.result});
    }
  }
  lists_.clear();
  list_index_.clear();
  list_dirs_.clear();
  list_sends_.clear();
  list_bytes_ = 0;
}

Sender::Listed Sender::AppendToList(const std::string& box_path, const std::string& lines) {
  File turn;
  const Result locked = platform_.LockDir(box_path, &turn);
  if (locked != kOk) return {Listed::Kind::kDone, locked};  // a box that is gone
  return UpdateList(box_path + kListFileName, lines);
}

Sender::Listed Sender::UpdateList(const std::string& list_name, const std::string& lines) {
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

Sender::Listed Sender::AppendToFlowFile(const FlowFile& flow, const std::string& lines,
                                        EventSink& on_way) {
  for (const std::string& dir : flow.dirs) {
    const Result made = platform_.MakeDir(dir);
    if (made != kOk && made != kAlreadyExists) return {Listed::Kind::kDone, made};
    // A zone's outbound lies beside the outbound, and is held like it.
    const Result held = platform_.HoldTree(dir);
    if (!held.ok()) return {Listed::Kind::kDone, held};
  }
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

void Sender::CopyFile(const std::string& dir, const std::string& name, SendAction action,
                      const std::string& box_path, bool exact) {
  // The first send of a name into a box takes it, as if none waited.
  if (waiting_names_.count(box_path + name)) FinishCopies();
  WaitingCopy copy;
  copy.dir = dir;
  copy.name = name;
  copy.full_source = platform_.FullPath(dir + name);
  copy.box_path = box_path;
  copy.action = action;
  Result step = OpenSource(copy);
  // One that may not be read is passed over by a wildcard, and said when it was asked for by
  // name.
  if (step == kAccessDenied && step.error() != EISDIR && step.error() != EINVAL) {
    if (exact) {
      sink_.Report(events::CopyDone{copy.full_source, box_path, events::Copy::kFailed, Why(step)});
    }
    return;
  }
  // A copy long enough to watch is shown before it starts, its name checked first; a small one
  // gets its whole line once it is done, and the name it takes is checked as it takes it.
  copy.shown = step.ok() && copy.before.size >= kWatchedSize;
  if (copy.shown) Finish();
  if (copy.shown && AlreadyThere(box_path + name)) return;
  // The copy grows where no mailer can see it and takes its own name only once it is whole. It
  // has its source's permissions, as with cp: a private source gives a private copy.
  if (step.ok()) {
    step = platform_.CreateTemporary(box_path, copy.before.permissions, &copy.temp, &copy.out);
  }
  copy.named = Result(kFailed);
  if (!step.ok()) {
    copy.why = Why(step);
  } else if (CopyVerified(copy.in.handle(), copy.out.handle(), action, copy.before, &copy.why)) {
    // binkd sends the file's time along: the receiver sees the file's own date, not the hour it
    // was queued.
    if (const Result dated = platform_.SetModified(copy.out.handle(), copy.before.modified_ns);
        !dated.ok()) {
      copy.why = Why(dated);
      copy.out = File();
      if (!copy.temp.empty()) (void)platform_.Erase(copy.temp);
      return Report(copy, events::Copy::kFailed);
    }
    if (action != SendAction::kKeep) return Wait(std::move(copy));
    copy.named = NameCopy(std::move(copy.out), copy.temp, box_path + name);
  } else if (!copy.temp.empty()) {
    copy.out = File();
    (void)platform_.Erase(copy.temp);
  }
  if (copy.named == kOk) listings_.Changed(box_path);
  Report(copy, copy.named == kOk ? events::Copy::kCopied : events::Copy::kFailed);
}

Result Sender::OpenSource(WaitingCopy& copy) {
  const std::string source = copy.dir + copy.name;
  // Opened for reading only, so that a source that may be read is sent, whoever owns it and
  // whatever its write bits; one to be truncated for writing too where it may be, as it is cut
  // through this very handle.
  const bool cut = copy.action == SendAction::kTruncate;
  Result opened =
      platform_.Open(source, cut ? Access::kReadWrite : Access::kRead, &copy.in, &copy.before);
  // A link is never truncated through; what it leads to may still be copied, and stays whole.
  const bool link = opened.error() == static_cast<int>(std::errc::too_many_symbolic_link_levels);
  if (cut && (opened == kAccessDenied || link)) {
    copy.cut_refused = opened;
    opened = platform_.Open(source, Access::kRead, &copy.in, &copy.before);
  }
  return opened;
}

void Sender::Wait(WaitingCopy copy) {
  if (!copy.shown) copy.slot = sink_.Reserve();
  waiting_sources_.insert(copy.full_source);
  waiting_boxes_.insert(copy.box_path);
  waiting_names_.insert(copy.box_path + copy.name);
  waiting_bytes_ += copy.before.size;
  const bool alone = copy.shown;
  copies_.push_back(std::move(copy));
  if (alone || copies_.size() >= kBatchFiles || waiting_bytes_ >= kBatchBytes) FinishCopies();
}

void Sender::FinishCopies() {
  if (copies_.empty()) return;
  // Every copy is on the disk under its own name before any source goes; the disk is waited for
  // about once for them all.
  for (const WaitingCopy& copy : copies_) platform_.StartSync(copy.out.handle());
  std::map<std::string, Result> synced;  // by box
  for (WaitingCopy& copy : copies_) {
    NameDurably(copy);
    if (copy.named == kOk) synced.emplace(copy.box_path, Result());
  }
  for (auto& [box, result] : synced) {
    listings_.Changed(box);
    result = platform_.SyncDir(box);
  }
  bool aside = false;
  for (WaitingCopy& copy : copies_) {
    const auto box = synced.find(copy.box_path);
    Prepare(copy, box == synced.end() ? Result() : box->second);
    aside = aside || !copy.aside.empty();
  }
  // A writer that found a name just before it went aside gets to the lease now, and waits there,
  // or (without a lease) writes.
  if (aside) platform_.Sleep(kSettleMs);
  for (WaitingCopy& copy : copies_) {
    Complete(copy);
    Report(copy, copy.outcome);
  }
  copies_.clear();
  waiting_sources_.clear();
  waiting_boxes_.clear();
  waiting_names_.clear();
  waiting_bytes_ = 0;
}

void Sender::NameDurably(WaitingCopy& copy) {
  copy.named = platform_.Sync(copy.out.handle());
  if (copy.named == kOk) {
    copy.named = NameCopy(std::move(copy.out), copy.temp, copy.box_path + copy.name);
  } else {
    copy.out = File();
    if (!copy.temp.empty()) (void)platform_.Erase(copy.temp);
  }
}

void Sender::Prepare(WaitingCopy& copy, const Result& box_synced) {
  const std::string source = copy.dir + copy.name, destination = copy.box_path + copy.name;
  const Handle in = copy.in.handle();
  copy.outcome = events::Copy::kFailed;
  if (copy.named != kOk) return;
  if (!box_synced.ok()) {
    (void)platform_.Erase(destination);  // maybe not on the disk
    copy.why = Why(box_synced);
    return;
  }
  // Writers that open the source wait from here until it is gone, so that nothing they add is
  // lost with it; one that has it open already could add at any moment, and so it stays.
  const Result lease = platform_.Lease(in);
  copy.leased = lease == kOk;
  FileStamp now, named;
  // Right before it goes, the source must still be the file that was copied, as it was.
  if (lease == kLockBusy || platform_.Stamp(in, &now) != kOk || now != copy.before ||
      platform_.StampOf(source, &named) != kOk || named != copy.before) {
    (void)platform_.Erase(destination);
    copy.why =
        lease == kLockBusy ? "another program has the source open, so it stays whole" : kChanged;
    return;
  }
  // A read-only source is copied and kept, also where this process could change it anyway
  // (root): the owner's write bit says it is not to be changed.
  copy.outcome = events::Copy::kSourceKept;
  if (ReadOnly(now)) {
    copy.why = Why(Result(kAccessDenied, 0));
    return;
  }
  if (copy.action == SendAction::kTruncate) {
    const Result cut = platform_.Truncate(in, 0);
    if (cut == kOk) copy.outcome = events::Copy::kCopied;
    // A source opened for reading alone cannot be cut, for the reason its opening gave.
    copy.why = cut == kOk ? "" : Why(copy.cut_refused.ok() ? cut : copy.cut_refused);
    return;
  }
  // The source leaves its name first: a writer that opens that name from now on makes a new file.
  Result moved;
  const std::string aside = FirstFreeName(PrivateStem(platform_, source, true, kAsideSuffix),
                                          kAsideSuffix, [&](const std::string& name) {
                                            moved = platform_.Rename(source, name, false);
                                            return moved == kAlreadyExists;
                                          });
  if (moved == kOk) {
    copy.aside = aside;
  } else {
    copy.why = Why(moved);
  }
}

void Sender::Complete(WaitingCopy& copy) {
  const Handle in = copy.in.handle();
  if (!copy.aside.empty()) {
    const std::string source = copy.dir + copy.name;
    FileStamp now;
    if ((copy.leased && platform_.LeaseBroken(in)) || platform_.Stamp(in, &now) != kOk ||
        now != copy.before) {
      // It gets its name back, and what the writer adds stays in it.
      (void)platform_.Rename(copy.aside, source, false);
      (void)platform_.Erase(copy.box_path + copy.name);
      copy.outcome = events::Copy::kFailed;
      copy.why = kChanged;
    } else if (const Result erased = platform_.Erase(copy.aside); erased == kOk) {
      copy.outcome = events::Copy::kCopied;
      listings_.Erased(copy.dir, copy.name);
    } else {
      (void)platform_.Rename(copy.aside, source, false);
      copy.why = Why(erased);
    }
  }
  if (copy.leased) platform_.EndLease(in);
  copy.in = File();
}

void Sender::Report(WaitingCopy& copy, events::Copy outcome) {
  const std::string destination = copy.box_path + copy.name;
  const std::string why = copy.why.empty() && !copy.named.ok() ? NotNamed(copy.named) : copy.why;
  Event event = events::CopyDone{copy.full_source, copy.box_path, outcome, why};
  // A name taken meanwhile is a failed copy for one watched, which was said to go there.
  if (!copy.shown && copy.named == kAlreadyExists) {
    if (!Openable(destination)) {
      copy.slot = OrderSlot();  // no line
      return;
    }
    event = events::AlreadyThere{destination};
  }
  if (copy.slot.held()) {
    copy.slot.Fill(std::move(event));
  } else {
    sink_.Report(std::move(event));
  }
}

bool Sender::AlreadyThere(const std::string& destination) {
  if (!platform_.Exists(destination)) return false;
  if (Openable(destination)) sink_.Report(events::AlreadyThere{destination});
  return true;
}

bool Sender::Openable(const std::string& destination) {
  // A read-only file is passed over without a word, also where this process could write it
  // anyway (root): the owner's write bit tells, as for a source.
  File probe;
  FileStamp stamp;
  return platform_.Open(destination, Access::kReadWrite, &probe, &stamp) == kOk && !ReadOnly(stamp);
}

bool Sender::CopyVerified(Handle in, Handle out, SendAction action, const FileStamp& before,
                          std::string* why) {
  int64_t written = 0;
  FileStamp after;
  Result step = CopyData(in, out, before.size, &written);
  if (step.ok()) step = platform_.Stamp(in, &after);
  if (!step.ok()) {
    *why = Why(step);
  } else if (after.size != written) {
    *why = "the copy has " + std::to_string(written) + " of the source's " +
           std::to_string(after.size) + " bytes";
  } else if (action != SendAction::kKeep && after != before) {
    // A source that goes afterwards must not have changed meanwhile: what a writer added to it
    // would be lost.
    *why = kChanged;
  }
  return why->empty();
}

Result Sender::NameCopy(File out, const std::string& temp, const std::string& destination) {
  const Result named = platform_.NameTemporary(out.handle(), temp, destination);
  const Result closed = out.Close();
  if (named == kOk && closed == kOk) return kOk;
  // What failed to close whole goes again, under whichever name it had by then.
  if (named == kOk) {
    (void)platform_.Erase(destination);
  } else if (!temp.empty()) {
    (void)platform_.Erase(temp);
  }
  return named == kOk ? closed : named;
}

Result Sender::CopyData(Handle in, Handle out, int64_t size, int64_t* written) {
  if (buffer_.empty()) return kOk;  // no buffer copies no byte
  const Result kernel = platform_.CopyRange(in, out, size, written);
  if (kernel != kOk && kernel != kNotSupported) return kernel;
  // The kernel may stop short, even copy nothing at first (files whose size it does not know):
  // the rest is read, from where it stopped.
  if (kernel == kOk && *written == size) return kOk;
  for (;;) {
    size_t got = 0;
    const Result read = platform_.Read(in, buffer_.data(), buffer_.size(), &got);
    if (!read.ok() || got == 0) return read;
    const Result put = platform_.Write(out, buffer_.data(), got);
    if (!put.ok()) return put;
    *written += static_cast<int64_t>(got);
  }
}

}  // namespace sackkpr
