#include "shell/main_sequence.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "config/locate_config.h"
#include "fault_host.h"
#include "memory_host.h"
#include "shell/integrity.h"
#include "shell/parse_options.h"
#include "test_host.h"

namespace sackkpr {
namespace {

using testing::MemoryHost;

// A terminal, and a machine with 640 KiB free.
struct TerminalHost : MemoryHost {
  TerminalHost() {
    terminal = true;
    free_memory = 640 * 1024;
    PutFile(process.executable,
            "\x7f"
            "ELF");
    PutDir("/d");
  }
};

TEST(MainSequence, ColoursOfEveryPieceOnATerminal) {
  TerminalHost host;
  Console console(host);
  IniFile config(host), registry(host);
  Reporter reporter(console);
  IniFile& registrations = LocateConfig(host, reporter, config, registry, "/d/t.ini");
  EXPECT_EQ(RunMainSequence(host, console, reporter, config, registrations, RunOptions()), 0);
  const std::string blue = "\x1b[34m", yellow = "\x1b[93m", white = "\x1b[97m", green = "\x1b[32m",
                    grey = "\x1b[37m";
  const std::string top = "\u250C" + [] {
    std::string s;
    for (int i = 0; i < 57; ++i) s += "\u2550";
    return s;
  }() + "\u2557";
  EXPECT_EQ(host.out.substr(0, 1 + blue.size() + top.size() + 1), "\n" + blue + top + "\n");
  EXPECT_NE(host.out.find(blue + "\u2502" + yellow + " sackkpr 1.0 - file box keeper for FidoNet" +
                          white + " free software " + blue + "\u2551\n"),
            std::string::npos);
  EXPECT_NE(
      host.out.find(blue + "\u2502" + green + " Written by the sackkpr developers, for sysops  " +
                    white + "  (c)2026" + blue + "\u2551\n"),
      std::string::npos);
  EXPECT_NE(host.out.find(blue + "\u25A0 Init memory size : 655360b\n" + grey), std::string::npos);
  const std::string tail = blue + "\u25A0 Done memory size : 655360b\x1b[39m \n";
  ASSERT_GE(host.out.size(), tail.size());
  EXPECT_EQ(host.out.substr(host.out.size() - tail.size()), tail);
}

TEST(MainSequence, AFailedIntegrityCheckSkipsTheDesk) {
  TerminalHost host;
  host.process.executable = "/d/empty";
  host.PutFile(host.process.executable, "");
  Console console(host);
  IniFile config(host), registry(host);
  Reporter reporter(console);
  IniFile& registrations = LocateConfig(host, reporter, config, registry, "/d/t.ini");
  RunOptions options;
  options.usage = true;  // would show the usage if the desk ran
  EXPECT_EQ(RunMainSequence(host, console, reporter, config, registrations, options),
            1);  // nothing asked was done
  EXPECT_NE(host.out.find("\u25A0 Can't check the program file '" + host.process.executable +
                          "': it is empty\n"),
            std::string::npos);
  EXPECT_EQ(host.out.find("Usage"), std::string::npos);
}

// A read that fails while the configuration loads is no end of the file: whichever read fails,
// the run says so and does nothing, so that no box is made on defaults and no registration is
// lost by the write-back.
TEST(MainSequence, AConfigurationThatCannotBeReadWholeIsLeftAlone) {
  // The registrations in the configuration, or in a registry file of their own.
  for (const bool own_file : {false, true}) {
    SCOPED_TRACE(own_file ? "a registry file" : "the configuration");
    const std::string head = "[Main]\r\nFileBoxes=/d/boxes\r\nAddress=2:5020/52\r\n";
    std::string entries = "[SackHold keeper]\r\n";
    for (int i = 0; i < 3001; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%08X.00", 0x10000000 + i);
      entries += std::string("File Box=") + name + " 9 15\r\n";
    }
    const std::string config_text = own_file ? head + "Registry=/d/r.ini\r\n" : head + entries;
    // Everything on the disk: nothing is made, at the box root or at the current directory, the
    // default box root.
    std::vector<std::string> tree = {"/d/", "/d/boxes/", "/d/t.ini"};
    if (own_file) tree.insert(tree.begin() + 2, "/d/r.ini");
    tree.insert(tree.end(), {"/usr/", "/usr/bin/", "/usr/bin/sackkpr"});
    const auto machine = [&](MemoryHost& memory) {
      memory.PutFile(memory.process.executable,
                     "\x7f"
                     "ELF");
      memory.PutDir("/d/boxes");
      memory.PutFile("/d/t.ini", config_text);
      if (own_file) memory.PutFile("/d/r.ini", entries);
    };
    // The reads of whole loads, in blocks of 4 KiB.
    size_t reads = 0;
    {
      MemoryHost memory;
      machine(memory);
      testing::FaultHost host(memory);
      memory.read_block = 4096;
      Console console(host);
      IniFile config(host), registry(host);
      Reporter reporter(console);
      LocateConfig(host, reporter, config, registry, "/d/t.ini");
      reads = memory.reads.size();
    }
    EXPECT_GE(reads, 19u) << "reads of 4 KiB of " << entries.size() << " bytes of entries";
    // A disk that fails from some read on, and one that fails a single read.
    for (int tries = 0; tries < 2 * static_cast<int>(reads); ++tries) {
      const int fault = tries / 2;
      const bool once = tries % 2 == 1;
      SCOPED_TRACE("the read after " + std::to_string(fault) + " fails" +
                   (once ? ", and only that one" : ""));
      MemoryHost memory;
      machine(memory);
      testing::FaultHost host(memory);
      memory.one_fault = once;
      const CommandLine line = ParseOptions({"-P/d/t.ini", "-A2:5020/77", "-D7", "-M"});
      memory.read_block = 4096;
      memory.reads_before_fault = fault;
      Console console(host);
      IniFile config(host), registry(host);
      Reporter reporter(console);
      IniFile& registrations =
          LocateConfig(host, reporter, config, registry, line.options.config_name);
      memory.reads_before_fault = -1;  // the program file reads whole
      EXPECT_EQ(RunMainSequence(host, console, reporter, config, registrations, line.options), 1);
      const std::string failed = config.unreadable() ? "/d/t.ini" : "/d/r.ini";
      EXPECT_NE(memory.out.find("\u25A0 Can't read '" + failed +
                                "': Input/output error - nothing is done.\n"),
                std::string::npos)
          << memory.out;
      EXPECT_EQ(memory.out.find("Make filebox"), std::string::npos);
      EXPECT_TRUE(*memory.Data("/d/t.ini") == config_text) << "the configuration changed";
      if (own_file) {
        EXPECT_TRUE(*memory.Data("/d/r.ini") == entries) << "the registry changed";
      }
      EXPECT_EQ(memory.Tree(), tree);
    }
  }
}

TEST(Integrity, ReadsTheFileToItsEnd) {
  MemoryHost platform;
  platform.PutFile(platform.process.executable,
                   "\x7f"
                   "ELF");
  std::string message;
  EXPECT_TRUE(CheckIntegrity(platform, platform.Process().executable, &message));
  EXPECT_EQ(message, "");
  platform.PutFile("/d/one", "x");
  EXPECT_TRUE(CheckIntegrity(platform, "/d/one", &message));
  platform.PutFile("/d/empty", "");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"/d/missing", "No such file or directory"},
      {"/d/", "Is a directory"},
      {"/d/empty", "it is empty"},
      {std::string(), "its name is not known"},
  };
  for (const auto& [path, why] : bad) {
    EXPECT_FALSE(CheckIntegrity(platform, path, &message)) << path;
    EXPECT_EQ(message, "\xFE Can't check the program file '" + path + "': " + why);
  }
  testing::FaultHost host(platform);
  platform.reads_before_fault = 0;
  EXPECT_FALSE(CheckIntegrity(host, "/d/one", &message));
  EXPECT_EQ(message, "\xFE Can't check the program file '/d/one': Input/output error");
}

// A program file larger than the memory the check may take still passes: it is read through a
// block, never held whole.
TEST(Integrity, StreamsThroughABlock) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own mappings leave no room for a memory limit";
#endif
  struct HugeFile : MemoryHost {
    uint64_t left = uint64_t{4} << 30;
    Result Read(Handle, void*, size_t size, size_t* done, int64_t) override {
      *done = static_cast<size_t>(std::min<uint64_t>(size, left));
      left -= *done;
      return kOk;
    }
  };
  // A limit on the memory of the process: a child of its own.
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit limit{uint64_t{1} << 30, uint64_t{1} << 30};
    if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(2);
    HugeFile host;
    host.PutFile("/exe", "x");
    std::string message;
    try {
      _exit(CheckIntegrity(host, "/exe", &message) && host.left == 0 ? 0 : 1);
    } catch (...) {
      _exit(3);  // out of memory
    }
  }
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace sackkpr
