// What a disk does wrong on demand, and what it counts: the switches that the host on the real
// disk and the host in memory share, each rule written here once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sackkpr::testing {

struct DiskFaults {
  // Reads: the sizes asked for, in order; at most `read_block` bytes each (0: as asked); with
  // `reads_before_fault` at N, the read after the next N fails (-1: none fails), and every one
  // after it, unless `one_fault` lets the later ones read.
  std::vector<size_t> reads;
  size_t read_block = 0;
  int reads_before_fault = -1;
  bool one_fault = false;
  // Writes: a write larger than what is left of the budget fails as on a full disk, writing
  // nothing.
  size_t write_budget = SIZE_MAX;
  // Syncs and closes fail as where written data never reached the disk (an I/O error); a file is
  // closed all the same.
  bool fail_sync = false;
  bool fail_close = false;
  // Called at every sync of a file, before it: a moment in the middle of a copy.
  std::function<void()> on_sync;
  // Erasing and truncating files fail as in a directory the user may not write.
  bool fail_erase = false;
  bool fail_truncate = false;
  // Copies in the kernel; off, and whenever a read or write fault is asked for, copies go through
  // the program's own buffer. The kernel copy may answer that it copied nothing, as it does at
  // the first call for files whose size it does not know.
  bool kernel_copy = true;
  bool kernel_copies_nothing = false;
  // "sync " and "erase " for every call, in order.
  std::string log;

  // Takes a read of `*size` bytes: false where it fails; else `*size` is what it may read.
  bool TakeRead(size_t* size) {
    reads.push_back(*size);
    if (reads_before_fault == 0) {
      if (one_fault) reads_before_fault = -1;
      return false;
    }
    if (reads_before_fault > 0) --reads_before_fault;
    if (read_block != 0 && *size > read_block) *size = read_block;
    return true;
  }
  // Takes a write: false where the disk is full for it.
  bool TakeWrite(size_t size) {
    if (size > write_budget) return false;
    write_budget -= size;
    return true;
  }
  // Whether copies must go through the program's own buffer.
  bool NoKernelCopy() const {
    return !kernel_copy || read_block != 0 || reads_before_fault >= 0 || write_budget != SIZE_MAX;
  }
  // Takes a sync of a file: false where it fails.
  bool TakeSync() {
    log += "sync ";
    if (on_sync) on_sync();
    return !fail_sync;
  }
};

}  // namespace sackkpr::testing
