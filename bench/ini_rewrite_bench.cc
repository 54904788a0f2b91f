// Times rewrites of a configuration file with many registered boxes, and whole runs of the
// program on one: the lock, the load, a registration and the synced write-back.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/ini_file.h"
#include "platform/posix_platform.h"

extern char** environ;

namespace {

constexpr int kMostBoxes = 16380;

class Fixture {
 public:
  explicit Fixture(int boxes) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/sackkpr-bench-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    name_ = dir_ + "/bench.ini";
    std::filesystem::create_directory(dir_ + "/boxes");
    text_ =
        "[Main]\r\nFileBoxes=" + dir_ + "/boxes\r\nAddress=2:5020/52\r\n\r\n[SackHold keeper]\r\n";
    for (int i = 0; i < boxes; ++i)
      text_ += "File Box=" + std::to_string(10000000 + i) + ".00 7 15\r\n";
    Restore();
  }
  ~Fixture() { std::filesystem::remove_all(dir_); }
  void Restore() { std::ofstream(name_, std::ios::binary | std::ios::trunc) << text_; }
  const std::string& name() const { return name_; }

 private:
  std::string dir_, name_, text_;
};

// One key changed: the file rewritten whole, for one line.
void BM_ReplaceOneLine(benchmark::State& state) {
  Fixture fixture(kMostBoxes);
  sackkpr::PosixPlatform platform;
  sackkpr::IniFile ini(platform);
  ini.Init(fixture.name());
  int n = 0;
  for (auto _ : state) (void)ini.ReplaceKey("Main", "Stamp", {std::to_string(n++)});
  if (!ini.error().ok()) state.SkipWithError("rewrite failed");
}
BENCHMARK(BM_ReplaceOneLine)->Unit(benchmark::kMillisecond);

// The write-back: every entry of the list in one rewrite.
void BM_ReplaceKey(benchmark::State& state) {
  Fixture fixture(kMostBoxes);
  sackkpr::PosixPlatform platform;
  sackkpr::IniFile ini(platform);
  ini.Init(fixture.name());
  std::vector<std::string> values = ini.ReadAll("SackHold keeper", "File Box");
  int n = 0;
  for (auto _ : state) {
    values[0] = std::to_string(n++);  // a change each time, or nothing would be written
    if (ini.ReplaceKey("SackHold keeper", "File Box", values) != sackkpr::kOk) {
      state.SkipWithError("rewrite failed");
      break;
    }
  }
}
BENCHMARK(BM_ReplaceKey)->Unit(benchmark::kMillisecond);

// The real program registering one more box, on a fresh copy of the file each time.
void BM_WholeRun(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)));
  std::string binary = SACKKPR_BINARY, config = "-P" + fixture.name(), box = "-A2:5020/1",
              days = "-D7";
  char* argv[] = {binary.data(), config.data(), box.data(), days.data(), nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    state.PauseTiming();
    fixture.Restore();
    state.ResumeTiming();
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, binary.c_str(), &quiet, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&quiet);
}
BENCHMARK(BM_WholeRun)->Arg(1000)->Arg(kMostBoxes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
