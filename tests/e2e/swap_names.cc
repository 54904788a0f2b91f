// Swaps two names again and again with renameat2(RENAME_EXCHANGE), as a hostile owner of a
// directory can while another user's program works in it: a file and a symbolic link, or a
// directory and a link, each name then flips between the two many thousand times a second.
//
//   swap_names SECONDS NAME OTHER [TARGET]
//
// runs for SECONDS (0: until SIGTERM or SIGINT) and ends with both names where they began, so
// that a caller finds its tree as it made it. It prints the number of swaps. With TARGET, one of
// the two names stays a link to TARGET: a program that renames its file over the link while it
// stands at NAME does away with it, so then OTHER is made that link anew.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile std::sig_atomic_t stop = 0;

void Stop(int) { stop = 1; }

bool Exchange(const char* name, const char* other) {
  return renameat2(AT_FDCWD, name, AT_FDCWD, other, RENAME_EXCHANGE) == 0;
}

bool IsLink(const char* name) {
  struct stat st;
  return lstat(name, &st) == 0 && S_ISLNK(st.st_mode);
}

// Puts the link back at OTHER when neither name is one any more.
bool KeepLink(const char* name, const char* other, const char* target) {
  if (target == nullptr || IsLink(name) || IsLink(other)) return true;
  if (unlink(other) != 0 && errno != ENOENT) return false;
  return symlink(target, other) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long seconds = argc == 4 || argc == 5 ? std::strtol(argv[1], &end, 10) : -1;
  if (seconds < 0 || end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "usage: swap_names SECONDS NAME OTHER [TARGET]\n");
    return 2;
  }
  const char* target = argc == 5 ? argv[4] : nullptr;
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  unsigned long swaps = 0;
  while (!stop && (seconds == 0 || std::chrono::steady_clock::now() < until)) {
    // The clock is read only now and then: a swap costs far less than reading it.
    if (!KeepLink(argv[2], argv[3], target)) {
      std::fprintf(stderr, "swap_names: %s: %s\n", argv[3], std::strerror(errno));
      return 1;
    }
    for (int i = 0; i < 64 && !stop; ++i) {
      if (!Exchange(argv[2], argv[3])) {
        std::fprintf(stderr, "swap_names: %s, %s: %s\n", argv[2], argv[3], std::strerror(errno));
        return 1;
      }
      ++swaps;
    }
  }
  if (swaps % 2 != 0) {
    if (!Exchange(argv[2], argv[3])) {
      std::fprintf(stderr, "swap_names: %s, %s: %s\n", argv[2], argv[3], std::strerror(errno));
      return 1;
    }
    ++swaps;
  }
  std::printf("%lu swaps\n", swaps);
  return 0;
}
