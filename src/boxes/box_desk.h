// The desk: settings, option state, the copy buffer and the two lists, and the box operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boxes/registry.h"
#include "config/ini_file.h"
#include "io/console.h"
#include "platform/platform.h"
#include "text/string_list.h"

namespace sackkpr {

// The destination address of -A and of a batch line keeps this many characters.
constexpr size_t kTargetAddressMax = 25;

// What happens to a source once it has been sent.
enum class SendAction : char { kKeep = ' ', kTruncate = '#', kErase = '^' };

class BoxDesk {
 public:
  // Loads the settings and the own addresses from the configuration; boxes are registered in
  // `registry`.
  BoxDesk(Platform& platform, Console& console, IniFile& config, Registry& registry);
  virtual ~BoxDesk() = default;
  BoxDesk(const BoxDesk&) = delete;
  BoxDesk& operator=(const BoxDesk&) = delete;

  // Makes (or reuses) the box for the address; true when its directory exists afterwards.
  bool MakeBox(const std::string& address, bool hold);
  // Records the box with its lifetime and today's day; false when the list is full.
  bool RegisterBox(const std::string& name, uint8_t lifetime);
  // Sends every file the argument names into the box directory, which ends in a separator.
  void SendFiles(const std::string& file_argument, const std::string& box_path);
  // Makes boxes and sends files for every line of a batch list; "" reads standard input.
  void RunList(const std::string& list_file_name);
  // Empties and removes every registered box whose lifetime has passed.
  void ExpireBoxes();

  // Settings and option state, as the command line and the configuration leave them.
  std::string BoxRoot;
  std::string FileArg;
  std::string TargetAddress;
  uint8_t LifetimeDays = 0;
  bool ListMode = false;
  SendAction DefaultAction = SendAction::kKeep;
  std::vector<char> CopyBuf;
  uint16_t CopyBufSize = 0;
  StringList OwnAddresses;
  std::string LastBoxName;

 private:
  void SendMatching(const std::string& mask, const std::string& box_path);
  // Appends the files' full paths to the box's list file.
  void ListFiles(const std::string& dir, const std::vector<std::string>& names, SendAction action,
                 const std::string& box_path);
  // Copies one file into the box, verified, and then applies the action to the source.
  void CopyFile(const std::string& dir, const std::string& name, SendAction action,
                const std::string& box_path);
  // Through the one copy buffer; false on a failed or short write. The copy is our own new
  // file, so its size is what was written to it.
  bool CopyData(Handle in, Handle out, int64_t* written);
  int64_t SourceSize(Handle in);

  Platform& platform_;
  Console& console_;
  Registry& registry_;
};

inline constexpr char kMainSection[] = "Main";

}  // namespace sackkpr
