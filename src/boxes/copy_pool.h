// Workers that make the copies of a run: the work is handed out in order and taken back in the
// same order. With one job there are no threads: each copy is made as it is given.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "boxes/copy_file.h"
#include "platform/platform.h"

namespace sackkpr {

// The jobs of a run where none are asked for: one per core, up to 8.
int DefaultJobs();

class CopyPool {
 public:
  CopyPool(Platform& platform, size_t buffer_size, int jobs);
  ~CopyPool();
  CopyPool(const CopyPool&) = delete;
  CopyPool& operator=(const CopyPool&) = delete;

  // Starts the work: FileCopier::Make, on a worker.
  void Submit(CopyWork&& work);
  size_t size() const { return order_.size(); }
  // Whether more work waits than the workers can take on soon, or the oldest is done.
  bool Ready();
  // The oldest work given, once it is done.
  CopyWork Take();

 private:
  struct Task {
    CopyWork work;
    std::atomic<bool> done = false;
  };
  // As many workers as the jobs, or as many threads as can be had.
  void StartWorkers();
  void Run();
  // Whether the taker that waits for `awaited_` goes on; under the lock.
  bool Awake() const;

  Platform& platform_;
  size_t buffer_size_;
  size_t jobs_;
  size_t ahead_;       // copies given out ahead per worker
  FileCopier copier_;  // with one job
  std::deque<std::shared_ptr<Task>> order_;
  std::mutex mutex_;
  std::condition_variable given_, finished_;
  std::deque<std::shared_ptr<Task>> queue_;  // not taken by a worker yet
  size_t idle_ = 0;                          // workers waiting for work
  const Task* awaited_ = nullptr;            // the task Take waits for
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace sackkpr
