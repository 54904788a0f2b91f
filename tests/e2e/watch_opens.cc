// Says whenever one of the given files is opened, through whatever name or link: a program that
// only opens a file it must never touch leaves no other trace on it.
//
//   watch_opens FILE...
//
// prints "ready" once the watches are set, then a line for each event until SIGTERM or SIGINT:
// "open FILE", and "written FILE" when a handle that could write was closed.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

volatile std::sig_atomic_t stop = 0;

void Stop(int) { stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: watch_opens FILE...\n");
    return 2;
  }
  struct sigaction action = {};
  action.sa_handler = Stop;  // no SA_RESTART: poll returns at the signal
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    std::perror("watch_opens: inotify_init1");
    return 1;
  }
  std::map<int, std::string> names;
  for (int i = 1; i < argc; ++i) {
    const int wd = inotify_add_watch(fd, argv[i], IN_OPEN | IN_CLOSE_WRITE | IN_MODIFY);
    if (wd < 0) {
      std::fprintf(stderr, "watch_opens: %s: %s\n", argv[i], std::strerror(errno));
      return 1;
    }
    names[wd] = argv[i];
  }
  std::printf("ready\n");
  std::fflush(stdout);
  alignas(inotify_event) char buffer[4096];
  while (!stop) {
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, -1) <= 0) continue;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const char* what = (event->mask & IN_OPEN) != 0 ? "open" : "written";
      std::printf("%s %s\n", what, names[event->wd].c_str());
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    std::fflush(stdout);
  }
  return 0;
}
