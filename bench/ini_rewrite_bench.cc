// Times whole rewrites of a configuration file that holds 16,380 registered boxes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/ini_file.h"
#include "platform/posix_platform.h"

namespace {

constexpr int kBoxes = 16380;

class Fixture {
 public:
  Fixture() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/sackkpr-bench-XXXXXX";
    dir_ = mkdtemp(pattern.data());
    name_ = dir_ + "/bench.ini";
    std::ofstream out(name_, std::ios::binary);
    out << "[Main]\r\nFileBoxes=/var/spool/boxes\r\nAddress=2:5020/52\r\n\r\n[SackHold keeper]\r\n";
    for (int i = 0; i < kBoxes; ++i) out << "File Box=" << 10000000 + i << ".00 7 15\r\n";
  }
  ~Fixture() { std::filesystem::remove_all(dir_); }
  const std::string& name() const { return name_; }

 private:
  std::string dir_, name_;
};

void BM_WriteString(benchmark::State& state) {
  Fixture fixture;
  sackkpr::PosixPlatform platform;
  sackkpr::IniFile ini(platform);
  ini.Init(fixture.name());
  int n = 0;
  for (auto _ : state) ini.WriteString("Main", "Stamp", std::to_string(n++));
  if (ini.ErrorLatch != 0) state.SkipWithError("rewrite failed");
}
BENCHMARK(BM_WriteString)->Unit(benchmark::kMillisecond);

// DeleteKey, WriteString and AddString in turn, as the desk's write-back calls them.
void BM_DeleteWriteAdd(benchmark::State& state) {
  Fixture fixture;
  sackkpr::PosixPlatform platform;
  sackkpr::IniFile ini(platform);
  ini.Init(fixture.name());
  for (auto _ : state) {
    ini.DeleteKey("SackHold keeper", "File Box", "99999999.00 1 1");
    ini.WriteString("SackHold keeper", "File Box", "10000000.00 7 15");
    ini.AddString("SackHold keeper", "File Box", "99999999.00 1 1");
  }
  if (ini.ErrorLatch != 0) state.SkipWithError("rewrite failed");
}
BENCHMARK(BM_DeleteWriteAdd)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
