// An open whose file cannot be looked at afterwards leaves nothing open. No real disk fails a look
// at an open file on demand, so this test binary's fstatat of a handle fails while a test asks it
// to.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "platform/posix_platform.h"
#include "test_util.h"

namespace {

std::atomic<bool> fail_fstat{false};

}  // namespace

extern "C" int fstatat(int dir, const char* name, struct stat* st, int flags) noexcept {
  using Real = int (*)(int, const char*, struct stat*, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fstatat"));
  if (fail_fstat && name[0] == '\0' && (flags & AT_EMPTY_PATH) != 0) {
    errno = EIO;
    return -1;
  }
  return real(dir, name, st, flags);
}

namespace sackkpr {
namespace {

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(FailedStat, LeavesNoFileOpen) {
  PosixPlatform platform;
  testing::TempDir dir;
  testing::WriteFile(dir / "f", "x");
  std::string target;
  const std::pair<const char*, std::function<Result(File*)>> opens[] = {
      {"Open", [&](File* f) { return platform.Open(dir / "f", Access::kRead, f); }},
      {"OpenAppend", [&](File* f) { return platform.OpenAppend(dir / "f", f); }},
      {"OpenOwn", [&](File* f) { return platform.OpenOwn(dir / "f", f); }},
      {"OpenText", [&](File* f) { return platform.OpenText(dir / "f", f); }},
      {"LockDirOf", [&](File* f) { return platform.LockDirOf(dir / "f", false, f, &target); }},
      {"LockDir", [&](File* f) { return platform.LockDir(dir.path(), f); }},
  };
  for (const auto& [what, open] : opens) {
    File file;
    const size_t before = OpenDescriptors();
    fail_fstat = true;
    const Result result = open(&file);
    fail_fstat = false;
    EXPECT_EQ(result, kFailed) << what;
    EXPECT_EQ(result.error(), EIO) << what;
    EXPECT_FALSE(file.is_open()) << what;
    EXPECT_EQ(OpenDescriptors(), before) << what;
    EXPECT_EQ(open(&file), kOk) << what;  // and without the fault, it opens
  }
}

}  // namespace
}  // namespace sackkpr
