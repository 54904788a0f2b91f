// Sending files into a box: copies that a mailer sees only once they are whole, or, in list
// mode, their full paths in the box's list file.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "boxes/copy_file.h"
#include "boxes/copy_pool.h"
#include "boxes/desk_settings.h"
#include "boxes/durability_barrier.h"
#include "boxes/list_writer.h"
#include "boxes/listings.h"
#include "boxes/make_box.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

class Sender {
 public:
  // Every copy that the kernel cannot make goes through a buffer of the settings' size, one per
  // job; in list mode the files go into the settings' outbound when there is one. With more than
  // one job, the copies are made by that many workers, their lines in the order of one.
  Sender(Platform& platform, EventSink& sink, const DeskSettings& settings, int jobs = 1);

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

  size_t buffer_size() const { return copier_.buffer_size(); }

 private:
  // What the mask finds once every copy it depends on is made and every list that waits in its
  // directory is written, and every source that waits to go among its files is gone (or empty).
  std::vector<std::string> Matching(const std::string& dir, const std::string& full_dir,
                                    const std::string& pattern);
  // Erases the sources that runs now ended set aside in the directories listed so far.
  void EraseLeftovers();
  void EraseLeftover(const std::string& name);
  // Looks the names up in the box, on the jobs side by side, before their copies are made.
  void LookUpAhead(const std::string& box_path, const std::vector<std::string>& names);
  // Why the file `name` (its last part `leaf`), which a mask without wildcards names, was not
  // found to be sent.
  std::string NotThere(const std::string& name, const std::string& leaf);
  // The first word of every line, but for comments (";"); a line whose mask is longer than any
  // path is said and skipped.
  void SendListed(const std::string& list_name, SendAction action, const Box& box, bool list_mode);
  // Appends the files' full paths (in the directory of the full path `full_dir`) to the box's
  // list file, or to the flow file of the box's destination in the outbound; with nothing to
  // list, a flow file is left as it is and none is made.
  void ListFiles(const std::string& full_dir, const std::vector<std::string>& names,
                 SendAction action, const Box& box);
  // Says so when the owner of the directory where the mailer reads its list (its user) could not
  // carry out the action on the source.
  void WarnIfMailerMayNot(const std::string& mailer_dir, const std::string& source,
                          SendAction action);
  // The source directory of a mask as it writes it and by its full path, and the box's full
  // path: looked up once for all the files the mask finds.
  struct Place {
    std::string dir, full_dir, full_box;
  };
  // Copies one file of the place into the box, verified, and then applies the action to the source.
  // One that may not be read is said when the mask named it `exact`ly.
  void CopyFile(const Place& place, const std::string& name, SendAction action,
                const std::string& box_path, bool exact);
  // Takes back the copies that are done, in order; with `all`, every one given.
  void Collect(bool all);
  // Whether a copy being made reads from or writes into the full path `dir`, or takes the name.
  bool InFlight(const std::string& path) const;
  void Settle(CopyWork& work, OrderSlot& slot);
  // Fills the copy's line; its source's and box's names go into the line.
  void Report(CopyWork& work, OrderSlot& slot, events::Copy outcome);
  // Whether a file of the name is in the box already; one that cannot even be opened is passed
  // over without a word.
  bool AlreadyThere(const std::string& destination, OrderSlot& slot);
  // Whether the file that has the name can be opened, and so gets its line.
  bool Openable(const std::string& destination);

  Platform& platform_;
  EventSink& sink_;
  FileCopier copier_;
  Listings listings_;
  ListWriter writer_;
  DurabilityBarrier barrier_;
  CopyPool pool_;
  // The copies in the pool, in their order: each one's line's place, and what it reads from
  // (when the source goes), writes into and takes, counted in `in_flight_`.
  struct Given {
    OrderSlot slot;
    std::vector<std::string> paths;
  };
  std::deque<Given> given_;
  std::map<std::string, size_t> in_flight_;
  size_t jobs_;
};

}  // namespace sackkpr
