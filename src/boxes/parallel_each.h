// A step run over a range of items on a few threads at once, each item taken by one of them.
#pragma once

#include <cstddef>
#include <functional>

namespace sackkpr {

// Runs `step(i)` for every i below `count`, on up to `jobs` threads (this one among them), at
// least `per_thread` items a thread; fewer items run here alone. Where no more threads can be
// had, those there are take the rest.
void ParallelEach(size_t count, size_t jobs, size_t per_thread,
                  const std::function<void(size_t)>& step);

}  // namespace sackkpr
