#include "io/reporter.h"

#include "platform/platform.h"

namespace sackkpr {

namespace {
constexpr char kMark[] = "\xFE ";  // the square that begins every action line
}  // namespace

void Reporter::Begin(std::string_view text) {
  console_.Write(text);
  console_.Flush();
}

void Reporter::End(std::string_view text) {
  console_.Write(text);
  console_.EndLine();
}

void Reporter::WaitingFor(const std::string& config_name) {
  End(kMark + std::string("Waiting for another run to finish with '") + config_name + "'");
  console_.Flush();
}

void Reporter::ConfigNameTooLong(size_t length) {
  End(kMark + std::string("The configuration file name has ") + std::to_string(length) +
      " characters, more than " + std::to_string(kPathMax) + ": no configuration file is used");
}

void Reporter::TooManyBoxes(const std::string& key, size_t kept) {
  End(kMark + std::string("Too many '") + key + "' lines: the first " + std::to_string(kept) +
      " are used and the configuration file keeps its own");
}

void Reporter::NotSaved(const std::string& config_name) {
  End(kMark + std::string("Can't write '") + config_name +
      "' - the registrations of this run are not saved.");
}

void Reporter::MakingBox(const std::string& name) {
  Begin(kMark + std::string("Make filebox '") + name + "' ");
}

void Reporter::BoxMade(bool made) { End(made ? "- Ok." : "-Don't make."); }

void Reporter::NoBoxName(const std::string& address) {
  End(kMark + std::string("No filebox for '") + address +
      "': zones and points go up to 1023, nets and nodes up to 32767");
}

void Reporter::RegistryFull(const std::string& name, size_t count) {
  End(kMark + std::string("Can't register filebox '") + name + "': " + std::to_string(count) +
      " boxes are registered already");
}

void Reporter::Copying(const std::string& source, const std::string& box_path) {
  Begin(kMark + std::string("Copying '") + source + "' to '" + box_path + "' ");
}

void Reporter::Copied(Copy copy) {
  switch (copy) {
    case Copy::kCopied:
      End("- Ok.");
      break;
    case Copy::kSourceKept:
      End("- Ok, source kept.");
      break;
    case Copy::kFailed:
      End("- Don't copying.");
      break;
  }
}

void Reporter::AlreadyThere(const std::string& destination) {
  End(kMark + std::string("File already exist '") + destination + "'");
}

void Reporter::ListUpdated(const std::string& list_name, bool updated) {
  End(kMark + std::string("Update '") + list_name + (updated ? "'" : "' - Don't update."));
}

void Reporter::RemovingBox(const std::string& name) {
  Begin(kMark + std::string("Remove filebox '") + name + "' ");
}

void Reporter::BoxRemoved(Removal removal) {
  switch (removal) {
    case Removal::kRemoved:
      End(" - Ok.");
      break;
    case Removal::kForgotten:
      End(" - remove from my memory.");
      break;
    case Removal::kKept:
      End(" Don't remove.");
      break;
  }
}

}  // namespace sackkpr
