#include "boxes/copy_pool.h"

#include <algorithm>
#include <system_error>

namespace sackkpr {

namespace {

// Work given out ahead per worker: enough to keep each busy while the lines are put in order and
// the next copies are given, little enough to hold few files open: each holds two, and all of
// them together at most a quarter of what the process may open.
constexpr size_t kAheadPerJob = 16;

size_t AheadPerJob(size_t open_files, size_t jobs) {
  return std::clamp(open_files / 4 / (2 * jobs), size_t{1}, kAheadPerJob);
}

}  // namespace

int DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

CopyPool::CopyPool(Platform& platform, size_t buffer_size, int jobs)
    : platform_(platform),
      buffer_size_(buffer_size),
      jobs_(static_cast<size_t>(std::max(jobs, 1))),
      ahead_(AheadPerJob(platform.Process().open_files, jobs_)),
      copier_(platform, buffer_size) {}

CopyPool::~CopyPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  given_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void CopyPool::Submit(CopyWork&& work) {
  auto task = std::make_shared<Task>();
  task->work = std::move(work);
  order_.push_back(task);
  // The workers start with the first copy: a run that copies nothing has none.
  if (jobs_ > 1 && workers_.empty()) StartWorkers();
  if (jobs_ == 1) {
    copier_.Make(task->work);
    task->done.store(true, std::memory_order_relaxed);
    return;
  }
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    // Each busy worker takes the next work when it is done, without a wakeup: an idle one is
    // woken only for what they cannot take at once. A wakeup costs this thread as much as
    // giving out a copy.
    wake = idle_ > 0 && queue_.size() > workers_.size() - idle_;
  }
  if (wake) given_.notify_one();
}

void CopyPool::StartWorkers() {
  for (size_t i = 0; i < jobs_; ++i) {
    // Where no more threads can be had, those there are do the work; with none, this thread.
    try {
      workers_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  if (workers_.empty()) jobs_ = 1;
}

bool CopyPool::Ready() {
  if (order_.empty()) return false;
  return order_.size() > jobs_ * ahead_ || order_.front()->done.load(std::memory_order_acquire);
}

CopyWork CopyPool::Take() {
  std::shared_ptr<Task> task = std::move(order_.front());
  order_.pop_front();
  if (!task->done.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(mutex_);
    awaited_ = task.get();
    finished_.wait(lock, [&] { return Awake(); });
    awaited_ = nullptr;
  }
  return std::move(task->work);
}

bool CopyPool::Awake() const {
  // The taker sleeps on until the workers have half of what it gave out ahead left: it then
  // takes all that is done and gives out as much again, instead of waking for every copy.
  return awaited_->done.load(std::memory_order_relaxed) && queue_.size() <= jobs_ * ahead_ / 2;
}

void CopyPool::Run() {
  FileCopier copier(platform_, buffer_size_);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (queue_.empty() && !stop_) {
      ++idle_;
      given_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      --idle_;
    }
    if (queue_.empty()) return;
    std::shared_ptr<Task> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    copier.Make(task->work);
    lock.lock();
    // Done under the lock that the next work is taken under: the taker is woken only once what
    // it waits for holds.
    task->done.store(true, std::memory_order_release);
    if (awaited_ != nullptr && Awake()) finished_.notify_one();
  }
}

}  // namespace sackkpr
