// Sending files into a box: copies that a mailer sees only once they are whole, or, in list
// mode, their full paths in the box's list file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boxes/busy_flag.h"
#include "boxes/desk_settings.h"
#include "boxes/listings.h"
#include "boxes/make_box.h"
#include "boxes/outbound.h"
#include "io/event_lines.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

// What happens to a source once it has been sent.
enum class SendAction : char { kKeep = ' ', kTruncate = '#', kErase = '^' };

class Sender {
 public:
  // Every copy that the kernel cannot make goes through the one buffer of the settings' size;
  // in list mode the files go into the settings' outbound when there is one.
  Sender(Platform& platform, EventSink& sink, const DeskSettings& settings)
      : platform_(platform),
        sink_(sink),
        settings_(settings),
        busy_flags_(platform),
        buffer_(settings.copy_buffer_size),
        listings_(platform),
        list_limit_(kFirstListBatch) {}

  // Sends every file the argument names (a mask, or "@" and a list file of masks, either with a
  // "#" or "^" in front) into the box. Sources that go once their copies are on the disk, and
  // the lines for list files, wait to be done in batches, each send's line holding its place.
  void SendFiles(const std::string& file_argument, const Box& box, bool list_mode);
  // Sends the files matching the mask, with the action of its own prefix or `default_action`.
  void SendMatching(const std::string& mask, SendAction default_action, const Box& box,
                    bool list_mode);
  // An empty flow file of the box's flavour, made under the node's busy flag where none is.
  void Poll(const Box& box);
  // Does all that waits: makes the waiting copies durable together and lets their sources go,
  // and writes each list file once with all its new lines.
  void Finish();

  size_t buffer_size() const { return buffer_.size(); }

 private:
  // The bytes of list lines that wait for the first update; each update lets twice as many wait
  // for the next, up to a limit, so that a long batch rewrites its lists a few times only.
  static constexpr size_t kFirstListBatch = 64 << 10;
  static constexpr size_t kLastListBatch = 4 << 20;

  // A verified copy, not named yet, whose source goes once the copy is on the disk.
  struct WaitingCopy {
    File in, out;
    std::string dir, name, full_source, box_path, temp;
    SendAction action = SendAction::kKeep;
    FileStamp before;
    bool shown = false;  // watched: large, made and said on its own
    OrderSlot slot;      // of its line, held while it waits
    Result named;
    Result cut_refused;  // why a source to be truncated could be opened for reading only
    std::string why;     // what went wrong, for its line
    bool leased = false;
    std::string aside;  // the name the source waits under before it is erased
    events::Copy outcome = events::Copy::kFailed;
  };

  // The new lines of one list or flow file.
  struct WaitingList {
    std::string name;
    std::string box_path;
    bool flow_file = false;
    FlowFile flow;
    std::string lines;
    size_t first_send = 0;  // in list_sends_
  };
  // How an update went: done (or not, and why), or the node busy.
  struct Listed {
    enum class Kind { kDone, kBusy };
    Kind kind = Kind::kDone;
    Result result;
  };

  // What the mask finds once every list that waits in its directory is written, and every
  // source that waits to go among its files is gone (or empty).
  std::vector<std::string> Matching(const std::string& dir, const std::string& pattern);
  // Erases the sources that runs now ended set aside in the directories listed so far.
  void EraseLeftovers();
  void EraseLeftover(const std::string& name);
  void WriteLists();
  // Opens the source and stamps it.
  Result OpenSource(WaitingCopy& copy);
  // Why the file `name` (its last part `leaf`), which a mask without wildcards names, was not
  // found to be sent.
  std::string NotThere(const std::string& name, const std::string& leaf);
  void Wait(WaitingCopy copy);
  // Syncs the waiting copies, names them and syncs their boxes; then lets their sources go.
  void FinishCopies();
  void NameDurably(WaitingCopy& copy);
  // The first half of letting a source go, up to where it waits under its aside name; none goes
  // whose box could not be synced (`box_synced`). Here and below, what went wrong goes into the
  // copy's `why`.
  void Prepare(WaitingCopy& copy, const Result& box_synced);
  // The second half: the source that waited aside goes, or gets its name back.
  void Complete(WaitingCopy& copy);
  void Report(WaitingCopy& copy, events::Copy outcome);
  // The first word of every line, but for comments (";"); a line whose mask is longer than any
  // path is said and skipped.
  void SendListed(const std::string& list_name, SendAction action, const Box& box, bool list_mode);
  // Appends the files' full paths to the box's list file, or to the flow file of the box's
  // destination in the outbound; with nothing to list, a flow file is left as it is and none is
  // made.
  void ListFiles(const std::string& dir, const std::vector<std::string>& names, SendAction action,
                 const Box& box);
  // The network whose outbound gets the box's flow files; none for the box's own list.
  const Network* NetworkOf(const Box& box) const;
  // The destination's flow file there; none, and said, where binkd could not read it.
  std::optional<FlowFile> FlowFileOf(const Box& box, const Network& network);
  // Says so when the owner of the directory where the mailer reads its list (its user) could not
  // carry out the action on the source.
  void WarnIfMailerMayNot(const std::string& mailer_dir, const std::string& source,
                          SendAction action);
  // Under a lock of the box's own, which runs on every configuration take in turn.
  Listed AppendToList(const std::string& box_path, const std::string& lines);
  // Only while this run holds the node's busy flag, as the mailer does.
  // What it reports on its way goes to `on_way`.
  Listed AppendToFlowFile(const FlowFile& flow, const std::string& lines, EventSink& on_way);
  // The list with the lines added, whole in place of the old one; none is made before it is
  // whole, and a link at its name is never followed.
  Listed UpdateList(const std::string& list_name, const std::string& lines);
  // Copies one file into the box, verified, and then applies the action to the source. One that
  // may not be read is said when the mask named it `exact`ly.
  void CopyFile(const std::string& dir, const std::string& name, SendAction action,
                const std::string& box_path, bool exact);
  // Whether a file of the name is in the box already; one that cannot even be opened is passed
  // over without a word.
  bool AlreadyThere(const std::string& destination);
  // Whether the file that has the name can be opened, and so gets its line.
  bool Openable(const std::string& destination);
  // Copies `in`, stamped `before`, into the new file `out`: whether it is whole, and, when the
  // source goes afterwards, the source unchanged; else what went wrong, in `why`.
  bool CopyVerified(Handle in, Handle out, SendAction action, const FileStamp& before,
                    std::string* why);
  // Gives the whole copy its name and closes it: kAlreadyExists when a file has that name. On
  // failure nothing is left.
  Result NameCopy(File out, const std::string& temp, const std::string& destination);
  // The `size` bytes the source had, in the kernel where it can be done, else through the one
  // copy buffer up to the source's end; the first failed read or write. The copy is a new file
  // of this run's own, so its size is what was written.
  Result CopyData(Handle in, Handle out, int64_t size, int64_t* written);

  Platform& platform_;
  EventSink& sink_;
  const DeskSettings& settings_;
  BusyFlags busy_flags_;
  std::vector<char> buffer_;
  Listings listings_;
  std::vector<WaitingCopy> copies_;
  std::set<std::string> waiting_sources_;  // their full paths
  std::set<std::string> waiting_boxes_;    // the boxes they go into
  std::set<std::string> waiting_names_;    // the names they take there, box and all
  int64_t waiting_bytes_ = 0;
  std::vector<WaitingList> lists_;
  std::map<std::string, size_t> list_index_;              // by name
  std::set<std::string> list_dirs_;                       // their full paths
  std::vector<std::pair<size_t, OrderSlot>> list_sends_;  // each send's list and its line's slot
  size_t list_bytes_ = 0;
  size_t list_limit_;  // of list_bytes_, growing with the lists
};

}  // namespace sackkpr
