/*
 * Threads draw item numbers from one shared counter until it passes `count`, so a slow item holds
 * up only its own thread.
 */
#include "boxes/parallel_each.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace sackkpr {

void ParallelEach(size_t count, size_t jobs, size_t per_thread,
                  const std::function<void(size_t)>& step) {
  const size_t per = std::max(per_thread, size_t{1});
  // Rounded up: 10 items at 4 a thread allow (10 + 3) / 4 = 3 threads. With no items or no jobs
  // the result is 0, which takes the loop below.
  const size_t threads = std::min(jobs, (count + per - 1) / per);
  if (threads <= 1) {
    for (size_t at = 0; at < count; ++at) step(at);
    return;
  }
  std::atomic<size_t> next = 0;
  const auto run = [&] {
    for (size_t at = next++; at < count; at = next++) step(at);
  };
  std::vector<std::thread> helpers;
  for (size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  // The helpers use `next` and `step` by reference, so all must end before this returns.
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace sackkpr
