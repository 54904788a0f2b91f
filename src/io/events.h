// What the operations of a run report: each event is what happened, as values, with no words
// of its own. A reason (`why`) is the system's (Result::reason()) or the program's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "text/json.h"
#include "text/node_address.h"

namespace sackkpr::events {

// ---- The run, its log and its configuration ----
struct RunStarted {
  std::string version, arguments;
};
struct RunFinished {
  std::string version;
  int status = 0;
};
struct LogNotOpened {
  std::string name, why;
};
struct WaitingForConfig {
  std::string config;
};
struct ConfigNameTooLong {
  size_t length = 0;
};
// A path in the line `line` of the configuration that is longer than a path can be.
struct ValueTooLong {
  std::string config;
  size_t line = 0;
  std::string key;
  size_t length = 0;
};
struct TooManyBoxes {
  std::string key;
  size_t kept = 0;
};
struct NotSaved {
  std::string config, why;
};
// Registrations in the configuration that a registry file of its own has taken over.
struct RegistrationsIgnored {
  std::string config, registry;
};
struct ProgramFileUnchecked {
  std::string message;  // said as it is
};
// A configuration file that was opened but could not be read to its end.
struct ConfigUnreadable {
  std::string config, why;
};
// A file of the configuration or registry that there was none of, made empty.
struct ConfigCreated {
  std::string name;
};
// A line of [Main] whose key nothing reads, and the key it may have meant ("" for none).
struct UnknownKey {
  std::string config;
  size_t line = 0;
  std::string key, meant;
  bool blanks = false;  // it was written with blanks around it
};
struct UnknownBoxStyle {
  std::string value;
};
struct UnknownDomain {
  std::string value;
};
// An own address of the configuration that is none.
struct NoOwnAddress {
  std::string text;
};
// binkd's configuration, or a line of it (0 for the whole file), that cannot be read.
struct BinkdUnreadable {
  std::string file;
  size_t line = 0;
  std::string why;
};
// Keys of the configuration that give other values than binkd's file.
struct BinkdOverridden {
  std::string config, binkd;
  std::vector<std::string> keys;
};
// A request of the command line that the settings refuse, said as a refused command line is.
struct Refused {
  std::string line;
};

// ---- Batch lists and mask lists ("" names standard input) ----
struct ListNotRead {
  std::string list;
  Result why;
};
// A list that failed in its line `line`: the rest is skipped.
struct ListUnreadable {
  std::string list;
  int line = 0;
  Result why;
};
struct LineSkipped {
  std::string list;
  size_t line = 0;
  std::string why;
};

// ---- Boxes ----
struct BoxMade {
  std::string name;
  bool made = false;
  std::string why;
};
// A destination that is no address.
struct NoAddress {
  std::string text;
};
// A destination that leaves `parts` out, with no own address to complete it from.
struct AddressIncomplete {
  std::string text, parts;
};
struct UnknownNetwork {
  std::string text, domain;
};
// An address that no box name of the style holds: the short names, or the long ones.
struct NoBoxName {
  std::string address;
  bool short_names = false;
};
// A flavour that the box names of the style cannot say.
struct NoFlavouredBox {
  std::string address, flavour;
};
struct RegistryFull {
  std::string name;
  size_t count = 0;
};
enum class Removal { kRemoved, kForgotten, kKept };
struct BoxRemoved {
  std::string name;
  Removal removal = Removal::kRemoved;
  std::string why;
};
// What an expired box still held; `box` is its directory, ending in a separator.
struct Discarded {
  std::string destination, box;
  std::vector<ErasedFile> files;
};
struct NoBoxRoot {
  std::string root, why;
};

// ---- Sending files ----
enum class Copy { kCopied, kSourceKept, kFailed };
struct CopyDone {
  std::string source, box;
  Copy outcome = Copy::kFailed;
  std::string why;
};
struct AlreadyThere {
  std::string destination;
};
// A file asked for by name that is not sent; a mask with wildcards that matches none.
struct NotSent {
  std::string name, why;
};
struct NothingMatches {
  std::string mask;
};
// Leftovers of ended runs: a source set aside on its way out, its copy in a box.
struct LeftoverErased {
  std::string name;
};
struct LeftoverKept {
  std::string name, why;
};
struct ListUpdated {
  std::string list;
  Result result;
};
// A flow file left as it was, since there was nothing to list.
struct NothingListed {
  std::string list;
};
struct NodeBusy {
  std::string flow_file;
};
// A source listed with an action (`what`: "erase", "truncate") that `user`, who owns the
// directory `dir` where the mailer reads the list, may not carry out.
struct MailerMayNot {
  std::string user, dir, source, what, why;
};
// A zone whose directory beside the outbound binkd cannot read.
struct ZoneUnreadable {
  std::string address, outbound;
};
// A flow file not written, since the outbound's own zone is not known.
struct OutboundZoneUnknown {
  std::string address, outbound;
};
// A poll: the empty flow file made (or not), one there already, or none without an outbound.
struct PollMade {
  std::string flow_file;
  Result result;
};
struct PollThere {
  std::string flow_file;
};
struct PollNeedsOutbound {
  std::string address;
};
// A busy flag taken over: its process `pid` is gone, or it names none (0) and is `age` old.
struct StaleFlagRemoved {
  std::string flag;
  int pid = 0;
  int64_t age = 0;
};

// ---- What waits (never logged: a look changes nothing) ----
struct Waiting {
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
  int64_t now = 0;           // when it was looked at
};
// A node's busy flag: held by the process `pid` (0: it names none), or stale, `age` old.
struct BusyShown {
  std::string address, flag;
  int pid = 0;
  bool stale = false;
  int64_t age = 0;
};
// The outcome of the last call to a node, as the mailer wrote it.
struct LastCallShown {
  std::string address, file, text;
};
struct WaitingTotal {
  size_t nodes = 0;
  int64_t files = 0, bytes = 0;
};
// A directory of a zone above 4095 beside the outbound of a domain whose own zone it is not.
struct ZoneDirShown {
  std::string dir;
  int32_t zone = 0;
  std::string domain;
};
// Nothing shown: `selection` says what was looked for ("" for everything).
struct NothingWaits {
  std::string selection;
};
// Mail older than -S was asked to look for: the run's answer, without a line.
struct OldMailFound {};
// The -S document, its top level still open: the lines of the run go into it as its problems,
// and it is the whole output.
struct ShownDocument {
  JsonWriter json;
};

}  // namespace sackkpr::events

namespace sackkpr {

using Event = std::variant<
    events::RunStarted, events::RunFinished, events::LogNotOpened, events::WaitingForConfig,
    events::ConfigNameTooLong, events::ValueTooLong, events::TooManyBoxes, events::NotSaved,
    events::RegistrationsIgnored, events::ProgramFileUnchecked, events::ConfigUnreadable,
    events::ConfigCreated, events::UnknownKey, events::UnknownBoxStyle, events::UnknownDomain,
    events::NoOwnAddress, events::BinkdUnreadable, events::BinkdOverridden, events::Refused,
    events::ListNotRead, events::ListUnreadable, events::LineSkipped, events::BoxMade,
    events::NoAddress, events::AddressIncomplete, events::UnknownNetwork, events::NoBoxName,
    events::NoFlavouredBox, events::RegistryFull, events::BoxRemoved, events::Discarded,
    events::NoBoxRoot, events::CopyDone, events::AlreadyThere, events::NotSent,
    events::NothingMatches, events::LeftoverErased, events::LeftoverKept, events::ListUpdated,
    events::NothingListed, events::NodeBusy, events::MailerMayNot, events::ZoneUnreadable,
    events::OutboundZoneUnknown, events::PollMade, events::PollThere, events::PollNeedsOutbound,
    events::StaleFlagRemoved, events::Waiting, events::BusyShown, events::LastCallShown,
    events::WaitingTotal, events::ZoneDirShown, events::NothingWaits, events::OldMailFound,
    events::ShownDocument>;

}  // namespace sackkpr
