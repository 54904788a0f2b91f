// The desk: the settings of the box operations and the operations themselves, as the command
// line and batch lists use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "boxes/desk_settings.h"
#include "boxes/make_box.h"
#include "boxes/registry.h"
#include "boxes/run_options.h"
#include "boxes/send_files.h"
#include "config/ini_file.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

class BoxDesk {
 public:
  // Loads the settings from the configuration; boxes are registered in `registry`. Up to `jobs`
  // copies are made at once.
  BoxDesk(Platform& platform, EventSink& sink, IniFile& config, Registry& registry, int jobs = 1);
  BoxDesk(const BoxDesk&) = delete;
  BoxDesk& operator=(const BoxDesk&) = delete;

  // Makes (or reuses) the box for the address, registered for `lifetime` days unless that is 0;
  // the box, when its directory exists afterwards. Files listed into the outbound need none: for
  // them (`sends` in `list_mode`, with an outbound set) nothing is made.
  std::optional<Box> MakeBox(const std::string& address, bool hold, uint8_t lifetime = 0,
                             bool list_mode = false, bool sends = false) {
    HoldTrees();
    return maker_.MakeBox(address, hold, lifetime, !IntoOutbound(list_mode, sends, settings_));
  }
  std::optional<Box> MakeBox(const std::string& address, Flavour flavour, uint8_t lifetime,
                             bool list_mode, bool sends) {
    HoldTrees();
    return maker_.MakeBox(address, flavour, lifetime, !IntoOutbound(list_mode, sends, settings_));
  }
  // Makes binkd call the node of the address: an empty flow file of the flavour, where none is.
  void Poll(const std::string& address, Flavour flavour);
  bool RegisterBox(const std::string& name, uint8_t lifetime) {
    return maker_.RegisterBox(name, lifetime);
  }
  // Sends every file the argument names into the box.
  void SendFiles(const std::string& file_argument, const Box& box, bool list_mode = false) {
    HoldTrees();
    sender_.SendFiles(file_argument, box, list_mode);
    sender_.Finish();
  }
  // Makes boxes and sends files for every line of a batch list; "" reads standard input.
  void RunList(const std::string& list_file_name, const InForce& in_force);
  // Empties and removes every registered box whose lifetime has passed.
  void ExpireBoxes();
  // What waits in every box and in the outbound, as the request asks; with `address`, only
  // that destination's.
  void ShowBoxes(const ShowRequest& request = {},
                 const std::optional<std::string>& address = std::nullopt);

  const DeskSettings& settings() const { return settings_; }
  size_t copy_buffer_size() const { return sender_.buffer_size(); }

 private:
  // The box root and the outbound, held from their first use on: what is done below them is done
  // there, whatever is renamed meanwhile.
  void HoldTrees();

  Platform& platform_;
  EventSink& sink_;
  Registry& registry_;
  const DeskSettings settings_;
  BoxMaker maker_;
  Sender sender_;
};

}  // namespace sackkpr
