#include "boxes/copy_pool.h"

#include <algorithm>

namespace sackkpr {

namespace {

// Work given out ahead per worker: enough to keep each busy, little enough to hold few files open.
constexpr size_t kAheadPerJob = 4;

}  // namespace

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

CopyPool::CopyPool(Platform& platform, size_t buffer_size, int jobs)
    : platform_(platform),
      buffer_size_(buffer_size),
      jobs_(static_cast<size_t>(std::max(jobs, 1))),
      copier_(platform, buffer_size) {}

CopyPool::~CopyPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  given_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CopyPool::Submit(CopyWork work) {
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  order_.push_back(task);
  if (jobs_ == 1) {
    copier_.Make(task->work);
    task->done = true;
    return;
  }
  // The workers start with the first copy: a run that copies nothing has none.
  if (workers_.empty()) {
    for (size_t i = 0; i < jobs_; ++i) workers_.emplace_back([this] { Run(); });
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  given_.notify_one();
}

bool CopyPool::Ready() {
  if (order_.empty()) return false;
  if (order_.size() > jobs_ * kAheadPerJob) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.front()->done;
}

CopyWork CopyPool::Take() {
  std::shared_ptr<Task> task = std::move(order_.front());
  order_.pop_front();
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return task->done; });
  return std::move(task->work);
}

void CopyPool::Run() {
  FileCopier copier(platform_, buffer_size_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    given_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    copier.Make(task->work);
    lock.lock();
    task->done = true;
    finished_.notify_all();
  }
}

}  // namespace sackkpr
