#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/ini_file.h"
#include "config/locate_config.h"
#include "io/console.h"
#include "io/reporter.h"
#include "memory_host.h"
#include "platform/posix_platform.h"
#include "test_host.h"
#include "test_util.h"

namespace sackkpr {
namespace {

using testing::MemoryHost;
using testing::TempDir;

// Writes the file over in place, as an editor that keeps the file does.
void WriteOver(Platform& host, const std::string& name, const std::string& contents) {
  File file;
  ASSERT_EQ(host.Open(name, Access::kWrite, &file), kOk);
  ASSERT_EQ(host.Truncate(file.handle(), 0), kOk);
  ASSERT_EQ(file.Write(contents.data(), contents.size()), kOk);
}

class IniReadTest : public ::testing::Test {
 protected:
  // Opens the configuration on the given contents.
  IniFile& Open(const std::string& contents) {
    platform.PutFile(kName, contents);
    ini.Init(kName);
    return ini;
  }
  std::string Contents(const std::string& name) const {
    const std::string* data = platform.Data(name);
    return data ? *data : "(none)";
  }
  // Every value of the key, as the desk reads a repeated key.
  std::vector<std::string> All(const std::string& section, const std::string& key) {
    std::vector<std::string> values;
    for (std::string v = ini.ReadString(section, key, ""); !v.empty();
         v = ini.ReadNext(section, key, "")) {
      values.push_back(v);
    }
    return values;
  }
  const std::string kName = "/fido/t.ini";
  MemoryHost platform;
  IniFile ini{platform};
};

TEST_F(IniReadTest, TableOfFiles) {
  struct Case {
    std::string contents, section, key, expected;
  } cases[] = {
      {"", "Main", "FileBoxes", "dflt"},
      {"[Main]\r\nFileBoxes=/fido/boxes\r\n", "Main", "FileBoxes", "/fido/boxes"},
      {"[main]\r\nfileboxes=Mixed Case\r\n", "MAIN", "FILEBOXES", "Mixed Case"},
      {"[Main]\r\nFileBoxes =x\r\n", "Main", "FileBoxes", "dflt"},
      {"[Main]\r\nFileBoxes= x\r\n", "Main", "FileBoxes", " x"},
      {"[Main]\r\n FileBoxes=x\r\n", "Main", "FileBoxes", "dflt"},
      {"[Main] remark\r\nk=v\r\n", "Main", "k", "v"},
      {"[Main]\r\n [Other]\r\nk=v\r\n", "Main", "k", "v"},
      {"[Main]\r\n[]\r\nk=v\r\n", "Main", "k", "v"},
      {"[Main]\r\n[Other\r\nk=v\r\n", "Main", "k", "v"},
      {"top=1\r\n[Main]\r\n", "", "top", "1"},
      {"[Main]\r\nk=v\r\n", "Main", "", "[Main]"},
      {"[Main]\r\nk=a=b=c\r\n", "Main", "k", "a=b=c"},
      {"[Main]\r\nk=\r\nk=second\r\n", "Main", "k", ""},
      {"[\xA0\xE0]\r\n\xAF=\xE1\xA0\r\n", "\x80\x90", "\x8F", "\xE1\xA0"},
      {"[Main]\r\n\xF1=1\r\n", "Main", "\xF0", "dflt"},
      {"[Main]\nk=v\n", "Main", "k", "v"},
      {"[Main]\rk=v\r", "Main", "k", "v"},
      {"[Main]\r\nk=v\x1a\r\nj=w\r\n", "Main", "j", "dflt"},
      {"\x1a[Main]\r\nk=v\r\n", "Main", "k", "dflt"},
      {"[Main]\r\nk=" + std::string(300, 'v') + "=x\r\n", "Main", "k",
       std::string(300, 'v') + "=x"},
      {"[Main]\r\nz=" + std::string(300, 'v') + "\r\nk=1\r\n", "Main", "k", "1"},
      {std::string("[Main]\r\nk=a\0b\r\n", 13), "Main", "k", std::string("a\0b", 3)},
      {"[Main]=x\r\n", "Main", "[Main]", "x"},
      {"[M]ain]\r\nk=v\r\n", "M", "k", "v"},
      {"[M\r\nk=v\r\n", "", "k", "v"},
      {"\xEF\xBB\xBF[Main]\r\nk=v\r\n", "Main", "k", "v"},  // an editor's byte order mark
      {"\xEF\xBB\xBFtop=1\r\n", "", "top", "1"},
      {"[Main]\r\n\xEF\xBB\xBFk=v\r\n", "Main", "k", "dflt"},  // only first
  };
  for (const Case& c : cases) {
    Open(c.contents);
    EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected)
        << ::testing::PrintToString(c.contents);
    EXPECT_EQ(ini.error(), kOk);
  }
}

TEST_F(IniReadTest, RepeatedKeysInFileOrderAndWrapAround) {
  Open(
      "[Main]\r\nAddress=2:5020/52\r\nx=1\r\naddress=2:5020/52.1\r\n[Other]\r\nAddress=no\r\n"
      "[MAIN]\r\nAddress=1:1/1\r\n");
  EXPECT_EQ(ini.ReadString("Main", "Address", ""), "2:5020/52");
  EXPECT_EQ(ini.ReadNext("Main", "Address", ""), "2:5020/52.1");
  EXPECT_EQ(ini.ReadNext("Main", "Address", ""), "1:1/1");
  EXPECT_EQ(ini.ReadNext("Main", "Address", "end"), "end");
  EXPECT_EQ(ini.ReadNext("Main", "Address", ""), "2:5020/52");
  // ReadNext looks only after the current line.
  EXPECT_EQ(ini.ReadString("Other", "Address", ""), "no");
  EXPECT_EQ(ini.ReadNext("Other", "Address", "none"), "none");
  EXPECT_EQ(All("Main", "Address"),
            (std::vector<std::string>{"2:5020/52", "2:5020/52.1", "1:1/1"}));
}

TEST_F(IniReadTest, AnEmptyValueEndsAList) {
  Open("[SackHold keeper]\r\nFile Box=a 1 1\r\nFile Box=\r\nFile Box=b 1 1\r\n");
  EXPECT_EQ(All("SackHold keeper", "File Box"), (std::vector<std::string>{"a 1 1"}));
}

// The file is read once, at Init: reads never go back to the disk.
TEST_F(IniReadTest, ReadsTheFileOnce) {
  struct CountingHost : MemoryHost {
    std::vector<size_t> reads;
    Result Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) override {
      reads.push_back(size);
      return MemoryHost::Read(handle, buffer, size, done, at);
    }
  } host;
  IniFile once(host);
  host.PutFile(kName, "[Main]\r\nk=v\r\nj=w\r\n");
  once.Init(kName);
  const size_t reads = host.reads.size();
  EXPECT_EQ(once.ReadString("Main", "k", ""), "v");
  EXPECT_EQ(once.ReadString("Main", "j", ""), "w");
  EXPECT_EQ(once.ReadAll("Main", "k"), std::vector<std::string>{"v"});
  EXPECT_EQ(host.reads.size(), reads);
  ASSERT_EQ(once.lines().size(), 3u);
  EXPECT_EQ(once.lines()[1].section, "Main");
  EXPECT_EQ(once.lines()[1].key, "k");
  EXPECT_EQ(once.lines()[1].value(), "v");
}

TEST_F(IniReadTest, AMissingFileIsCreatedEmpty) {
  platform.PutDir("/fido");
  ini.Init("/fido/new.ini");
  EXPECT_EQ(ini.error(), kOk);
  EXPECT_EQ(Contents("/fido/new.ini"), "");
  EXPECT_EQ(ini.ReadString("Main", "k", "d"), "d");
  EXPECT_EQ(ini.ReadNext("Main", "k", "d"), "d");
}

TEST_F(IniReadTest, FailuresLatchAndGiveDefaults) {
  platform.PutDir("/fido");
  for (const std::string& name :
       {std::string("/fido/nodir/x.ini"), std::string("/fido"), std::string()}) {
    ini.Init(name);
    EXPECT_NE(ini.error(), kOk) << name;
    EXPECT_EQ(ini.ReadString("Main", "k", "d"), "d");
    EXPECT_EQ(ini.ReadNext("Main", "k", "d"), "d");
    EXPECT_TRUE(ini.lines().empty());
  }
  ini.Init("/fido/nodir/x.ini");
  EXPECT_EQ(ini.error(), kNotFound);
}

// A fifo is a file of the kernel's.
TEST(IniReadHostTest, AFifoFails) {
  PosixPlatform platform;
  TempDir dir;
  IniFile ini(platform);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ini.Init(dir / "fifo");  // would hang a plain open
  EXPECT_NE(ini.error(), kOk);
}

// A file that vanished since it was read is never made again: the write-back latches, and the
// reads give their defaults from then on.
TEST_F(IniReadTest, VanishingFileLatches) {
  Open("[Main]\r\nk=v\r\n");
  EXPECT_EQ(ini.ReadString("Main", "k", ""), "v");
  ASSERT_EQ(platform.Erase(kName), kOk);
  EXPECT_EQ(ini.ReadString("Main", "k", "gone"), "v");  // as it was read
  EXPECT_NE(ini.ReplaceKey("Main", "k", {"new"}), kOk);
  EXPECT_NE(ini.error(), kOk);
  EXPECT_EQ(ini.ReadString("Main", "k", "latched"), "latched");
  EXPECT_EQ(platform.Data(kName), nullptr);
}

// What someone else wrote into the file during the run, in place or as a new file, stays: the
// replacement goes into the file as it is at the write-back.
TEST_F(IniReadTest, AnEditDuringTheRunSurvivesTheWriteBack) {
  for (const bool in_place : {true, false}) {
    Open("[Main]\r\nk=v\r\n[S]\r\nb=1\r\n");
    const std::string edited = "[Main]\r\nk=v\r\nAddress=2:5020/2\r\n[S]\r\nb=1\r\nb=2\r\n";
    if (in_place) {
      WriteOver(platform, kName, edited);  // the same file, written over
    } else {
      platform.PutFile("/fido/new", edited);
      ASSERT_EQ(platform.Rename("/fido/new", kName, true), kOk);
    }
    EXPECT_EQ(ini.ReplaceKey("S", "b", {"9"}), kOk) << in_place;
    EXPECT_EQ(Contents(kName), "[Main]\r\nk=v\r\nAddress=2:5020/2\r\n[S]\r\nb=9\r\n") << in_place;
    EXPECT_EQ(ini.ReadString("Main", "Address", ""), "2:5020/2");
  }
}

// A write that lands while Init reads is seen at the write-back as one that came later.
TEST_F(IniReadTest, AWriteWhileInitReadsIsNotLost) {
  struct WriterHost : MemoryHost {
    std::string path;
    bool written = false;
    Result Read(Handle handle, void* buffer, size_t size, size_t* done, int64_t at) override {
      const Result code = MemoryHost::Read(handle, buffer, size, done, at);
      if (!written && code == kOk && *done == 0) {
        written = true;  // once the whole file was read
        const std::string more = "[Other]\r\nj=w\r\n";
        File file;
        if (OpenAppend(path, &file).ok()) (void)file.Write(more.data(), more.size());
      }
      return code;
    }
  } host;
  host.path = kName;
  host.PutFile(host.path, "[Main]\r\nk=v\r\n");
  IniFile racy(host);
  racy.Init(host.path);
  ASSERT_TRUE(host.written);
  EXPECT_EQ(racy.ReplaceKey("Main", "k", {"new"}), kOk);
  ASSERT_NE(host.Data(host.path), nullptr);
  EXPECT_EQ(*host.Data(host.path), "[Main]\r\nk=new\r\n[Other]\r\nj=w\r\n");
}

// A lock held on the file does not keep a run that only reads it out, and the run takes none.
TEST(IniReadLockTest, AFileOnlyReadIsNeitherLockedNorCreatedNorRewritten) {
  MemoryHost platform;
  IniFile ini(platform);
  const std::string text = "[Main]\nk=v\n";
  platform.PutFile("/d/t.ini", text);
  File held;
  ASSERT_EQ(platform.Open("/d/t.ini", Access::kRead, &held), kOk);
  ASSERT_EQ(platform.Lock(held.handle()), kOk);
  bool waited = false;
  ini.Init(
      "/d/t.ini", [&] { waited = true; }, IniUse::kReadOnly);
  held = File();
  EXPECT_FALSE(waited);
  EXPECT_EQ(ini.ReadString("Main", "k", ""), "v");
  EXPECT_FALSE(platform.Locked("/d/t.ini"));
  EXPECT_FALSE(platform.Locked("/d"));
  EXPECT_EQ(ini.ReplaceKey("Main", "k", {"new"}), kAccessDenied);
  EXPECT_EQ(*platform.Data("/d/t.ini"), text);
  ini.Init("/d/missing.ini", {}, IniUse::kReadOnly);
  EXPECT_EQ(ini.error(), kNotFound);
  EXPECT_EQ(platform.Data("/d/missing.ini"), nullptr);
}

// The file of the registrations: the configuration, locked, or the registry file that its
// Registry key names, locked and created when missing, while the configuration is only read.
TEST(LocateConfigTest, TheRegistryKeyNamesTheFileOfTheRegistrations) {
  const std::string config = "/d/c.ini", registry = "/d/state/registry.ini";
  struct Case {
    std::string what;
    std::string contents;  // of the configuration; none when empty
    bool separate;
    std::string kept;   // the file of the registrations
    std::string shown;  // what the console says
  };
  const std::vector<Case> cases = {
      {"no Registry", "[Main]\r\nAddress=2:5020/52\r\n", false, config, ""},
      {"no configuration yet", "", false, config, ""},
      {"a Registry", "[Main]\nRegistry=" + registry + "\n", true, registry, ""},
      {"a Registry with '\\'", "[main]\nregistry=/d/state\\registry.ini\n", true, registry, ""},
      {"a Registry in another section", "[Other]\nRegistry=" + registry + "\n", false, config, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryHost host;
    host.PutDir("/d/state");
    if (!c.contents.empty()) host.PutFile(config, c.contents);
    Console console(host);
    Reporter reporter(console);
    IniFile settings(host), registrations(host);
    IniFile& kept = LocateConfig(host, reporter, settings, registrations, config);
    EXPECT_EQ(&kept, c.separate ? &registrations : &settings);
    EXPECT_EQ(kept.Name(), c.kept);
    EXPECT_EQ(host.out, c.shown);
    EXPECT_NE(host.Data(config), nullptr);
    // The locks are on the directories, which hold nothing but the two files here.
    EXPECT_EQ(host.Locked("/d"), !c.separate);
    EXPECT_EQ(host.Data(registry) != nullptr, c.kept == registry);
    if (c.kept == registry) {
      EXPECT_TRUE(host.Locked("/d/state"));
      EXPECT_EQ(*host.Data(registry), "");
    }
    if (!c.contents.empty()) {
      EXPECT_EQ(*host.Data(config), c.contents);
    }
  }
}

TEST(LocateConfigTest, NameFromPOrTheExecutable) {
  const std::string exe = "/opt/fido/sackkpr";
  EXPECT_EQ(ConfigName("", exe), "/opt/fido/sackkpr.INI");
  EXPECT_EQ(ConfigName("a.ini", exe), "a.ini");
  EXPECT_EQ(ConfigName("sub\\a.ini", exe), "sub/a.ini");  // a user's text: '\\' is '/'
  EXPECT_EQ(ConfigName(std::string(5000, 'n'), exe), std::string(5000, 'n'));  // never cut
  EXPECT_EQ(ConfigName("", ""), ".INI");
  // The whole name less its last extension: nothing is cut to 8.3, and ':' is a character.
  EXPECT_EQ(ConfigName("", "/opt/sack.kpr.bin"), "/opt/sack.kpr.INI");
  EXPECT_EQ(ConfigName("", "/usr/local/bin/sackkeeper-dev"), "/usr/local/bin/sackkeeper-dev.INI");
  EXPECT_EQ(ConfigName("", "/opt/sackkpr.bin"), "/opt/sackkpr.INI");
  EXPECT_EQ(ConfigName("", "/opt/a:b/c:sack"), "/opt/a:b/c:sack.INI");
  EXPECT_EQ(ConfigName("", "/opt/.sack"), "/opt/.sack.INI");
}

TEST_F(IniReadTest, ReadIntegerTable) {
  struct Case {
    const char* value;
    uint16_t result;
  } cases[] = {
      {"8192", 8192},   {"  8192", 8192},  {"8192 ", 32000},      {"", 32000},
      {"   ", 32000},   {"0", 0},          {"-1", 65535},         {"$7D00", 32000},
      {"$7d00", 32000}, {"65537", 1},      {"4294967296", 32000}, {"2147483648", 32000},
      {"x", 32000},     {"$FFFF0010", 16},
  };
  for (const Case& c : cases) {
    Open(std::string("[Main]\r\nCopyBuffer=") + c.value + "\r\n");
    EXPECT_EQ(ReadInteger("Main", "CopyBuffer", 32000, ini), c.result) << c.value;
  }
  Open("");
  EXPECT_EQ(ReadInteger("Main", "CopyBuffer", 32000, ini), 32000);
}

}  // namespace
}  // namespace sackkpr
