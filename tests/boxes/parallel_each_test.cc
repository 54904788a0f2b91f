/*
 * Runs ParallelEach over several sizes, counting the steps of each item and collecting the ids of
 * the threads that took them.
 */
#include "boxes/parallel_each.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace sackkpr {
namespace {

TEST(ParallelEachTest, StepsEveryItemOnceOnNoMoreThreadsThanAllowed) {
  struct Case {
    size_t count, jobs, per_thread, most_threads;
  };
  // The smaller of the jobs and count / per_thread limits the threads: 100 / 50 gives 2 despite 8
  // jobs.
  for (const Case& c : std::vector<Case>{{0, 8, 4, 0},
                                         {3, 8, 4, 1},     // too few for a second thread
                                         {100, 1, 4, 1},   // one job
                                         {100, 8, 50, 2},  // two threads' worth
                                         {1000, 4, 1, 4}}) {
    std::vector<std::atomic<int>> stepped(c.count);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    ParallelEach(c.count, c.jobs, c.per_thread, [&](size_t at) {
      ++stepped[at];
      // The counters are atomic, but the set is shared and needs the lock.
      std::lock_guard<std::mutex> lock(mutex);
      threads.insert(std::this_thread::get_id());
    });
    for (size_t at = 0; at < c.count; ++at) EXPECT_EQ(stepped[at], 1) << c.count << " " << at;
    EXPECT_LE(threads.size(), c.most_threads) << c.count;
    if (c.most_threads == 1) {
      // A single thread means the caller's own.
      EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    }
  }
}

}  // namespace
}  // namespace sackkpr
