// The durability barrier: verified copies whose sources go once the copies are durable, and the
// lines that wait for their list and flow files, made durable and written together at one call.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boxes/copy_file.h"
#include "boxes/list_writer.h"
#include "io/event_sink.h"
#include "platform/platform.h"

namespace sackkpr {

class DurabilityBarrier {
 public:
  // What a copy that waited came to, with its line's place, said by the one who held it; and
  // each directory whose list was written.
  struct Settled {
    std::function<void(CopyWork&, OrderSlot&)> copy;
    std::function<void(const std::string& dir)> written;
  };

  // The sources of a batch go on up to `jobs` threads at once.
  DurabilityBarrier(Platform& platform, FileCopier& copier, ListWriter& writer, Settled settled,
                    int jobs = 1);

  // Holds a verified copy until it is durable, then lets its source go.
  void Hold(CopyWork work, OrderSlot slot);
  // Holds list lines for their list or flow file, to be appended with the others.
  void Hold(ListLines lines, OrderSlot slot);
  // Makes everything that waits durable, and lets the sources go, when something waits that what
  // is at the full path `path` depends on: a source directory of a waiting copy, a box that copies
  // wait to be named in, a copy's own name in its box, or the directory of a waiting list. The
  // empty path waits for all.
  void Barrier(const std::string& path);

 private:
  // The bytes of list lines that wait for the first update; each update lets twice as many wait
  // for the next, up to a limit, so that a long batch rewrites its lists a few times only.
  static constexpr size_t kFirstListBatch = 64 << 10;
  static constexpr size_t kLastListBatch = 4 << 20;

  struct Waiting {
    CopyWork work;
    OrderSlot slot;
  };
  struct WaitingList {
    ListLines list;
    size_t first_send = 0;  // in sends_
  };

  bool Full() const;
  // Runs `step` on every waiting copy, spread over the jobs: each copy's step touches only its
  // own files.
  void EachCopy(const std::function<void(Waiting&)>& step);
  void Flush();
  // Makes every waiting copy's data durable, names them and syncs their boxes; then lets their
  // sources go.
  void FlushCopies();
  // Makes the data of the waiting copies durable: one sync of each file system they lie on.
  void SyncData();
  void WriteLists();

  Platform& platform_;
  FileCopier& copier_;
  ListWriter& writer_;
  Settled settled_;
  size_t jobs_;
  size_t batch_files_;  // copies that wait at most, by the files this process may hold open
  std::vector<Waiting> copies_;
  std::set<std::string> paths_;  // what waits, as Barrier takes it
  int64_t copy_bytes_ = 0;
  bool alone_ = false;  // a watched copy waits, which is made durable on its own
  std::vector<WaitingList> lists_;
  std::map<std::string, size_t> list_index_;              // by name
  std::vector<std::pair<size_t, OrderSlot>> list_sends_;  // each send's list and its line's slot
  size_t list_bytes_ = 0;
  size_t list_limit_ = kFirstListBatch;  // of list_bytes_, growing with the lists
};

}  // namespace sackkpr
