// The action lines of the console: each names its object in quotes and most end with the
// outcome, written as a second piece once the action is over. Their texts live here (the
// banner, the memory lines and the usage are the shell's own). The
// reporter also keeps the run's outcome, and copies every line to the log when there is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "io/console.h"
#include "io/log.h"
#include "platform/platform.h"
#include "text/node_address.h"

namespace sackkpr {

// The system's reason for a failure, in the program's words where they say more: a name that is a
// symbolic link, where the program never follows one, and a file it refuses to change since it
// is read-only.
std::string Why(const Result& failure);

class Reporter {
 public:
  // Quiet, the console shows only what was not done, the warnings about the configuration and
  // what was asked to be shown; the log gets every line all the same.
  explicit Reporter(Console& console, bool quiet = false) : console_(console), quiet_(quiet) {}

  // Every line from now on goes to `log` too; a log that fails is said once on the console.
  void AttachLog(Log* log, const std::string& name);
  // A line that reports what the system refused carries the reason, `why`: the system's
  // (Result::reason()), or the program's own in plain words.
  void LogNotOpened(const std::string& name, const std::string& why);
  // The log's own first and last lines.
  void Started(std::string_view version, const std::string& arguments);
  void Finished(std::string_view version, int status);

  // Whether anything that was asked was not done.
  bool failed() const { return failed_; }

  // The configuration file and the program file.
  void WaitingFor(const std::string& config_name);
  void ConfigNameTooLong(size_t length);
  // A path in the line `line` of the configuration that is longer than a path can be.
  void ValueTooLong(const std::string& config_name, size_t line, const std::string& key,
                    size_t length);
  void TooManyBoxes(const std::string& key, size_t kept);
  void NotSaved(const std::string& config_name, const std::string& why);
  // Registrations in the configuration that a registry file of its own has taken over.
  void RegistrationsIgnored(const std::string& config_name, const std::string& registry_name);
  void ProgramFileUnchecked(const std::string& message);
  // A configuration file that was opened but could not be read to its end.
  void ConfigUnreadable(const std::string& config_name, const std::string& why);
  // A file of the configuration or registry that there was none of, made empty.
  void ConfigCreated(const std::string& name);
  // A batch or mask list that failed in its line `line` ("" is standard input).
  void ListUnreadable(const std::string& list_name, int line, const Result& result);

  // Making and registering boxes.
  void MakingBox(const std::string& name);
  void BoxMade(bool made, const std::string& why = "");
  // An address that no box name of the style holds: the short names, or the long ones.
  void NoBoxName(const std::string& address, bool short_names);
  void UnknownBoxStyle(const std::string& value);
  // A line of [Main] whose key nothing reads, and the key it may have meant ("" for none),
  // written with blanks around it.
  void UnknownKey(const std::string& config_name, size_t line, const std::string& key,
                  const std::string& meant, bool blanks);
  void UnknownDomain(const std::string& value);
  void RegistryFull(const std::string& name, size_t count);
  // A destination that is no address, and an own address of the configuration that is none.
  void NoAddress(const std::string& text);
  void NoOwnAddress(const std::string& text);
  // A destination that leaves `parts` out, with no own address to complete it from.
  void AddressIncomplete(const std::string& text, const std::string& parts);

  // Batch lists and mask lists ("" is standard input).
  void ListNotRead(const std::string& list_name, Result why);
  void LineSkipped(const std::string& list_name, size_t line_number, const std::string& why);

  // Lines of actions that are finished later, in batches: each holds its place, and every line
  // after it waits behind it until it is filled, so that the lines keep the order of the actions
  // and each says only what is done.
  size_t Hold();
  // The next whole line fills the place.
  void Fill(size_t place);
  // The place gets no line.
  void Drop(size_t place);
  // The lines from now on go right before the place, until Before(kNoPlace): what an action
  // reports on its way, before the line of its outcome.
  void Before(size_t place);
  static constexpr size_t kNoPlace = SIZE_MAX;

  // Sending files.
  enum class Copy { kCopied, kSourceKept, kFailed };
  void Copying(const std::string& source, const std::string& box_path);
  void Copied(Copy copy, const std::string& why = "");
  // The whole line of a copy, once its outcome is known.
  void CopyLine(const std::string& source, const std::string& box_path, Copy copy,
                const std::string& why = "");
  void AlreadyThere(const std::string& destination);
  // A file asked for by name that is not sent, and why; a mask with wildcards that matches none.
  void NotSent(const std::string& name, const std::string& why);
  void NothingMatches(const std::string& mask);
  // Updated, or not, and why.
  void ListUpdated(const std::string& list_name, const Result& result);
  // A flow file left as it was, since there was nothing to list.
  void NothingListed(const std::string& list_name);
  void NodeBusy(const std::string& flow_file);
  // A source listed with an action (`what`: "erase", "truncate") that `user`, who owns the
  // directory `dir` where the mailer reads the list, may not carry out, and why.
  void MailerMayNot(const std::string& user, const std::string& dir, const std::string& source,
                    const std::string& what, const std::string& why);
  // A request of the command line that the settings refuse, as a refused command line is said.
  void Refused(const std::string& line);
  // A destination whose domain no network names.
  void UnknownNetwork(const std::string& text, const std::string& domain);
  // A flavour that the box names of the style cannot say.
  void NoFlavouredBox(const std::string& address, const std::string& flavour);
  // A zone whose directory beside the outbound binkd cannot read.
  void ZoneUnreadable(const std::string& address, const std::string& outbound);
  // binkd's configuration, or a line of it (0 for the whole file), that cannot be read.
  void BinkdUnreadable(const std::string& file, size_t line, const std::string& why);
  // Keys of the configuration that give other values than binkd's file.
  void BinkdOverridden(const std::string& config_name, const std::string& binkd,
                       const std::vector<std::string>& keys);
  // A poll: the empty flow file made (or one there already), or none without an outbound.
  void PollMade(const std::string& flow_file, const Result& result);
  void PollThere(const std::string& flow_file);
  void PollNeedsOutbound(const std::string& address);
  // A flow file not written, since the outbound's own zone is not known.
  void OutboundZoneUnknown(const std::string& address, const std::string& outbound);
  // A busy flag taken over: its process `pid` is gone, or it names none (0) and is `age` old.
  void StaleFlagRemoved(const std::string& flag, int pid, int64_t age);
  // A source that a run now ended set aside on its way out, its copy in a box: erased, or kept
  // for the reason `why`.
  void LeftoverErased(const std::string& name);
  void LeftoverKept(const std::string& name, const std::string& why);

  // What is waiting, one line each. These lines are never logged: a look changes nothing.
  struct WaitingItem {
    enum class Kind {
      kBox,
      kFlowFile,
      kPacket,
      kRequest,
      kLink,
      kNoDirectory,
      kNoAddress,
      kNoNode,  // a file of the outbound, named as a node's, that stands for none
    };
    Kind kind = Kind::kBox;
    std::string what;  // the name or path, quoted
    NodeAddress address;
    std::string flavour = "plain";  // "hold"; for a flow file also "crash", "direct", "immediate"
    int files = 0;
    int64_t bytes = 0;
    int64_t oldest = 0;        // seconds since the epoch, 0 for none
    std::string registration;  // of a registered box
    int asked = 0;             // the files a request asks for
    std::string domain;        // shown after the address when set: of several networks
  };
  void Waiting(const WaitingItem& item, int64_t now);
  // A node's busy flag: held by the process `pid` (0: it names none), or stale, `age` old.
  void BusyShown(const std::string& address, const std::string& flag, int pid, bool stale,
                 int64_t age);
  // The outcome of the last call to a node, as the mailer wrote it.
  void LastCallShown(const std::string& address, const std::string& file, const std::string& text);
  void WaitingTotal(size_t nodes, int64_t files, int64_t bytes);
  // A directory of a zone above 4095 beside the outbound of a domain whose own zone it is not:
  // binkd stops on it.
  void ZoneDirShown(const std::string& dir, int32_t zone, const std::string& domain);
  // Nothing shown: `selection` says what was looked for ("" for everything).
  void NothingWaits(const std::string& selection);
  // Mail older than -S was asked to look for: the run's answer, without a line of its own.
  void OldMailFound() { failed_ = true; }
  // A document that is the whole output, as it is: no line of the reporter's goes with it.
  void Document(std::string_view text);
  // From now on, the lines that a quiet run would show are kept instead (without the mark), for
  // a document to carry them.
  void KeepOffConsole() { keep_ = true; }
  std::vector<std::string> TakeKept() { return std::move(kept_); }
  void NoBoxRoot(const std::string& root, const std::string& why);

  // Expiring boxes.
  enum class Removal { kRemoved, kForgotten, kKept };
  void RemovingBox(const std::string& name);
  void BoxRemoved(Removal removal, const std::string& why = "");
  // What an expired box still held: a line with their number and bytes, and in the log a line
  // for each file of the box, whose directory `box` ends in a separator.
  void Discarded(const std::string& destination, const std::string& box,
                 const std::vector<ErasedFile>& files);

 private:
  struct Line {
    std::string text;
    Log::Mark mark = Log::Mark::kAction;
    bool always = false;
    bool logged = true;
  };
  struct Held {
    bool ready = false;
    bool shown = true;  // false for a dropped place
    Line line;
    std::vector<Line> before;
  };

  // The first piece of a line, shown at once.
  void Begin(std::string_view text);
  // The rest of a line, or a whole one; a failure counts against the run. A quiet run shows a
  // failure, and a line that is `always` shown.
  void End(std::string_view text, Log::Mark mark = Log::Mark::kAction, bool always = false,
           bool logged = true);
  // A line of what waits: always shown, never logged.
  void Shown(std::string_view text) { End(text, Log::Mark::kDetail, true, false); }
  // A line for the log alone.
  void ToLog(Log::Mark mark, std::string_view text);
  // Shows the line but for the first `on_console` characters, which are shown already, unless a
  // quiet run keeps it off the console, and logs it whole.
  void Show(const Line& line, size_t on_console);
  // Shows the held lines from the first on, up to the first place still to be filled.
  void Release();

  Console& console_;
  const bool quiet_;
  std::string line_;       // the line so far
  size_t on_console_ = 0;  // how much of it the console shows already
  std::deque<Held> held_;
  size_t first_held_ = 0;  // the place of held_.front()
  size_t filling_ = kNoPlace;
  size_t before_ = kNoPlace;
  bool failed_ = false;
  Log* log_ = nullptr;
  std::string log_name_;
  bool keep_ = false;
  std::vector<std::string> kept_;
};

}  // namespace sackkpr
