// The writer of list and flow files: the box's own list, or binkd's flow file of the box's
// destination in the outbound, each taking the lines of many sends at once.
#pragma once

#include <optional>
#include <string>

#include "boxes/busy_flag.h"
#include "boxes/desk_settings.h"
#include "boxes/make_box.h"
#include "boxes/outbound.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

// The new lines of one list or flow file.
struct ListLines {
  std::string name;
  std::string box_path;
  bool flow_file = false;
  FlowFile flow;
  std::string lines;
};

// How an update went: done (or not, and why), or the node busy.
struct Listed {
  enum class Kind { kDone, kBusy };
  Kind kind = Kind::kDone;
  Result result;
};

class ListWriter {
 public:
  ListWriter(Platform& platform, EventSink& sink, const DeskSettings& settings)
      : platform_(platform), sink_(sink), settings_(settings), busy_flags_(platform) {}

  // The network whose outbound gets the box's flow files; none for the box's own list.
  const Network* NetworkOf(const Box& box) const;
  // The destination's flow file there; none, and said, where binkd could not read it.
  std::optional<FlowFile> FlowFileOf(const Box& box, const Network& network);
  // Appends the lines to their list, under a lock of the box's own, or to their flow file under
  // the node's busy flag. What it reports on its way goes to `on_way`.
  Listed Append(const ListLines& list, EventSink& on_way);
  // An empty flow file of the box's flavour, made under the node's busy flag where none is.
  void Poll(const Box& box);

 private:
  Listed AppendToList(const std::string& box_path, const std::string& lines);
  // Only while this run holds the node's busy flag, as the mailer does.
  Listed AppendToFlowFile(const FlowFile& flow, const std::string& lines, EventSink& on_way);
  // The list with the lines added, whole in place of the old one; none is made before it is
  // whole, and a link at its name is never followed.
  Listed UpdateList(const std::string& list_name, const std::string& lines);
  // Makes the flow file's directories and holds them; the first failure.
  Result MakeFlowDirs(const FlowFile& flow);

  Platform& platform_;
  EventSink& sink_;
  const DeskSettings& settings_;
  BusyFlags busy_flags_;
};

}  // namespace sackkpr
