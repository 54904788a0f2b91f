#include "boxes/send_files.h"

#include <algorithm>
#include <cerrno>

#include "boxes/list_file.h"
#include "boxes/parallel_each.h"
#include "io/read_only.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {

constexpr char kListFileName[] = "TOBESENT.$$$";
// Names that a thread of their own looks up ahead in a box at least.
constexpr size_t kLookUpsPerThread = 64;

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

// The full path of the entry `name` of the directory of the full path `full_dir`.
std::string InDir(const std::string& full_dir, const std::string& name) {
  return EndsInSeparator(full_dir) ? full_dir + name : full_dir + kSeparator + name;
}

// Why a copy could not take its name.
std::string NotNamed(const Result& named) {
  return named == kAlreadyExists ? "a file of that name came into the box meanwhile" : Why(named);
}

}  // namespace

Sender::Sender(Platform& platform, EventSink& sink, const DeskSettings& settings, int jobs)
    : platform_(platform),
      sink_(sink),
      copier_(platform, settings.copy_buffer_size),
      listings_(platform),
      writer_(platform, sink, settings),
      barrier_(platform, copier_, writer_,
               {[this](CopyWork& work, OrderSlot& slot) {
                  if (work.named == kOk) listings_.Changed(work.box_path);
                  if (work.outcome == events::Copy::kCopied && !work.aside.empty()) {
                    listings_.Erased(work.dir, work.name);
                  }
                  Report(work, slot, work.outcome);
                },
                [this](const std::string& dir) { listings_.Changed(dir); }},
               jobs),
      pool_(platform, settings.copy_buffer_size, jobs),
      jobs_(static_cast<size_t>(std::max(jobs, 1))) {}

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
  const std::string full_dir = platform_.FullPath(dir);
  const std::vector<std::string> names = Matching(dir, full_dir, pattern);
  // A name without wildcards asks for that one file: one that is not sent is said.
  const bool exact = pattern.find_first_of("*?") == std::string::npos;
  if (names.empty() && exact) {
    sink_.Report(events::NotSent{mask, NotThere(mask, pattern)});
  } else if (names.empty()) {
    sink_.Report(events::NothingMatches{mask});
  }
  if (list_mode) {
    ListFiles(full_dir, names, action, box);
  } else {
    const Place place{dir, full_dir, platform_.FullPath(box.path)};
    LookUpAhead(box.path, names);
    for (const std::string& name : names) CopyFile(place, name, action, box.path, exact);
  }
}

void Sender::LookUpAhead(const std::string& box_path, const std::vector<std::string>& names) {
  // Naming a copy looks its name up in the box under the box's lock, which the jobs take one
  // after another. Looked up before, side by side, a free name is known to the kernel and the
  // naming is short: about a fifth less time for many jobs into one box. One job would only
  // look the names up earlier.
  if (jobs_ <= 1 || names.size() < 2 * kLookUpsPerThread) return;
  ParallelEach(names.size(), jobs_, kLookUpsPerThread,
               [&](size_t at) { (void)platform_.Exists(box_path + names[at]); });
}

std::string Sender::NotThere(const std::string& name, const std::string& leaf) {
  if (name.empty()) return "no file is named";
  File file;
  const Result opened = platform_.Open(name, Access::kRead, &file);
  if (!opened.ok()) return Why(opened);
  if (leaf.starts_with('.')) return "its name begins with '.', and hidden files are never sent";
  return "its directory cannot be read";
}

std::vector<std::string> Sender::Matching(const std::string& dir, const std::string& full_dir,
                                          const std::string& pattern) {
  // A mask over a box sees the copies made into it so far; one over the sources that go, the
  // sources gone.
  if (InFlight(full_dir)) Collect(true);
  barrier_.Barrier(full_dir);
  std::vector<std::string> names = listings_.Matching(dir, pattern);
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
  const Result lease = platform_.HoldOff(file.handle(), HoldOp::kLease);
  if (lease == kLockBusy) {
    return sink_.Report(events::LeftoverKept{name, "another program has it open"});
  }
  std::string why;
  if (platform_.Stamp(file.handle(), &stamp) != kOk || platform_.StampOf(name, &named) != kOk ||
      named != stamp) {
    why = kSourceChanged;  // replaced meanwhile: looked at again by the next run
  } else if (stamp.modified_ns >= stamp.changed_ns) {
    why = "it was written to after it was set aside";
  } else if (const Result erased = platform_.Erase(name); erased != kOk) {
    why = Why(erased);
  }
  if (lease == kOk) (void)platform_.HoldOff(file.handle(), HoldOp::kEndLease);
  if (why.empty()) {
    sink_.Report(events::LeftoverErased{name});
  } else if (why != kSourceChanged) {
    sink_.Report(events::LeftoverKept{name, why});
  }
}

void Sender::Finish() {
  Collect(true);
  barrier_.Barrier("");
}

void Sender::Poll(const Box& box) {
  Finish();
  writer_.Poll(box);
}

void Sender::ListFiles(const std::string& full_dir, const std::vector<std::string>& names,
                       SendAction action, const Box& box) {
  const std::string prefix =
      action == SendAction::kKeep ? std::string() : std::string(1, static_cast<char>(action));
  std::string lines;
  // The mailer carries out the action as the owner of the directory it reads the list in.
  const Network* network = writer_.NetworkOf(box);
  const std::string mailer_dir = network == nullptr ? box.path : network->outbound;
  for (const std::string& name : names) {
    const std::string path = InDir(full_dir, name);
    // A line end or Ctrl-Z in a name would smuggle a line of its own, with its own action, into
    // the mailer's list: such a name cannot be listed.
    if (HasControlCharacter(path)) continue;
    lines += prefix + path + "\r\n";
    if (action != SendAction::kKeep) WarnIfMailerMayNot(mailer_dir, path, action);
  }
  // The lines of many sends into one list go in at once: each send's line waits for that.
  ListLines list{box.path + kListFileName, box.path, network != nullptr, {}, std::move(lines)};
  if (list.flow_file) {
    const std::optional<FlowFile> flow = writer_.FlowFileOf(box, *network);
    if (!flow) return;
    list.flow = *flow;
    list.name = list.flow.flow;
    // The mailer calls the node for every flow file, an empty one too.
    if (list.lines.empty()) return sink_.Report(events::NothingListed{list.name});
  }
  barrier_.Hold(std::move(list), sink_.Reserve());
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

void Sender::CopyFile(const Place& place, const std::string& name, SendAction action,
                      const std::string& box_path, bool exact) {
  CopyWork work;
  work.dir = place.dir;
  work.name = name;
  work.full_source = InDir(place.full_dir, name);
  work.box_path = box_path;
  work.destination = box_path + name;
  work.action = action;
  work.exact = exact;
  // The first send of a name into a box takes it, as if none waited.
  if (InFlight(work.destination)) Collect(true);
  barrier_.Barrier(work.destination);
  Given given{sink_.Reserve(), {}};
  // With one job a copy is made as it is given: none is in flight when the next one looks.
  if (jobs_ > 1) {
    given.paths = {work.destination, place.full_box};
    if (action != SendAction::kKeep) given.paths.push_back(place.full_dir);
    for (const std::string& path : given.paths) ++in_flight_[path];
  }
  given_.push_back(std::move(given));
  pool_.Submit(std::move(work));
  Collect(false);
}

bool Sender::InFlight(const std::string& path) const { return in_flight_.count(path) > 0; }

void Sender::Collect(bool all) {
  while (pool_.size() > 0 && (all || pool_.Ready())) {
    CopyWork work = pool_.Take();
    Given given = std::move(given_.front());
    given_.pop_front();
    for (const std::string& path : given.paths) {
      if (--in_flight_[path] == 0) in_flight_.erase(path);
    }
    Settle(work, given.slot);
  }
}

void Sender::Settle(CopyWork& work, OrderSlot& slot) {
  switch (work.stage) {
    case CopyWork::Stage::kUnreadable:
      if (work.exact) {
        slot.Fill(events::CopyDone{work.full_source, work.box_path, events::Copy::kFailed,
                                   Why(work.opened)});
      }
      return;
    case CopyWork::Stage::kWatched:
      // Checked once every copy before it is done: the name is free, or said to be taken.
      if (AlreadyThere(work.destination, slot)) return;
      copier_.Continue(work);
      if (work.stage == CopyWork::Stage::kVerified)
        return barrier_.Hold(std::move(work), std::move(slot));
      break;
    case CopyWork::Stage::kVerified:
      return barrier_.Hold(std::move(work), std::move(slot));
    case CopyWork::Stage::kDone:
      break;
  }
  if (work.named == kOk) listings_.Changed(work.box_path);
  Report(work, slot, work.named == kOk ? events::Copy::kCopied : events::Copy::kFailed);
}

void Sender::Report(CopyWork& work, OrderSlot& slot, events::Copy outcome) {
  // A name taken meanwhile is a failed copy for one watched, which was said to go there.
  if (!work.watched && work.named == kAlreadyExists) {
    if (Openable(work.destination)) {
      slot.Fill(events::AlreadyThere{work.destination});
    } else {
      slot = OrderSlot();  // no line
    }
    return;
  }
  std::string why = work.why.empty() && !work.named.ok() ? NotNamed(work.named) : work.why;
  slot.Fill(events::CopyDone{std::move(work.full_source), std::move(work.box_path), outcome,
                             std::move(why)});
}

bool Sender::AlreadyThere(const std::string& destination, OrderSlot& slot) {
  if (!platform_.Exists(destination)) return false;
  if (Openable(destination)) slot.Fill(events::AlreadyThere{destination});
  return true;
}

bool Sender::Openable(const std::string& destination) {
  // A read-only file is passed over without a word, also where this process could write it
  // anyway (root): the owner's write bit tells, as for a source.
  File probe;
  FileStamp stamp;
  return platform_.Open(destination, Access::kReadWrite, &probe, &stamp) == kOk && !ReadOnly(stamp);
}

}  // namespace sackkpr
