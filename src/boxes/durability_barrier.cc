#include "boxes/durability_barrier.h"

#include <algorithm>

#include "boxes/parallel_each.h"
#include "text/path.h"

namespace sackkpr {

namespace {

// Copies that wait for one sync together: each holds its source and itself open, within the
// files this process may have open, less those it needs besides.
constexpr size_t kBatchFiles = 2048;
constexpr size_t kLeastBatchFiles = 16;
constexpr size_t kOtherFiles = 256;
constexpr int64_t kBatchBytes = 64 << 20;
// Copies that a thread of their own lets go at least: fewer go faster on one.
constexpr size_t kCopiesPerThread = 32;
// A source to be erased waits under a name of this run's own (kAsideSuffix), for the writers
// that found its name just before to show themselves, for this long.
constexpr int kSettleMs = 1;
// Sends whose list lines wait for one update at most: their lines are held in memory.
constexpr size_t kListBatchSends = 10000;

size_t BatchFiles(size_t open_files) {
  // The copies given out ahead to the workers hold up to a quarter of the files besides.
  const size_t others = kOtherFiles + open_files / 4;
  if (open_files < others + 2 * kLeastBatchFiles) return kLeastBatchFiles;
  return std::min((open_files - others) / 2, kBatchFiles);
}

}  // namespace

DurabilityBarrier::DurabilityBarrier(Platform& platform, FileCopier& copier, ListWriter& writer,
                                     Settled settled, int jobs)
    : platform_(platform),
      copier_(copier),
      writer_(writer),
      settled_(std::move(settled)),
      jobs_(static_cast<size_t>(std::max(jobs, 1))),
      batch_files_(BatchFiles(platform.Process().open_files)) {}

void DurabilityBarrier::Hold(CopyWork work, OrderSlot slot) {
  paths_.insert(platform_.FullPath(work.dir));
  paths_.insert(platform_.FullPath(work.box_path));
  paths_.insert(work.destination);
  copy_bytes_ += work.before.size;
  alone_ = alone_ || work.watched;
  copies_.push_back({std::move(work), std::move(slot)});
  if (Full()) Flush();
}

void DurabilityBarrier::Hold(ListLines lines, OrderSlot slot) {
  const auto [at, added] = list_index_.try_emplace(lines.name, lists_.size());
  list_bytes_ += lines.lines.size();
  if (added) {
    paths_.insert(platform_.FullPath(DirectoryPart(lines.name)));
    lists_.push_back({std::move(lines), list_sends_.size()});
  } else {
    lists_[at->second].list.lines += lines.lines;
  }
  list_sends_.emplace_back(at->second, std::move(slot));
  if (Full()) Flush();
}

bool DurabilityBarrier::Full() const {
  return alone_ || copies_.size() >= batch_files_ || copy_bytes_ >= kBatchBytes ||
         list_sends_.size() >= kListBatchSends || list_bytes_ >= list_limit_;
}

void DurabilityBarrier::Barrier(const std::string& path) {
  if (path.empty() || paths_.count(path)) Flush();
}

void DurabilityBarrier::Flush() {
  FlushCopies();
  if (!lists_.empty()) {
    WriteLists();
    if (list_bytes_ >= list_limit_) list_limit_ = std::min(2 * list_limit_, kLastListBatch);
  }
  list_bytes_ = 0;
  paths_.clear();
}

void DurabilityBarrier::EachCopy(const std::function<void(Waiting&)>& step) {
  ParallelEach(copies_.size(), jobs_, kCopiesPerThread, [&](size_t at) { step(copies_[at]); });
}

void DurabilityBarrier::SyncData() {
  // Every copy is on the disk before any is named: one sync of each file system the boxes lie on
  // waits for the disk once for them all (faster than a sync of each file, even issued at once).
  std::map<std::string, Result> by_box;
  std::map<uint64_t, Result> by_device;
  for (const Waiting& copy : copies_) {
    const auto [box, added] = by_box.try_emplace(copy.work.box_path);
    if (!added) continue;
    FileStamp stamp;
    box->second = platform_.Stamp(copy.work.out.handle(), &stamp);
    if (!box->second.ok()) continue;
    const auto [device, first] = by_device.try_emplace(stamp.device);
    if (first) device->second = platform_.Sync(copy.work.out.handle(), SyncOp::kFileSystem);
    box->second = device->second;
  }
  // Where the host cannot, each copy is synced on its own, all of them started first.
  for (const Waiting& copy : copies_) {
    if (by_box[copy.work.box_path] == kNotSupported) {
      (void)platform_.Sync(copy.work.out.handle(), SyncOp::kStart);
    }
  }
  EachCopy([&](Waiting& copy) {
    const Result& together = by_box.find(copy.work.box_path)->second;
    copier_.Name(copy.work, together == kNotSupported
                                ? platform_.Sync(copy.work.out.handle(), SyncOp::kFile)
                                : together);
  });
}

void DurabilityBarrier::FlushCopies() {
  if (copies_.empty()) return;
  SyncData();
  std::map<std::string, Result> synced;  // by box
  for (const Waiting& copy : copies_) {
    if (copy.work.named == kOk) synced.emplace(copy.work.box_path, Result());
  }
  for (auto& [box, result] : synced) result = platform_.SyncDir(box);
  EachCopy([&](Waiting& copy) {
    const auto box = synced.find(copy.work.box_path);
    copier_.Prepare(copy.work, box == synced.end() ? Result() : box->second);
  });
  // A writer that found a name just before it went aside gets to the lease now, and waits there,
  // or (without a lease) writes.
  if (std::any_of(copies_.begin(), copies_.end(),
                  [](const Waiting& copy) { return !copy.work.aside.empty(); })) {
    platform_.Sleep(kSettleMs);
  }
  EachCopy([&](Waiting& copy) { copier_.Complete(copy.work); });
  for (Waiting& copy : copies_) settled_.copy(copy.work, copy.slot);
  copies_.clear();
  copy_bytes_ = 0;
  alone_ = false;
}

void DurabilityBarrier::WriteLists() {
  std::vector<Listed> outcomes;
  for (const WaitingList& waiting : lists_) {
    // A stale busy flag taken over, say, is said before the line of the list's first send.
    SlotFront on_way = list_sends_[waiting.first_send].second.Front();
    outcomes.push_back(writer_.Append(waiting.list, on_way));
    settled_.written(DirectoryPart(waiting.list.name));
  }
  for (auto& [list, slot] : list_sends_) {
    const Listed& listed = outcomes[list];
    if (listed.kind == Listed::Kind::kBusy) {
      slot.Fill(events::NodeBusy{lists_[list].list.name});
    } else {
      slot.Fill(events::ListUpdated{lists_[list].list.name, listed.result});
    }
  }
  lists_.clear();
  list_index_.clear();
  list_sends_.clear();
}

}  // namespace sackkpr
