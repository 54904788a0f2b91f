#include "io/reporter.h"

#include <cerrno>
#include <system_error>

#include "platform/platform.h"
#include "text/cp866.h"

namespace sackkpr {

namespace {

constexpr char kMark[] = "\xFE ";  // the square that begins every action line

std::string CopyingText(const std::string& source, const std::string& box_path) {
  return kMark + std::string("Copying '") + source + "' to '" + box_path + "' ";
}

std::string ListName(const std::string& name) {
  return name.empty() ? std::string("standard input") : "'" + name + "'";
}

// The words of a line that says what was not done, with the reason after them: "-Don't make."
// becomes "-Don't make: Permission denied.".
std::string Because(std::string_view words, const std::string& why) {
  if (why.empty()) return std::string(words);
  if (words.ends_with('.'))
    return std::string(words.substr(0, words.size() - 1)) + ": " + why + ".";
  return std::string(words) + ": " + why;
}

// "1 byte", "2 bytes".
std::string Bytes(int64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

}  // namespace

std::string Why(const Result& failure) {
  if (failure.error() == static_cast<int>(std::errc::too_many_symbolic_link_levels)) {
    return "it is a symbolic link, which is never followed";
  }
  // The program's own refusal: a file it never erases, truncates or replaces.
  if (failure == kAccessDenied && failure.error() == 0) return "it is read-only";
  if (failure == kAccessDenied && failure.error() == EINVAL) return "it is no regular file";
  return failure.reason();
}

void Reporter::Begin(std::string_view text) {
  line_ = text;
  if (quiet_ || keep_ || !held_.empty()) return;  // shown with its end, in its turn, if at all
  console_.Write(text);
  console_.Flush();
  on_console_ = line_.size();
}

void Reporter::End(std::string_view text, Log::Mark mark, bool always, bool logged) {
  if (mark == Log::Mark::kFailure) failed_ = true;
  line_.append(text);
  Line line{std::move(line_), mark, always, logged};
  if (filling_ != kNoPlace) {
    Held& place = held_[filling_ - first_held_];
    place.ready = true;
    place.line = std::move(line);
    filling_ = kNoPlace;
    Release();
  } else if (before_ != kNoPlace) {
    held_[before_ - first_held_].before.push_back(std::move(line));
  } else if (!held_.empty()) {
    held_.push_back({true, true, std::move(line), {}});
  } else {
    Show(line, on_console_);
  }
  line_.clear();
  on_console_ = 0;
}

void Reporter::Show(const Line& line, size_t on_console) {
  std::string_view logged = line.text;
  if (logged.substr(0, 2) == kMark) logged.remove_prefix(2);
  if (!quiet_ || line.always || line.mark == Log::Mark::kFailure) {
    if (keep_) {
      kept_.emplace_back(Cp866ToUtf8(logged));
    } else {
      console_.Write(std::string_view(line.text).substr(on_console));
      console_.EndLine();
    }
  }
  if (line.logged) ToLog(line.mark, logged);
}

size_t Reporter::Hold() {
  held_.push_back({});
  return first_held_ + held_.size() - 1;
}

void Reporter::Fill(size_t place) { filling_ = place; }

void Reporter::Drop(size_t place) {
  Held& held = held_[place - first_held_];
  held.ready = true;
  held.shown = false;
  Release();
}

void Reporter::Before(size_t place) { before_ = place; }

void Reporter::Release() {
  while (!held_.empty() && held_.front().ready) {
    const Held held = std::move(held_.front());
    held_.pop_front();
    ++first_held_;
    for (const Line& line : held.before) Show(line, 0);
    if (held.shown) Show(held.line, 0);
  }
}

void Reporter::ToLog(Log::Mark mark, std::string_view text) {
  if (log_ == nullptr) return;
  const Result written = log_->Write(mark, Cp866ToUtf8(text));
  if (written.ok()) return;
  log_ = nullptr;  // said once, here, and no more
  console_.Write(kMark + std::string("Can't write the log file '") + log_name_ +
                 Because("'", written.reason()));
  console_.EndLine();
}

void Reporter::AttachLog(Log* log, const std::string& name) {
  log_ = log;
  log_name_ = name;
}

void Reporter::LogNotOpened(const std::string& name, const std::string& why) {
  End(kMark + std::string("Can't open the log file '") + name + Because("'", why),
      Log::Mark::kDetail, true);
}

void Reporter::Started(std::string_view version, const std::string& arguments) {
  if (log_ != nullptr)
    (void)log_->Write(Log::Mark::kAction, std::string(version) + " started: " + arguments);
}

void Reporter::Finished(std::string_view version, int status) {
  if (log_ != nullptr) {
    (void)log_->Write(Log::Mark::kAction,
                      std::string(version) + " done, exit status " + std::to_string(status));
  }
}

void Reporter::WaitingFor(const std::string& config_name) {
  End(kMark + std::string("Waiting for another run to finish with '") + config_name + "'",
      Log::Mark::kDetail);
  console_.Flush();
}

void Reporter::ConfigNameTooLong(size_t length) {
  End(kMark + std::string("The configuration file name has ") + std::to_string(length) +
          " characters, more than " + std::to_string(kPathMax) + ": no configuration file is used",
      Log::Mark::kFailure);
}

void Reporter::ValueTooLong(const std::string& config_name, size_t line, const std::string& key,
                            size_t length) {
  End(kMark + std::string("Line ") + std::to_string(line) + " of '" + config_name + "' not used: " +
          key + " has " + std::to_string(length) + " characters, more than a path can have (" +
          std::to_string(kPathMax) + ") - nothing is done.",
      Log::Mark::kFailure);
}

void Reporter::TooManyBoxes(const std::string& key, size_t kept) {
  End(kMark + std::string("Too many '") + key + "' lines: the first " + std::to_string(kept) +
          " are used and the configuration file keeps its own",
      Log::Mark::kDetail, true);
}

void Reporter::RegistrationsIgnored(const std::string& config_name,
                                    const std::string& registry_name) {
  End(kMark + std::string("The registered boxes in '") + config_name +
          "' are not used: with Registry they are kept in '" + registry_name + "'",
      Log::Mark::kDetail, true);
}

void Reporter::NotSaved(const std::string& config_name, const std::string& why) {
  End(kMark + std::string("Can't write '") + config_name +
          Because("' - the registrations of this run are not saved.", why),
      Log::Mark::kFailure);
}

void Reporter::ConfigUnreadable(const std::string& config_name, const std::string& why) {
  End(kMark + std::string("Can't read '") + config_name + "': " + why + " - nothing is done.",
      Log::Mark::kFailure);
}

void Reporter::ConfigCreated(const std::string& name) {
  End(kMark + std::string("There was no '") + name + "': made empty, the defaults are used",
      Log::Mark::kDetail);
}

void Reporter::ListUnreadable(const std::string& list_name, int line, const Result& result) {
  End(kMark + std::string("Can't read line ") + std::to_string(line) + " of " +
          ListName(list_name) + ": " + result.reason() + " - the rest is skipped.",
      Log::Mark::kFailure);
}

void Reporter::ProgramFileUnchecked(const std::string& message) {
  End(message, Log::Mark::kFailure);
}

void Reporter::MakingBox(const std::string& name) {
  Begin(kMark + std::string("Make filebox '") + name + "' ");
}

void Reporter::BoxMade(bool made, const std::string& why) {
  if (made) {
    End("- Ok.");
  } else {
    End(Because("-Don't make.", why), Log::Mark::kFailure);
  }
}

void Reporter::NoBoxName(const std::string& address, bool short_names) {
  End(kMark + std::string("No filebox for '") + address +
          (short_names ? "': zones and points go up to 1023, nets and nodes up to 32767"
                       : "': every part goes from 0 to 65535"),
      Log::Mark::kFailure);
}

void Reporter::UnknownBoxStyle(const std::string& value) {
  End(kMark + std::string("Unknown BoxNames '") + value + "': the TMail names are used",
      Log::Mark::kDetail, true);
}

void Reporter::UnknownKey(const std::string& config_name, size_t line, const std::string& key,
                          const std::string& meant, bool blanks) {
  std::string text = kMark + std::string("Line ") + std::to_string(line) + " of '" + config_name +
                     "' not used: '" + key + "' is no key of [Main]";
  if (!meant.empty()) text += " (meant: " + meant + (blanks ? ", without the blanks)" : ")");
  End(text, Log::Mark::kDetail, true);
}

void Reporter::UnknownDomain(const std::string& value) {
  End(kMark + std::string("Domain '") + value +
          "' is no single word of letters, digits, '-' and '_': fidonet is used",
      Log::Mark::kDetail, true);
}

void Reporter::RegistryFull(const std::string& name, size_t count) {
  End(kMark + std::string("Can't register filebox '") + name + "': " + std::to_string(count) +
          " boxes are registered already",
      Log::Mark::kFailure);
}

void Reporter::NoAddress(const std::string& text) {
  End(kMark + std::string("No filebox for '") + text + "': it is no address", Log::Mark::kFailure);
}

void Reporter::AddressIncomplete(const std::string& text, const std::string& parts) {
  End(kMark + std::string("No filebox for '") + text + "': it needs its " + parts +
          ", or an Address line in the configuration to complete it",
      Log::Mark::kFailure);
}

void Reporter::NoOwnAddress(const std::string& text) {
  End(kMark + std::string("Address '") + text + "' of the configuration is no address: not used",
      Log::Mark::kDetail, true);
}

void Reporter::ListNotRead(const std::string& list_name, Result why) {
  End(kMark + std::string("Can't read the list ") + ListName(list_name) + ": " + why.reason(),
      Log::Mark::kFailure);
}

void Reporter::LineSkipped(const std::string& list_name, size_t line_number,
                           const std::string& why) {
  End(kMark + std::string("Line ") + std::to_string(line_number) + " of " + ListName(list_name) +
          " skipped: " + why,
      Log::Mark::kFailure);
}

void Reporter::Copying(const std::string& source, const std::string& box_path) {
  Begin(CopyingText(source, box_path));
}

void Reporter::CopyLine(const std::string& source, const std::string& box_path, Copy copy,
                        const std::string& why) {
  line_ = CopyingText(source, box_path);  // shown whole with its end
  Copied(copy, why);
}

void Reporter::Copied(Copy copy, const std::string& why) {
  switch (copy) {
    case Copy::kCopied:
      End("- Ok.");
      break;
    case Copy::kSourceKept:
      End(Because("- Ok, source kept.", why), Log::Mark::kFailure);
      break;
    case Copy::kFailed:
      End(Because("- Don't copying.", why), Log::Mark::kFailure);
      break;
  }
}

void Reporter::AlreadyThere(const std::string& destination) {
  End(kMark + std::string("File already exist '") + destination + "'", Log::Mark::kFailure);
}

void Reporter::NotSent(const std::string& name, const std::string& why) {
  End(kMark + std::string("Can't send '") + name + "': " + why, Log::Mark::kFailure);
}

void Reporter::NothingMatches(const std::string& mask) {
  End(kMark + std::string("No file matches '") + mask + "'", Log::Mark::kDetail);
}

void Reporter::ListUpdated(const std::string& list_name, const Result& result) {
  if (result.ok()) {
    End(kMark + std::string("Update '") + list_name + "'");
    return;
  }
  End(kMark + std::string("Update '") + list_name + "' - Don't update: " + Why(result) + ".",
      Log::Mark::kFailure);
}

void Reporter::NothingListed(const std::string& list_name) {
  End(kMark + std::string("Update '") + list_name + "' - nothing listed.");
}

void Reporter::Refused(const std::string& line) { End(line, Log::Mark::kFailure, true); }

void Reporter::UnknownNetwork(const std::string& text, const std::string& domain) {
  End(kMark + std::string("No filebox for '") + text + "': no domain line names '" + domain + "'",
      Log::Mark::kFailure);
}

void Reporter::NoFlavouredBox(const std::string& address, const std::string& flavour) {
  End(kMark + std::string("No filebox for '") + address + "' " + flavour +
          ": box names of TMail or Long say only normal and hold; set BoxNames=Brake, or send "
          "with -T into an Outbound",
      Log::Mark::kFailure);
}

void Reporter::ZoneUnreadable(const std::string& address, const std::string& outbound) {
  End(kMark + std::string("No flow file for ") + address + " in '" + outbound +
          "': binkd cannot read a directory of a zone above 4095 outside the domain's own zone",
      Log::Mark::kFailure);
}

void Reporter::BinkdUnreadable(const std::string& file, size_t line, const std::string& why) {
  End(kMark +
          (line == 0 ? std::string("Can't read binkd's '") + file + "'"
                     : "Line " + std::to_string(line) + " of binkd's '" + file + "'") +
          ": " + why + " - nothing is done.",
      Log::Mark::kFailure);
}

void Reporter::BinkdOverridden(const std::string& config_name, const std::string& binkd,
                               const std::vector<std::string>& keys) {
  std::string list;
  for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
  End(kMark + std::string("'") + config_name + "' overrides binkd's '" + binkd + "': " + list,
      Log::Mark::kDetail, true);
}

void Reporter::PollMade(const std::string& flow_file, const Result& result) {
  if (result.ok()) {
    End(kMark + std::string("Poll '") + flow_file + "' - Ok.");
  } else {
    End(kMark + std::string("Poll '") + flow_file + "' - Don't make: " + Why(result) + ".",
        Log::Mark::kFailure);
  }
}

void Reporter::PollThere(const std::string& flow_file) {
  End(kMark + std::string("Poll '") + flow_file + "' - Ok, it is there already.");
}

void Reporter::PollNeedsOutbound(const std::string& address) {
  End(kMark + std::string("No poll for ") + address +
          ": binkd calls for a flow file, and there is no outbound; set Outbound, or Binkd",
      Log::Mark::kFailure);
}

void Reporter::OutboundZoneUnknown(const std::string& address, const std::string& outbound) {
  End(kMark + std::string("No flow file for ") + address + " in '" + outbound +
          "': the outbound's zone is not known; set OutboundZone, or an Address",
      Log::Mark::kFailure);
}

void Reporter::MailerMayNot(const std::string& user, const std::string& dir,
                            const std::string& source, const std::string& what,
                            const std::string& why) {
  End(kMark + std::string("Listed '") + source + "', but " + user + ", who owns '" + dir +
          "', may not " + what + " it: " + why,
      Log::Mark::kFailure);
}

void Reporter::NodeBusy(const std::string& flow_file) {
  End(kMark + std::string("Update '") + flow_file + "' - Don't update: the node is busy.",
      Log::Mark::kFailure);
}

namespace {

std::string Age(int64_t seconds) {
  if (seconds < 3600) return std::to_string(seconds / 60) + " min";
  if (seconds < 48 * 3600) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

}  // namespace

void Reporter::StaleFlagRemoved(const std::string& flag, int pid, int64_t age) {
  End(kMark + std::string("Stale busy flag '") + flag + "' removed: " +
      (pid > 0 ? "process " + std::to_string(pid) + " is gone"
               : "it names no process and is " + Age(age) + " old"));
}

void Reporter::LeftoverErased(const std::string& name) {
  End(kMark + std::string("Leftover '") + name + "' of an ended run erased", Log::Mark::kDetail);
}

void Reporter::LeftoverKept(const std::string& name, const std::string& why) {
  End(kMark + std::string("Leftover '") + name + "' of an ended run kept: " + why,
      Log::Mark::kDetail);
}

void Reporter::Waiting(const WaitingItem& item, int64_t now) {
  using Kind = WaitingItem::Kind;
  std::string text = kMark;
  switch (item.kind) {
    case Kind::kLink:
      Shown(text + item.what + ": a link, not read");
      return;
    case Kind::kNoDirectory:
      Shown(text + item.what + ": no box, not a directory");
      return;
    case Kind::kNoAddress:
      Shown(text + item.what + ": no box, its name stands for no address");
      return;
    case Kind::kNoNode:
      Shown(text + item.what + ": its name stands for no address");
      return;
    case Kind::kBox:
    case Kind::kFlowFile:
    case Kind::kPacket:
    case Kind::kRequest:
      break;
  }
  const char* noun = item.kind == Kind::kBox        ? "box "
                     : item.kind == Kind::kFlowFile ? "flow file "
                     : item.kind == Kind::kPacket   ? "mail packet "
                                                    : "file request ";
  text += AddressText(item.address) + (item.domain.empty() ? "" : "@" + item.domain) + " " +
          item.flavour + " " + noun + item.what + ": ";
  if (item.files == 0) {
    text += "empty";
  } else {
    text += std::to_string(item.files) + (item.files == 1 ? " file, " : " files, ") +
            std::to_string(item.bytes) + " bytes, the oldest " +
            Age(std::max<int64_t>(0, now - item.oldest)) + " old";
  }
  if (!item.registration.empty()) text += "; " + item.registration;
  if (item.kind == Kind::kRequest) {
    text += "; asks for " + std::to_string(item.asked) + (item.asked == 1 ? " file" : " files");
  }
  Shown(text);
}

void Reporter::BusyShown(const std::string& address, const std::string& flag, int pid, bool stale,
                         int64_t age) {
  const std::string process = pid > 0 ? "process " + std::to_string(pid) : "";
  std::string text = kMark + address + " busy flag '" + flag + "': ";
  if (stale) {
    text += pid > 0 ? "stale, " + process + " is gone, " + Age(std::max<int64_t>(0, age)) + " old"
                    : "stale, it names no process and is " + Age(age) + " old";
  } else {
    text += pid > 0 ? "held by " + process + ", " + Age(std::max<int64_t>(0, age)) + " old"
                    : "held, it names no process, " + Age(std::max<int64_t>(0, age)) + " old";
  }
  Shown(text);
}

void Reporter::LastCallShown(const std::string& address, const std::string& file,
                             const std::string& text) {
  Shown(kMark + address + " last call '" + file + "': " + text);
}

void Reporter::WaitingTotal(size_t nodes, int64_t files, int64_t bytes) {
  Shown(kMark + std::string("Waiting: ") + std::to_string(nodes) +
        (nodes == 1 ? " node, " : " nodes, ") + std::to_string(files) +
        (files == 1 ? " file, " : " files, ") + Bytes(bytes));
}

void Reporter::ZoneDirShown(const std::string& dir, int32_t zone, const std::string& domain) {
  Shown(kMark + std::string("'") + dir + "': the directory of zone " + std::to_string(zone) +
        " of " + domain + ", which binkd cannot read outside the domain's own zone");
}

void Reporter::NothingWaits(const std::string& selection) {
  Shown(kMark + std::string("Nothing waits") + (selection.empty() ? "" : " " + selection));
}

void Reporter::Document(std::string_view text) {
  console_.WriteRaw(text);
  console_.Flush();
}

void Reporter::NoBoxRoot(const std::string& root, const std::string& why) {
  End(kMark + std::string("Can't read the box root '") + root + Because("'", why),
      Log::Mark::kFailure);
}

void Reporter::RemovingBox(const std::string& name) {
  Begin(kMark + std::string("Remove filebox '") + name + "' ");
}

void Reporter::BoxRemoved(Removal removal, const std::string& why) {
  switch (removal) {
    case Removal::kRemoved:
      End(" - Ok.");
      break;
    case Removal::kForgotten:
      End(" - remove from my memory.");
      break;
    case Removal::kKept:
      End(Because(" Don't remove.", why), Log::Mark::kFailure);
      break;
  }
}

void Reporter::Discarded(const std::string& destination, const std::string& box,
                         const std::vector<ErasedFile>& files) {
  int64_t bytes = 0;
  for (const ErasedFile& file : files) bytes += file.size;
  End(kMark + std::string("Discarded for ") + destination + ": " + std::to_string(files.size()) +
          (files.size() == 1 ? " file, " : " files, ") + Bytes(bytes),
      Log::Mark::kDetail, true);  // mail that was never fetched: said under -q too
  for (const ErasedFile& file : files) {
    ToLog(Log::Mark::kDetail, "Discarded '" + box + file.name + "', " + Bytes(file.size));
  }
}

}  // namespace sackkpr
