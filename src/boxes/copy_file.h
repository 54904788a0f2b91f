// The copy of one file into a box: the source opened and stamped, the bytes copied into a file no
// mailer sees yet, verified and dated, named; and, for a source that goes, letting it go once the
// copy is durable. The work of one file moves between threads whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/events.h"
#include "platform/platform.h"

namespace sackkpr {

// What happens to a source once it has been sent.
enum class SendAction : char { kKeep = ' ', kTruncate = '#', kErase = '^' };

// A copy this large is checked against the box before it starts, and made durable on its own.
constexpr int64_t kWatchedSize = 1 << 20;
constexpr char kSourceChanged[] = "the source changed while it was copied";

struct CopyWork {
  // Where the work stands once a step returns.
  enum class Stage {
    kUnreadable,  // the source may not be read: passed over, or said when named exactly
    kWatched,     // large: its name is checked in the box before the copy goes on
    kVerified,    // whole, dated and unnamed; named once it is durable, as its source then goes
    kDone,        // named or failed, and the source kept
  };
  std::string dir, name, full_source, box_path;
  std::string destination;  // the name the copy takes: the box's path and the source's name
  SendAction action = SendAction::kKeep;
  bool exact = false;    // the mask named it without wildcards
  bool watched = false;  // large: made and said on its own
  Stage stage = Stage::kDone;
  File in, out;
  std::string temp;
  FileStamp before;
  Result opened;
  Result named = Result(kFailed);
  Result cut_refused;  // why a source to be truncated could be opened for reading only
  std::string why;     // what went wrong, for its line
  bool leased = false;
  std::string aside;  // the name the source waits under before it is erased
  events::Copy outcome = events::Copy::kFailed;
};

class FileCopier {
 public:
  // Every copy that the kernel cannot make goes through this copier's one buffer.
  FileCopier(Platform& platform, size_t buffer_size) : platform_(platform), buffer_(buffer_size) {}

  // Opens the source and, unless it stops at kUnreadable or kWatched, goes on as Continue.
  void Make(CopyWork& work);
  // Copies the opened source, verifies and dates the copy, and names a kept one.
  void Continue(CopyWork& work);
  // Names a verified copy whose data is durable (`synced`), or lets it go.
  void Name(CopyWork& work, const Result& synced);
  // The first half of letting a source go, up to where it waits under its aside name; none goes
  // whose box could not be synced (`box_synced`). Here and below, what went wrong goes into the
  // work's `why`.
  void Prepare(CopyWork& work, const Result& box_synced);
  // The second half: the source that waited aside goes, or gets its name back.
  void Complete(CopyWork& work);

  size_t buffer_size() const { return buffer_.size(); }

 private:
  Result OpenSource(CopyWork& work);
  void CopyAndName(CopyWork& work);
  // Copies `in`, stamped `before`, into the new file `out`: whether it is whole, and, when the
  // source goes afterwards, the source unchanged; else what went wrong, in `why`.
  bool CopyVerified(CopyWork& work);
  // Gives the whole copy its name and closes it: kAlreadyExists when a file has that name. On
  // failure nothing is left.
  Result NameCopy(CopyWork& work);
  // The `size` bytes the source had, in the kernel where it can be done, else through the one
  // copy buffer up to the source's end; the first failed read or write. The copy is a new file
  // of this run's own, so its size is what was written.
  Result CopyData(Handle in, Handle out, int64_t size, int64_t* written);
  // Closes the unnamed copy and erases it where it had a name of its own.
  void Discard(CopyWork& work);
  // Moves the source to a name of this run's own, in `work.aside`.
  void SetAside(CopyWork& work);

  Platform& platform_;
  std::vector<char> buffer_;
};

}  // namespace sackkpr
