// The action lines of the console: each names its object in quotes and most end with the
// outcome, written as a second piece once the action is over. Every text lives here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "io/console.h"

namespace sackkpr {

class Reporter {
 public:
  explicit Reporter(Console& console) : console_(console) {}

  // The configuration file.
  void WaitingFor(const std::string& config_name);
  void ConfigNameTooLong(size_t length);
  void TooManyBoxes(const std::string& key, size_t kept);
  void NotSaved(const std::string& config_name);

  // Making and registering boxes.
  void MakingBox(const std::string& name);
  void BoxMade(bool made);
  void NoBoxName(const std::string& address);
  void RegistryFull(const std::string& name, size_t count);

  // Sending files.
  enum class Copy { kCopied, kSourceKept, kFailed };
  void Copying(const std::string& source, const std::string& box_path);
  void Copied(Copy copy);
  void AlreadyThere(const std::string& destination);
  void ListUpdated(const std::string& list_name, bool updated);

  // Expiring boxes.
  enum class Removal { kRemoved, kForgotten, kKept };
  void RemovingBox(const std::string& name);
  void BoxRemoved(Removal removal);

 private:
  // The first piece of a line, shown at once.
  void Begin(std::string_view text);
  // The rest of a line, or a whole one.
  void End(std::string_view text);

  Console& console_;
};

}  // namespace sackkpr
