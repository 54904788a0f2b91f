/*
 * Turns an event into the lines that stand for it on the console and in the log. LinesOf visits
 * the variant, overload resolution picks the Words function for the event's type, and AsLines
 * brings its one line or its list into a vector. Most Words functions build their text through
 * Done, Failure, Detail or Shown, which put the mark in front and set how the line counts, whether
 * a quiet run shows it and whether it is logged; a few fill an EventLine by hand and have no mark.
 * No state is kept between events.
 */
#include "io/event_lines.h"

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace sackkpr {

namespace {

using Mark = Log::Mark;

// The space is part of the mark and also ends the hex escape, so the words that follow are joined
// without a blank of their own.
constexpr char kMark[] = "\xFE ";  // the square that begins every action line

// An action line's text, the mark and then the words, made in one piece.
std::string Marked(std::initializer_list<std::string_view> words) {
  // sizeof counts the terminating zero, hence the minus one: the mark is two bytes. Summing the
  // sizes first lets the text grow without a second allocation.
  size_t size = sizeof(kMark) - 1;
  for (std::string_view word : words) size += word.size();
  std::string text;
  text.reserve(size);
  text += kMark;
  for (std::string_view word : words) text += word;
  return text;
}

// An action line: what was done, a failure, or a detail (`always` shown, or only without -q).
EventLine Done(std::initializer_list<std::string_view> words) { return {Marked(words)}; }
EventLine Done(const std::string& text) { return {Marked({text})}; }
EventLine Failure(std::initializer_list<std::string_view> words) {
  return {Marked(words), Mark::kFailure};
}
EventLine Failure(const std::string& text) { return {Marked({text}), Mark::kFailure}; }
// A detail does not count as a failure. With the default for `always`, a quiet run leaves it out.
EventLine Detail(const std::string& text, bool always = false) {
  return {Marked({text}), Mark::kDetail, always};
}
// A line of what waits: always shown, never logged.
EventLine Shown(const std::string& text) { return {Marked({text}), Mark::kDetail, true, false}; }

// An empty name stands for standard input and gets no quotes, so callers must not add quotes of
// their own around the result.
std::string ListName(const std::string& name) {
  return name.empty() ? std::string("standard input") : "'" + name + "'";
}

// The words of a line that says what was not done, with the reason after them: "-Don't make."
// becomes "-Don't make: Permission denied.".
std::string Because(std::string_view words, const std::string& why) {
  // Without a reason the words stay whole, final full stop included, so callers can pass an empty
  // `why` as it is.
  if (why.empty()) return std::string(words);
  if (words.ends_with('.'))
    return std::string(words.substr(0, words.size() - 1)) + ": " + why + ".";
  // Words that don't end in a full stop get none after the reason either. Callers use this to
  // close a quote: "'" with the reason "No such file" becomes "': No such file", and with no
  // reason just "'".
  return std::string(words) + ": " + why;
}

// "1 byte", "2 bytes".
std::string Bytes(int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Ends in a comma and a blank, since callers put the byte count right behind it.
std::string Files(int64_t count) {
  return std::to_string(count) + (count == 1 ? " file, " : " files, ");
}

// Whole units, rounded down: 3599 seconds are "59 min", 3600 are "1 h", and hours go on up to 47
// before 172800 seconds become "2 days", so "1 days" can't come up.
std::string Age(int64_t seconds) {
  if (seconds < 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

// A time that lies ahead of the clock gives a negative age; it is shown as "0 min".
std::string AgeSince(int64_t seconds) { return Age(std::max<int64_t>(0, seconds)); }

constexpr char kNothingDone[] = " - nothing is done.";

}  // namespace

// Tells apart failures that share kAccessDenied by their error number: 0 and EINVAL have words of
// their own, while another number, such as EACCES, falls through to the system's reason.
std::string Why(const Result& failure) {
  if (failure.error() == static_cast<int>(std::errc::too_many_symbolic_link_levels)) {
    return "it is a symbolic link, which is never followed";
  }
  // The program's own refusal: a file it never erases, truncates or replaces.
  if (failure == kAccessDenied && failure.error() == 0) return "it is read-only";
  if (failure == kAccessDenied && failure.error() == EINVAL) return "it is no regular file";
  return failure.reason();
}

}  // namespace sackkpr

// The words of every event, one function each.
namespace sackkpr::events {
namespace {

// ---- The run, its log and its configuration ----
std::vector<EventLine> Words(const RunStarted&) { return {}; }
// An empty list, so no line at all. If the return type were EventLine, the same braces would make
// one blank line.
std::vector<EventLine> Words(const RunFinished&) { return {}; }
EventLine Words(const LogNotOpened& e) {
  // The name's closing quote goes through Because, so it is there with or without a reason.
  return Detail("Can't open the log file '" + e.name + Because("'", e.why), true);
}
EventLine Words(const WaitingForConfig& e) {
  return Detail("Waiting for another run to finish with '" + e.config + "'");
}
EventLine Words(const ConfigNameTooLong& e) {
  return Failure("The configuration file name has " + std::to_string(e.length) +
                 " characters, more than " + std::to_string(kPathMax) +
                 ": no configuration file is used");
}
EventLine Words(const ValueTooLong& e) {
  // kNothingDone goes at the end, after the numbers, and brings its own dash and full stop.
  return Failure("Line " + std::to_string(e.line) + " of '" + e.config + "' not used: " + e.key +
                 " has " + std::to_string(e.length) + " characters, more than a path can have (" +
                 std::to_string(kPathMax) + ")" + kNothingDone);
}
EventLine Words(const TooManyBoxes& e) {
  return Detail("Too many '" + e.key + "' lines: the first " + std::to_string(e.kept) +
                    " are used and the configuration file keeps its own",
                true);
}
EventLine Words(const NotSaved& e) {
  // The reason replaces the final full stop: "... of this run are not saved: No space left on
  // device."
  return Failure("Can't write '" + e.config +
                 Because("' - the registrations of this run are not saved.", e.why));
}
EventLine Words(const RegistrationsIgnored& e) {
  return Detail("The registered boxes in '" + e.config +
                    "' are not used: with Registry they are kept in '" + e.registry + "'",
                true);
}
// The message is taken as it is, without the mark, but still counts as a failure.
EventLine Words(const ProgramFileUnchecked& e) { return {e.message, Mark::kFailure}; }
EventLine Words(const ConfigUnreadable& e) {
  return Failure("Can't read '" + e.config + "': " + e.why + kNothingDone);
}
EventLine Words(const ConfigCreated& e) {
  return Detail("There was no '" + e.name + "': made empty, the defaults are used");
}
EventLine Words(const UnknownKey& e) {
  std::string text = "Line " + std::to_string(e.line) + " of '" + e.config + "' not used: '" +
                     e.key + "' is no key of [Main]";
  // The hint appears only when a likely key is known; `blanks` matters only inside it, so blanks
  // without a `meant` go unsaid.
  if (!e.meant.empty()) text += " (meant: " + e.meant + (e.blanks ? ", without the blanks)" : ")");
  return Detail(text, true);
}
EventLine Words(const UnknownBoxStyle& e) {
  return Detail("Unknown BoxNames '" + e.value + "': the TMail names are used", true);
}
EventLine Words(const UnknownDomain& e) {
  return Detail(
      "Domain '" + e.value + "' is no single word of letters, digits, '-' and '_': fidonet is used",
      true);
}
EventLine Words(const NoOwnAddress& e) {
  return Detail("Address '" + e.text + "' of the configuration is no address: not used", true);
}
EventLine Words(const BinkdUnreadable& e) {
  return Failure((e.line == 0 ? "Can't read binkd's '" + e.file + "'"
                              : "Line " + std::to_string(e.line) + " of binkd's '" + e.file + "'") +
                 ": " + e.why + kNothingDone);
}
EventLine Words(const BinkdOverridden& e) {
  std::string list;
  // The comma goes before each key but the first, so two keys read "A, B" and one key stands
  // alone.
  for (const std::string& key : e.keys) list += (list.empty() ? "" : ", ") + key;
  return Detail("'" + e.config + "' overrides binkd's '" + e.binkd + "': " + list, true);
}
// Passed on without the mark, as the line is already worded. It counts as a failure and is shown
// by a quiet run.
EventLine Words(const Refused& e) { return {e.line, Mark::kFailure, true}; }

// ---- Batch lists and mask lists ----
EventLine Words(const ListNotRead& e) {
  return Failure("Can't read the list " + ListName(e.list) + ": " + e.why.reason());
}
EventLine Words(const ListUnreadable& e) {
  return Failure("Can't read line " + std::to_string(e.line) + " of " + ListName(e.list) + ": " +
                 e.why.reason() + " - the rest is skipped.");
}
EventLine Words(const LineSkipped& e) {
  return Failure("Line " + std::to_string(e.line) + " of " + ListName(e.list) +
                 " skipped: " + e.why);
}

// ---- Boxes ----
EventLine Words(const BoxMade& e) {
  const std::string text = "Make filebox '" + e.name + "' ";
  // A box that could not be made reads "Make filebox 'x' -Don't make: Permission denied." The
  // leading text, with its blank after the quote, is common to both outcomes.
  return e.made ? Done(text + "- Ok.") : Failure(text + Because("-Don't make.", e.why));
}
EventLine Words(const NoAddress& e) {
  return Failure("No filebox for '" + e.text + "': it is no address");
}
EventLine Words(const AddressIncomplete& e) {
  return Failure("No filebox for '" + e.text + "': it needs its " + e.parts +
                 ", or an Address line in the configuration to complete it");
}
EventLine Words(const UnknownNetwork& e) {
  return Failure("No filebox for '" + e.text + "': no domain line names '" + e.domain + "'");
}
EventLine Words(const NoBoxName& e) {
  // The range named follows the box name style that was tried, so the limits here must stay in
  // step with what that style can hold.
  return Failure("No filebox for '" + e.address +
                 (e.short_names ? "': zones and points go up to 1023, nets and nodes up to 32767"
                                : "': every part goes from 0 to 65535"));
}
EventLine Words(const NoFlavouredBox& e) {
  return Failure("No filebox for '" + e.address + "' " + e.flavour +
                 ": box names of TMail or Long say only normal and hold; set BoxNames=Brake, or "
                 "send with -T into an Outbound");
}
EventLine Words(const RegistryFull& e) {
  return Failure("Can't register filebox '" + e.name + "': " + std::to_string(e.count) +
                 " boxes are registered already");
}
EventLine Words(const BoxRemoved& e) {
  const std::string text = "Remove filebox '" + e.name + "' ";
  // Forgetting a box counts as done, just as removing it does; only kKept leaves the switch and
  // becomes a failure with its reason. There is no default, so a new Removal value would also end
  // up as that failure unless given a case.
  switch (e.removal) {
    case Removal::kRemoved:
      return Done(text + " - Ok.");
    case Removal::kForgotten:
      return Done(text + " - remove from my memory.");
    case Removal::kKept:
      break;
  }
  return Failure(text + Because(" Don't remove.", e.why));
}
// One summary line and then one line for each file. Two files of 100 and 1 bytes give "2 files,
// 101 bytes" first, then their names with "100 bytes" and "1 byte".
std::vector<EventLine> Words(const Discarded& e) {
  int64_t bytes = 0;
  for (const ErasedFile& file : e.files) bytes += file.size;
  // Mail that was never fetched: said under -q too.
  std::vector<EventLine> lines{Detail("Discarded for " + e.destination + ": " +
                                          Files(static_cast<int64_t>(e.files.size())) +
                                          Bytes(bytes),
                                      true)};
  for (const ErasedFile& file : e.files) {
    // The three flags are always, logged and shown: these lines go to the log alone, so the
    // console has just the total. The box ends in a separator, so the file name follows it
    // directly.
    lines.push_back({"Discarded '" + e.box + file.name + "', " + Bytes(file.size), Mark::kDetail,
                     false, true, false});
  }
  return lines;
}
EventLine Words(const NoBoxRoot& e) {
  return Failure("Can't read the box root '" + e.root + Because("'", e.why));
}

// ---- Sending files ----
EventLine Words(const CopyDone& e) {
  // Only a full copy is done. A copy whose source stayed behind says "Ok, source kept" but is
  // still marked as a failure, so it counts against the run.
  const bool copied = e.outcome == Copy::kCopied;
  const std::string end =
      copied ? "- Ok."
             : Because(e.outcome == Copy::kSourceKept ? "- Ok, source kept." : "- Don't copying.",
                       e.why);
  // The list holds views into `e` and `end`, not copies. It is named because both outcomes use it,
  // and `end` must outlive the call that joins it.
  const std::initializer_list<std::string_view> words = {"Copying '", e.source, "' to '",
                                                         e.box,       "' ",     end};
  return copied ? Done(words) : Failure(words);
}
EventLine Words(const AlreadyThere& e) {
  return Failure("File already exist '" + e.destination + "'");
}
EventLine Words(const NotSent& e) { return Failure("Can't send '" + e.name + "': " + e.why); }
// A mask that matches nothing is a detail and leaves the run's result alone, while a file asked
// for by name and not sent is a failure.
EventLine Words(const NothingMatches& e) { return Detail("No file matches '" + e.mask + "'"); }
EventLine Words(const LeftoverErased& e) {
  return Detail("Leftover '" + e.name + "' of an ended run erased");
}
EventLine Words(const LeftoverKept& e) {
  return Detail("Leftover '" + e.name + "' of an ended run kept: " + e.why);
}
EventLine Words(const ListUpdated& e) {
  if (e.result.ok()) return Done("Update '" + e.list + "'");
  // Why is asked only after ok() has been ruled out, as it words a failure.
  return Failure("Update '" + e.list + "' - Don't update: " + Why(e.result) + ".");
}
EventLine Words(const NothingListed& e) {
  // Having nothing to list counts as done, unlike the busy node below, whose flow file is left
  // alone as a failure.
  return Done("Update '" + e.list + "' - nothing listed.");
}
EventLine Words(const NodeBusy& e) {
  return Failure("Update '" + e.flow_file + "' - Don't update: the node is busy.");
}
EventLine Words(const MailerMayNot& e) {
  return Failure("Listed '" + e.source + "', but " + e.user + ", who owns '" + e.dir +
                 "', may not " + e.what + " it: " + e.why);
}
EventLine Words(const ZoneUnreadable& e) {
  return Failure("No flow file for " + e.address + " in '" + e.outbound +
                 "': binkd cannot read a directory of a zone above 4095 outside the domain's own "
                 "zone");
}
EventLine Words(const OutboundZoneUnknown& e) {
  return Failure("No flow file for " + e.address + " in '" + e.outbound +
                 "': the outbound's zone is not known; set OutboundZone, or an Address");
}
EventLine Words(const PollMade& e) {
  if (e.result.ok()) return Done("Poll '" + e.flow_file + "' - Ok.");
  return Failure("Poll '" + e.flow_file + "' - Don't make: " + Why(e.result) + ".");
}
EventLine Words(const PollThere& e) {
  // A poll that is already there serves as well as a new one, so it is no failure.
  return Done("Poll '" + e.flow_file + "' - Ok, it is there already.");
}
EventLine Words(const PollNeedsOutbound& e) {
  return Failure("No poll for " + e.address +
                 ": binkd calls for a flow file, and there is no outbound; set Outbound, or Binkd");
}
EventLine Words(const StaleFlagRemoved& e) {
  // A process number above 0 is named as gone; otherwise the flag's age is the reason given. The
  // parentheses keep the choice from swallowing the text in front of it.
  return Done("Stale busy flag '" + e.flag + "' removed: " +
              (e.pid > 0 ? "process " + std::to_string(e.pid) + " is gone"
                         : "it names no process and is " + Age(e.age) + " old"));
}

// ---- What waits ----
// A name that stands for nothing to be sent, and why; "" for one that waits.
std::string NoItem(Waiting::Kind kind) {
  // With no default, a compiler that checks enum switches can point out a Kind added later. The
  // kinds that do wait are listed for that reason and give "".
  switch (kind) {
    case Waiting::Kind::kLink:
      return ": a link, not read";
    case Waiting::Kind::kNoDirectory:
      return ": no box, not a directory";
    case Waiting::Kind::kNoAddress:
      return ": no box, its name stands for no address";
    case Waiting::Kind::kNoNode:
      return ": its name stands for no address";
    case Waiting::Kind::kBox:
    case Waiting::Kind::kFlowFile:
    case Waiting::Kind::kPacket:
    case Waiting::Kind::kRequest:
      break;
  }
  return "";
}
EventLine Words(const Waiting& e) {
  using Kind = Waiting::Kind;
  // Names that stand for nothing end here, before the address, flavour and counts, which say
  // nothing about them. Of the kinds left, the last arm below can only be kRequest.
  if (const std::string no = NoItem(e.kind); !no.empty()) return Shown(e.what + no);
  const char* noun = e.kind == Kind::kBox        ? "box "
                     : e.kind == Kind::kFlowFile ? "flow file "
                     : e.kind == Kind::kPacket   ? "mail packet "
                                                 : "file request ";
  // The domain is added only when set, so a run with one network shows plain addresses. `what`
  // comes with its quotes already, unlike the names in other events.
  std::string text = AddressText(e.address) + (e.domain.empty() ? "" : "@" + e.domain) + " " +
                     e.flavour + " " + noun + e.what + ": ";
  // An empty box or flow file has no oldest file, so the age is left out along with the counts.
  if (e.files == 0) {
    text += "empty";
  } else {
    text += Files(e.files) + std::to_string(e.bytes) + " bytes, the oldest " +
            AgeSince(e.now - e.oldest) + " old";
  }
  if (!e.registration.empty()) text += "; " + e.registration;
  // A request's own size is above; this adds how many files it asks for, such as "; asks for 1
  // file".
  if (e.kind == Kind::kRequest) {
    text += "; asks for " + std::to_string(e.asked) + (e.asked == 1 ? " file" : " files");
  }
  return Shown(text);
}
EventLine Words(const BusyShown& e) {
  // Empty when the flag names no process; the branches below use it only where pid is above 0.
  const std::string process = e.pid > 0 ? "process " + std::to_string(e.pid) : "";
  std::string text = e.address + " busy flag '" + e.flag + "': ";
  // Four wordings from two questions: whether the flag is stale, and whether it names a process. A
  // live flag of process 12 aged 120 seconds reads "held by process 12, 2 min old".
  if (e.stale) {
    text += e.pid > 0 ? "stale, " + process + " is gone, " + AgeSince(e.age) + " old"
                      : "stale, it names no process and is " + Age(e.age) + " old";
  } else {
    text += e.pid > 0 ? "held by " + process + ", " + AgeSince(e.age) + " old"
                      : "held, it names no process, " + AgeSince(e.age) + " old";
  }
  return Shown(text);
}
EventLine Words(const LastCallShown& e) {
  return Shown(e.address + " last call '" + e.file + "': " + e.text);
}
EventLine Words(const WaitingTotal& e) {
  // Only the node count needs its plural here; Files and Bytes see to theirs, so 1, 1 and 1 give
  // "1 node, 1 file, 1 byte".
  return Shown("Waiting: " + std::to_string(e.nodes) + (e.nodes == 1 ? " node, " : " nodes, ") +
               Files(e.files) + Bytes(e.bytes));
}
EventLine Words(const ZoneDirShown& e) {
  return Shown("'" + e.dir + "': the directory of zone " + std::to_string(e.zone) + " of " +
               e.domain + ", which binkd cannot read outside the domain's own zone");
}
EventLine Words(const NothingWaits& e) {
  // The blank comes with the selection, so an empty one leaves no blank at the end.
  return Shown("Nothing waits" + (e.selection.empty() ? "" : " " + e.selection));
}
// These two events have no line; whoever handles them must look at the event itself, as LinesOf
// returns an empty list.
std::vector<EventLine> Words(const OldMailFound&) { return {}; }
std::vector<EventLine> Words(const ShownDocument&) { return {}; }

// Takes the line by value and moves it on, so its text isn't copied. The overload for lists lets a
// Words function return either form.
std::vector<EventLine> AsLines(EventLine line) {
  std::vector<EventLine> lines;  // a list of one would copy it
  lines.push_back(std::move(line));
  return lines;
}
std::vector<EventLine> AsLines(std::vector<EventLine> lines) { return lines; }

std::vector<EventLine> AllLines(const Event& event) {
  // Each type in the Event variant needs a Words function declared above this point; a type added
  // without one does not compile.
  return std::visit([](const auto& e) { return AsLines(Words(e)); }, event);
}

}  // namespace
}  // namespace sackkpr::events

namespace sackkpr {

std::vector<EventLine> LinesOf(const Event& event) { return events::AllLines(event); }

}  // namespace sackkpr
