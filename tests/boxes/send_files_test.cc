#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "boxes/box_desk.h"
#include "boxes/desk_fixture.h"

namespace sackkpr {
namespace {

using testing::DeskFixture;
using testing::Exists;
using testing::ListDirectory;
using testing::MemoryHost;
using testing::ReadFile;
using testing::WriteFile;

// A desk with a made box and a source directory "out": in memory, or on the real host.
template <typename Desk>
struct BasicSendFixture : Desk {
  explicit BasicSendFixture(const std::string& config = "") : Desk(config) {
    this->MakeDir(this->dir / "out");
    this->desk->MakeBox("2:5020/52", false);
    this->Lines();
  }
  std::string box() const { return this->dir / "boxes/024SS01K.00/"; }
  std::string out(const std::string& name) const { return this->dir / "out/" + name; }
  void Send(const std::string& argument) {
    this->desk->SendFiles(argument, testing::PathBox(box()), list_mode);
  }
  bool list_mode = false;
  std::string Copying(const std::string& name) const {
    return "\u25A0 Copying '" + out(name) + "' to '" + box() + "' - Ok.";
  }
};
using SendFixture = BasicSendFixture<DeskFixture>;
using RealSendFixture = BasicSendFixture<testing::RealDeskFixture>;

// A file the owner may not write.
void PutReadOnly(MemoryHost& host, const std::string& name, const std::string& data) {
  host.PutFile(name, data, 0444);
}

// Adds to the end of a file, as a writer beside the program does.
void Append(MemoryHost& host, const std::string& name, const std::string& data) {
  File file;
  ASSERT_EQ(host.Open(name, Access::kAppend, &file), kOk);
  ASSERT_EQ(file.Write(data.data(), data.size()), kOk);
}

TEST(SendFilesTest, CopiesEveryMatchInByteOrder) {
  SendFixture f;
  f.Put(f.out("b.zip"), "bee");
  f.Put(f.out("A.ZIP"), "ay");
  f.Put(f.out("c.txt"), "no");
  f.Put(f.out(".h.zip"), "hidden");
  f.Send(f.dir / "out/*.ZIP");
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{f.Copying("A.ZIP"), f.Copying("b.zip")}));
  EXPECT_EQ(f.List(f.box()), (std::vector<std::string>{"A.ZIP", "b.zip"}));
  EXPECT_EQ(f.Get(f.box() + "b.zip"), "bee");
  EXPECT_EQ(f.Get(f.out("b.zip")), "bee");
}

TEST(SendFilesTest, PrefixesChooseTheAction) {
  struct Case {
    std::string argument;
    std::string list;  // the mask list's contents, for "@" arguments
    std::vector<std::string> erased, truncated;
  } cases[] = {
      {"#?.TXT", "", {}, {"a.txt", "b.txt", "x.txt"}},
      {"^a.TXT", "", {"a.txt"}, {}},
      {"#^?.TXT", "", {"a.txt", "b.txt", "x.txt"}, {}},
      {"##?.TXT", "", {}, {"a.txt", "b.txt", "x.txt"}},
      {"^#X.TXT", "", {}, {"x.txt"}},
      {"#@M.LST", "a.txt\r\n", {}, {"a.txt"}},
      {"@#M.LST", "a.txt\r\n", {}, {}},  // names the list "#M.LST", which does not exist
      {"#@M.LST", ";a.txt\r\n#b.txt\r\n", {}, {"b.txt"}},
      {"#@M.LST", "^a.txt\r\nb.txt\r\n", {"a.txt"}, {"b.txt"}},
      {"@M.LST", "^#X.TXT\r\n", {"#x.txt"}, {}},
  };
  // The names are relative: the sources lie in the current directory, the memory host's root.
  const std::string here = "/";
  for (const Case& c : cases) {
    SendFixture f;
    for (const char* name : {"a.txt", "b.txt", "x.txt", "#x.txt"}) f.Put(here + name, "text");
    f.Put(here + "M.LST", c.list);
    f.Send(c.argument);
    for (const char* name : {"a.txt", "b.txt", "x.txt", "#x.txt"}) {
      const bool erased = std::count(c.erased.begin(), c.erased.end(), name) > 0;
      const bool truncated = std::count(c.truncated.begin(), c.truncated.end(), name) > 0;
      EXPECT_EQ(f.Has(here + name), !erased) << c.argument << " " << name;
      if (!erased) {
        EXPECT_EQ(f.Get(here + name), truncated ? "" : "text") << c.argument << " " << name;
      }
      EXPECT_EQ(f.Has(f.box() + name), erased || truncated) << c.argument << " " << name;
    }
  }
}

TEST(SendFilesTest, AnExistingDestinationIsLeftAndSoIsItsSource) {
  SendFixture f;
  f.Put(f.out("a.pkt"), "new");
  f.Put(f.box() + "a.pkt", "old");
  f.Send("^" + f.out("a.pkt"));
  EXPECT_EQ(f.Lines(),
            std::vector<std::string>{"\u25A0 File already exist '" + f.box() + "a.pkt'"});
  EXPECT_EQ(f.Get(f.box() + "a.pkt"), "old");
  EXPECT_EQ(f.Get(f.out("a.pkt")), "new");
}

// A read-only file in the box is passed over without a word, whoever runs: the owner's write
// bit tells, not what this process could do (root could write it).
TEST(SendFilesTest, AReadOnlyFileInTheBoxIsPassedOverWithoutAWord) {
  SendFixture f;
  f.Put(f.out("a.pkt"), "new");
  PutReadOnly(f.host, f.box() + "a.pkt", "old");
  f.Send("^" + f.out("a.pkt"));
  EXPECT_EQ(f.Lines(), std::vector<std::string>{});
  EXPECT_FALSE(f.reporter.failed());
  EXPECT_EQ(f.Get(f.box() + "a.pkt"), "old");
  EXPECT_EQ(f.Get(f.out("a.pkt")), "new");
}

// Where the file system has no unnamed files, copies grow under a hidden name; where it has no
// RENAME_NOREPLACE, they take their names by a link. The box ends up the same. Only the real
// host has such file systems.
TEST(SendFilesTest, CopiesTheSameOnEveryFileSystem) {
  for (const bool unnamed : {false, true}) {
    RealSendFixture f;
    if (!unnamed) f.host.DisableUnnamedFiles();
    f.host.DisableRenameNoReplace();
    WriteFile(f.out("a.pkt"), "aaa");
    WriteFile(f.out("b.pkt"), "bbb");
    WriteFile(f.box() + "b.pkt", "old");
    f.Send("^" + f.dir / "out/*.pkt");
    EXPECT_EQ(f.Lines(),
              (std::vector<std::string>{f.Copying("a.pkt"),
                                        "\u25A0 File already exist '" + f.box() + "b.pkt'"}))
        << unnamed;
    EXPECT_EQ(ListDirectory(f.box()), (std::vector<std::string>{"a.pkt", "b.pkt"})) << unnamed;
    EXPECT_EQ(ReadFile(f.box() + "a.pkt"), "aaa");
    EXPECT_EQ(ReadFile(f.box() + "b.pkt"), "old");
    EXPECT_FALSE(Exists(f.out("a.pkt")));
    EXPECT_EQ(ReadFile(f.out("b.pkt")), "bbb");
  }
}

// As cp does: a private source gives a private copy.
// Those of its source less the umask, and read and write for the box's group; the umask is the
// kernel's.
TEST(SendFilesTest, ACopyHasThePermissionsOfItsSource) {
  for (const mode_t mode : {0600, 0640, 0644, 0755}) {
    RealSendFixture f;
    WriteFile(f.out("a.pkt"), "a");
    chmod(f.out("a.pkt").c_str(), mode);
    const mode_t mask = umask(022);
    f.Send(f.out("a.pkt"));
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((f.box() + "a.pkt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, (mode & 0755) | 0660) << mode;
  }
}

// A copy only reads its source: a read-only one is copied, and one that was to go stays, said.
TEST(SendFilesTest, ReadOnlySourcesAreCopiedAndKeptAndListedInListMode) {
  for (const char* prefix : {"", "^", "#"}) {
    SendFixture f;
    PutReadOnly(f.host, f.out("ro.pkt"), "x");
    f.Send(prefix + f.out("*.pkt"));
    EXPECT_EQ(f.Lines(),
              std::vector<std::string>{*prefix == 0 ? f.Copying("ro.pkt")
                                                    : "\u25A0 Copying '" + f.out("ro.pkt") +
                                                          "' to '" + f.box() +
                                                          "' - Ok, source kept: it is "
                                                          "read-only."})
        << prefix;
    EXPECT_EQ(f.reporter.failed(), *prefix != 0) << prefix;
    EXPECT_EQ(f.Get(f.box() + "ro.pkt"), "x") << prefix;
    EXPECT_EQ(f.Get(f.out("ro.pkt")), "x") << prefix;
  }
  SendFixture f;
  PutReadOnly(f.host, f.out("ro.pkt"), "x");
  f.list_mode = true;
  f.Send("^" + f.out("*.pkt"));
  EXPECT_EQ(f.Get(f.box() + "TOBESENT.$$$"), "^" + f.out("ro.pkt") + "\r\n");
  EXPECT_TRUE(f.Has(f.out("ro.pkt")));
}

TEST(SendFilesTest, NoBufferCopiesNoByte) {
  SendFixture f("[Main]\r\nCopyBuffer=0\r\n");
  f.Put(f.out("empty.pkt"), "");
  f.Put(f.out("full.pkt"), "data");
  f.Send("^" + f.out("*.pkt"));
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{f.Copying("empty.pkt"),
                                      "\u25A0 Copying '" + f.out("full.pkt") + "' to '" + f.box() +
                                          "' - Don't copying: the copy has 0 of the "
                                          "source's 4 bytes."}));
  EXPECT_FALSE(f.Has(f.out("empty.pkt")));
  EXPECT_EQ(f.Get(f.out("full.pkt")), "data");
  EXPECT_EQ(f.List(f.box()), std::vector<std::string>{"empty.pkt"});
}

// A mask with wildcards that matches nothing is said, and is no failure; a name without them
// asks for one file, and what is not sent of it is a failure.
TEST(SendFilesTest, MasksThatMatchNothing) {
  const struct {
    std::string argument;  // below the fixture's directory, but for the first three
    std::string line;      // after the square
    bool failed;
  } cases[] = {
      {"", "Can't send '': no file is named", true},
      {"#", "Can't send '': no file is named", true},
      {"@", "", false},
      {"nodir/*.*", "No file matches '@nodir/*.*'", false},
      {"out/*.none", "No file matches '@out/*.none'", false},
      {"out/NONE.ZIP", "Can't send '@out/NONE.ZIP': No such file or directory", true},
      {"nodir/A.ZIP", "Can't send '@nodir/A.ZIP': No such file or directory", true},
      {"out", "Can't send '@out': Is a directory", true},
      {"^out/", "Can't send '@out/': Is a directory", true},
      {"out/.hidden",
       "Can't send '@out/.hidden': its name begins with '.', and hidden files are "
       "never sent",
       true},
  };
  for (const auto& c : cases) {
    SendFixture f;
    f.Put(f.out(".hidden"), "h");
    const bool plain = c.argument.empty() || c.argument == "#" || c.argument == "@";
    const bool erase = c.argument.starts_with('^');
    f.Send(plain ? c.argument : (erase ? "^" : "") + f.dir / c.argument.substr(erase ? 1 : 0));
    std::string line = c.line;
    if (const size_t at = line.find('@'); at != std::string::npos && !plain) {
      line.replace(at, 1, f.dir.path() + "/");
    }
    EXPECT_EQ(f.Lines(), line.empty() ? std::vector<std::string>{}
                                      : std::vector<std::string>{"\u25A0 " + line})
        << c.argument;
    EXPECT_EQ(f.reporter.failed(), c.failed) << c.argument;
    EXPECT_TRUE(f.List(f.box()).empty()) << c.argument;
  }
}

// A mask list that cannot be read is said, and counts against the run.
TEST(SendFilesTest, AMaskListThatCannotBeRead) {
  SendFixture f;
  f.Send("@" + f.dir / "missing");
  f.Send("^@" + f.dir / "nodir/list");
  f.Send("@" + f.dir / "out");
  EXPECT_EQ(
      f.Lines(),
      (std::vector<std::string>{
          "\u25A0 Can't read the list '" + f.dir / "missing" + "': No such file or directory",
          "\u25A0 Can't read the list '" + f.dir / "nodir/list" + "': No such file or directory",
          "\u25A0 Can't read the list '" + f.dir / "out" + "': Is a directory"}));
  EXPECT_TRUE(f.reporter.failed());
}

TEST(SendFilesTest, ABoxThatVanishedTakesNothing) {
  SendFixture f;
  f.Put(f.out("a.pkt"), "a");
  std::vector<ErasedFile> erased;
  ASSERT_EQ(f.host.EmptyAndRemoveDir(
                f.box(), [](const FileStamp&) { return false; }, &erased),
            kOk);
  f.Send("^" + f.out("a.pkt"));
  f.list_mode = true;
  f.Send(f.out("a.pkt"));
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{
                           "\u25A0 Copying '" + f.out("a.pkt") + "' to '" + f.box() +
                               "' - Don't copying: No such file or directory.",
                           "\u25A0 Update '" + f.box() +
                               "TOBESENT.$$$' - Don't update: No such file or directory."}));
  EXPECT_EQ(f.Get(f.out("a.pkt")), "a");
  EXPECT_TRUE(f.reporter.failed());
}

TEST(SendFilesTest, MaskListLines) {
  SendFixture f;
  for (const char* name : {"a.zip", "b.arj", "c.pkt", "@in.lst"}) f.Put(f.out(name), name);
  f.Put(f.out("masks.lst"), "\r\n   " + f.out("*.ZIP") + "  first word only\r\n\t \r\n" +
                                f.out("b.arj") + "\n\r@" + f.out("in.lst") + "\x01" +
                                f.out("c.pkt") + "\r\n\x1a" + f.out("*.*") + "\r\n");
  f.Send("@" + f.out("masks.lst"));
  // The control character is part of the third mask, which names no file (the console shows it
  // as '?').
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{f.Copying("a.zip"), f.Copying("b.arj"),
                                      "\u25A0 Can't send '@" + f.out("in.lst") + "?" +
                                          f.out("c.pkt") + "': No such file or directory"}));
}

// A mask list that fails midway: the masks before the failure are sent, and the line says where
// the list stopped.
TEST(SendFilesTest, AMaskListThatFailsSaysTheLineItStoppedAt) {
  SendFixture f;
  f.Put(f.out("a.zip"), "a");
  f.Put(f.out("b.zip"), "b");
  const std::string first = f.out("a.zip") + "\r\n\r\n   \r\n";  // three lines
  f.Put(f.out("masks.lst"), first + f.out("b.zip") + "\r\n");
  // The first block of the list, then the copy of a.zip (its byte and its end), then the list
  // fails.
  f.host.read_block = first.size();
  f.host.reads_before_fault = 3;
  f.Send("@" + f.out("masks.lst"));
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{f.Copying("a.zip"),
                                      "\u25A0 Can't read line 4 of '" + f.out("masks.lst") +
                                          "': Input/output error - the rest is skipped."}));
  EXPECT_EQ(f.List(f.box()), std::vector<std::string>{"a.zip"});
}

// A ";" begins a comment; "#" stays the truncate prefix. A mask longer than any path is said
// with its line number and skipped, never cut; a long line is read whole.
TEST(SendFilesTest, MaskListCommentsAndLongLines) {
  SendFixture f;
  for (const char* name : {"a.zip", "b.arj", "c.pkt"}) f.Put(f.out(name), name);
  const std::string list = f.out("masks.lst");
  f.Put(list, "; " + f.out("*.*") + "\r\n  ;" + f.out("*.*") + "\r\n" +
                  std::string(kPathMax + 1, 'x') + "\n#" + f.out("a.zip") + " " +
                  std::string(5000, 'y') + "\n" + f.out("b.arj") + "\n");
  f.Send("@" + list);
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{"\u25A0 Line 3 of '" + list +
                                                     "' skipped: a word of 4096 characters, "
                                                     "longer than a path can be (4095)",
                                                 f.Copying("a.zip"), f.Copying("b.arj")}));
  EXPECT_EQ(f.Get(f.out("a.zip")), "");
  EXPECT_EQ(f.Get(f.out("c.pkt")), "c.pkt");
  EXPECT_TRUE(f.reporter.failed());
}

TEST(ListModeTest, AppendsFullPathsAndKeepsWhatIsThere) {
  SendFixture f;
  f.Put(f.out("a.pkt"), "a");
  f.Put(f.out("b.pkt"), "b");
  f.list_mode = true;
  // Relative to the current directory, the memory host's root.
  f.Send(f.dir.path().substr(1) + "/../" + f.dir.path().substr(1) + "/out/./*.PKT");
  f.Send("#" + f.dir / "out//a.pkt");
  f.Send(f.dir.path() + "/out/none*");
  const std::string update = "\u25A0 Update '" + f.box() + "TOBESENT.$$$'";
  EXPECT_EQ(f.Lines(),
            (std::vector<std::string>{update, update,
                                      "\u25A0 No file matches '" + f.dir / "out/none*'", update}));
  EXPECT_EQ(f.Get(f.box() + "TOBESENT.$$$"),
            f.out("a.pkt") + "\r\n" + f.out("b.pkt") + "\r\n#" + f.out("a.pkt") + "\r\n");
  EXPECT_EQ(f.Get(f.out("a.pkt")), "a");  // listing never touches the source
}

// A full disk in the middle of an append: the list goes back to its old bytes, end mark and all,
// and the line says so.
TEST(ListModeTest, AFailedAppendIsUndone) {
  SendFixture f;
  const std::string old = "/old/one\r\n\x1a", list = f.box() + "TOBESENT.$$$";
  f.Put(list, old);
  f.Put(f.out("a.pkt"), "a");
  f.list_mode = true;
  f.host.write_budget = 3;
  f.Send(f.out("a.pkt"));
  EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 Update '" + list +
                                                "' - Don't update: No space left on device."});
  EXPECT_EQ(f.Get(list), old);
  f.host.write_budget = SIZE_MAX;
  f.Send(f.out("a.pkt"));
  EXPECT_EQ(f.Get(list), "/old/one\r\n" + f.out("a.pkt") + "\r\n");
}

// A link at the list's name is never written through, nor is a file made where it points. Links
// are the kernel's.
TEST(ListModeTest, AListThatIsALinkIsLeftAlone) {
  for (const bool dangling : {false, true}) {
    RealSendFixture f;
    const std::string target = f.dir / "elsewhere";
    if (!dangling) WriteFile(target, "keep\x1a");
    ASSERT_EQ(symlink(target.c_str(), (f.box() + "TOBESENT.$$$").c_str()), 0);
    WriteFile(f.out("a.pkt"), "a");
    f.list_mode = true;
    f.Send(f.out("a.pkt"));
    // The program refuses it: the line says so in plain words.
    EXPECT_EQ(f.Lines(), std::vector<std::string>{"\u25A0 Update '" + f.box() +
                                                  "TOBESENT.$$$' - Don't update: it is a symbolic "
                                                  "link, which is never followed."})
        << dangling;
    EXPECT_EQ(Exists(target), !dangling);
    if (!dangling) {
      EXPECT_EQ(ReadFile(target), "keep\x1a");
    }
  }
}

// With an outbound, the list goes into the destination's flow file, while this run holds the
// node's busy flag; a flag held elsewhere leaves the flow file alone.
TEST(ListModeTest, IntoTheFlowFileOfTheOutbound) {
  const std::string outbound = "/t/outb", source = "/t/out/a.pkt";
  DeskFixture d([&](DeskFixture& d) { d.MakeDir(outbound); },
                "[Main]\r\nAddress=2:5020/52\r\nOutbound=" + outbound + "\r\n");
  ASSERT_EQ(d.dir / "outb", outbound);
  d.Put(source, "a");
  const auto box = d.desk->MakeBox("2:5020/77.3", true);
  ASSERT_TRUE(box);
  d.Lines();
  d.desk->SendFiles("^" + source, *box, true);
  const std::string flow = outbound + "/139c004d.pnt/00000003.hlo";
  EXPECT_EQ(d.Lines(), std::vector<std::string>{"\u25A0 Update '" + flow + "'"});
  EXPECT_EQ(d.Get(flow), "^" + source + "\r\n");
  EXPECT_EQ(d.List(outbound + "/139c004d.pnt"), std::vector<std::string>{"00000003.hlo"});
  EXPECT_TRUE(d.List(box->path).empty());  // no TOBESENT.$$$ then
  d.Put(outbound + "/139c004d.pnt/00000003.bsy", "");
  d.desk->SendFiles(source, *box, true);
  EXPECT_EQ(d.Lines(), std::vector<std::string>{"\u25A0 Update '" + flow +
                                                "' - Don't update: the node is busy."});
  EXPECT_EQ(d.Get(flow), "^" + source + "\r\n");
  EXPECT_TRUE(d.Has(outbound + "/139c004d.pnt/00000003.bsy"));  // not ours to remove
  EXPECT_GE(d.host.slept_ms, 2000);
}

TEST(ListModeTest, ANameWithALineEndIsNotListed) {
  SendFixture f;
  f.Put(f.out("x.pkt\r\n^etc"), "x");
  f.Put(f.out("ok.pkt"), "x");
  f.list_mode = true;
  f.Send(f.out("*"));
  EXPECT_EQ(f.Get(f.box() + "TOBESENT.$$$"), f.out("ok.pkt") + "\r\n");
}

// A last line without its end is ended first: the new line joined to it would name another file.
TEST(ListModeTest, WritesOverAnEndMarkInTheLast128Bytes) {
  struct Case {
    std::string before, after;
  } cases[] = {
      {"", "X\r\n"},
      {"old\r\n\x1a", "old\r\nX\r\n"},
      {"old\r\n\x1a\x1a junk", "old\r\nX\r\n"},
      {"\x1a" + std::string(200, 'k'), "\x1a" + std::string(200, 'k') + "\r\nX\r\n"},
      {"o\x1a" + std::string(100, 'k'), "o\r\nX\r\n"},
      {"/some/file", "/some/file\r\nX\r\n"},
      {"^/a\n^/b", "^/a\n^/b\r\nX\r\n"},
      {"/x\r", "/x\r\nX\r\n"},
      {"/last\x1a/after\n", "/last\r\nX\r\n"},
  };
  for (const Case& c : cases) {
    SendFixture f;
    f.Put(f.out("X"), "x");
    f.Put(f.box() + "TOBESENT.$$$", c.before);
    f.list_mode = true;
    f.Send(f.out("X"));
    const std::string expected = [&] {
      std::string s = c.after;
      s.replace(s.find("X\r\n"), 1, f.out("X"));
      return s;
    }();
    EXPECT_EQ(f.Get(f.box() + "TOBESENT.$$$"), expected);
  }
}

struct FaultFixture {
  FaultFixture() {
    host.PutFile(dir / "t.ini", "[Main]\r\nFileBoxes=" + dir / "boxes" + "\r\n");
    host.PutDir(dir / "boxes/BOX");
    config.Init(dir / "t.ini");
    desk = std::make_unique<BoxDesk>(host, reporter, config, registry);
  }
  void Put(const std::string& name, const std::string& data) { host.PutFile(name, data); }
  std::string Get(const std::string& name) const {
    const std::string* data = host.Data(name);
    return data != nullptr ? *data : "(none)";
  }
  bool Has(const std::string& name) const { return host.Data(name) != nullptr; }
  std::vector<std::string> Box() const { return host.Tree(dir / "boxes/BOX"); }
  testing::MemoryDir dir;
  MemoryHost host;
  Console console{host};
  Reporter reporter{console};
  IniFile config{host};
  Registry registry;
  std::unique_ptr<BoxDesk> desk;
};

TEST(CopyTest, ReadsInChunksOfTheBuffer) {
  FaultFixture f;
  f.Put(f.dir / "big", std::string(70000, 'z'));
  f.host.kernel_copy = false;  // the program's own buffer
  f.host.reads.clear();
  f.desk->SendFiles(f.dir / "big", testing::PathBox(f.dir / "boxes/BOX/"));
  EXPECT_EQ(f.Get(f.dir / "boxes/BOX/big"), std::string(70000, 'z'));
  // All reads but the first come from the copy; each asks for the full buffer.
  ASSERT_GE(f.host.reads.size(), 4u);
  EXPECT_EQ(std::vector<size_t>(f.host.reads.end() - 4, f.host.reads.end()),
            (std::vector<size_t>{32000, 32000, 32000, 32000}));
}

TEST(CopyTest, AKernelCopyOfNothingFallsBackToReading) {
  FaultFixture f;
  f.Put(f.dir / "big", std::string(70000, 'k'));
  f.host.kernel_copies_nothing = true;
  f.host.reads.clear();
  f.desk->SendFiles("^" + f.dir / "big", testing::PathBox(f.dir / "boxes/BOX/"));
  EXPECT_EQ(f.Get(f.dir / "boxes/BOX/big"), std::string(70000, 'k'));
  EXPECT_FALSE(f.Has(f.dir / "big"));
  EXPECT_GE(f.host.reads.size(), 3u);  // through the program's own buffer
}

TEST(CopyTest, TheCopyIsOnDiskBeforeTheSourceGoes) {
  FaultFixture f;
  f.Put(f.dir / "src", "data");
  f.desk->SendFiles("^" + f.dir / "src", testing::PathBox(f.dir / "boxes/BOX/"));
  EXPECT_EQ(f.host.log, "sync erase ");
  EXPECT_FALSE(f.Has(f.dir / "src"));
  // No sync, no erase.
  f.Put(f.dir / "src2", "data");
  f.host.fail_sync = true;
  f.host.log.clear();
  f.desk->SendFiles("^" + f.dir / "src2", testing::PathBox(f.dir / "boxes/BOX/"));
  EXPECT_EQ(f.Get(f.dir / "src2"), "data");
  EXPECT_FALSE(f.Has(f.dir / "boxes/BOX/src2"));
}

// A host that syncs a whole file system at once, and says so in its log ("syncfs "); where
// `fail` is set, that sync fails.
struct SyncingHost : MemoryHost {
  Result Sync(Handle handle, SyncOp op) override {
    if (op != SyncOp::kFileSystem) return MemoryHost::Sync(handle, op);
    log += "syncfs ";
    if (fail) return {kFailed, EIO};
    return MemoryHost::Sync(handle, op);
  }
  bool fail = false;
};
// A desk on it, whose process may have `open_files` open.
struct SyncingDesk
    : testing::BasicDeskFixture<SyncingHost, testing::MemoryDir, testing::MemoryFiles> {
  explicit SyncingDesk(size_t open_files = 1024)
      : BasicDeskFixture([open_files](BasicDeskFixture& f) {
          f.host.whole_syncs = true;
          f.host.process.open_files = open_files;
        }) {}
};

// One sync of the file system makes a batch durable, and where it fails no copy is named and no
// source goes.
TEST(CopyTest, OneSyncOfTheFileSystemMakesTheBatchDurable) {
  for (const bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    SyncingDesk f;
    SyncingHost& host = f.host;
    const testing::MemoryDir& dir = f.dir;
    host.PutDir(dir / "boxes/BOX");
    for (const char* name : {"a", "b", "c"}) host.PutFile(dir / "src/" + name, name);
    host.fail = fail;
    host.log.clear();
    host.out.clear();
    f.desk->SendFiles("^" + dir / "src/*", testing::PathBox(dir / "boxes/BOX/"));
    std::string lines;
    for (const char* name : {"a", "b", "c"}) {
      lines += "\xE2\x96\xA0 Copying '" + dir / "src/" + name + "' to '" + dir / "boxes/BOX/" +
               (fail ? "' - Don't copying: Input/output error.\n" : "' - Ok.\n");
    }
    EXPECT_EQ(host.out, lines);
    EXPECT_EQ(host.log, fail ? "syncfs " : "syncfs erase erase erase ");
    const std::vector<std::string> all{"a", "b", "c"}, none;
    auto names = [&](const std::string& sub) {
      std::vector<std::string> found;
      for (const std::string& name : host.Tree(dir / sub))
        found.push_back(name.substr(name.rfind('/') + 1));
      return found;
    };
    EXPECT_EQ(names("src"), fail ? all : none);
    EXPECT_EQ(names("boxes/BOX"), fail ? none : all);
    // What that one sync made durable outlasts a power cut.
    host.Reboot();
    EXPECT_EQ(names("boxes/BOX"), fail ? none : all);
    for (const std::string& name : fail ? none : all) {
      const std::string* data = host.Data(dir / "boxes/BOX/" + name);
      ASSERT_NE(data, nullptr) << name;
      EXPECT_EQ(*data, name);
    }
  }
}

// Each copy that waits for the sync holds two files open: a batch is as large as the files the
// process may have open allow, less those it keeps for the rest of its work.
TEST(CopyTest, ABatchIsAsLargeAsTheOpenFilesAllow) {
  struct Case {
    size_t open_files;
    int files, syncs;
  };
  for (const Case& c :
       {Case{2048, 600, 1}, Case{1024, 300, 2}, Case{320, 100, 7}, Case{100, 40, 3}}) {
    SCOPED_TRACE(c.open_files);
    SyncingDesk f(c.open_files);
    f.MakeDir(f.dir / "boxes/BOX");
    for (int i = 0; i < c.files; ++i) f.Put(f.dir / "src/" + std::to_string(1000 + i), "data");
    f.host.log.clear();
    f.desk->SendFiles("^" + f.dir / "src/*", testing::PathBox(f.dir / "boxes/BOX/"));
    int syncs = 0;
    for (size_t at = 0; (at = f.host.log.find("syncfs ", at)) != std::string::npos; ++at) ++syncs;
    EXPECT_EQ(syncs, c.syncs);
    EXPECT_TRUE(f.List(f.dir / "src").empty());
    EXPECT_EQ(f.List(f.dir / "boxes/BOX").size(), static_cast<size_t>(c.files));
  }
}

TEST(CopyTest, AFailedWriteLeavesNothingInTheBox) {
  FaultFixture f;
  f.Put(f.dir / "src", "some data");
  f.host.write_budget = 4;
  f.desk->SendFiles("^" + f.dir / "src", testing::PathBox(f.dir / "boxes/BOX/"));
  EXPECT_EQ(f.host.out, "\xE2\x96\xA0 Copying '" + f.dir / "src" + "' to '" + f.dir / "boxes/BOX/" +
                            "' - Don't copying: No space left on device.\n");
  EXPECT_EQ(f.Get(f.dir / "src"), "some data");
  EXPECT_TRUE(f.Box().empty());
}

// Data may fail to reach the file only at its close: the copy goes again, and so the source stays.
TEST(CopyTest, AFailedCloseOfTheCopyLeavesNothingInTheBox) {
  for (const char* prefix : {"", "^", "#"}) {
    SCOPED_TRACE(prefix);
    FaultFixture f;
    f.Put(f.dir / "src", "some data");
    f.host.fail_close = true;
    f.desk->SendFiles(prefix + f.dir / "src", testing::PathBox(f.dir / "boxes/BOX/"));
    f.host.fail_close = false;
    EXPECT_EQ(f.host.out, "\xE2\x96\xA0 Copying '" + f.dir / "src" + "' to '" +
                              f.dir / "boxes/BOX/" + "' - Don't copying: Input/output error.\n");
    EXPECT_EQ(f.Get(f.dir / "src"), "some data");
    EXPECT_TRUE(f.Box().empty());
  }
}

// A source that could not be erased or truncated is sent again by the next run: the line says so.
TEST(CopyTest, ASourceThatCannotGoIsReported) {
  for (const char* prefix : {"^", "#"}) {
    SendFixture f;
    f.host.fail_erase = f.host.fail_truncate = true;
    f.Put(f.out("a.pkt"), "aaa");
    f.Send(prefix + f.out("a.pkt"));
    EXPECT_EQ(f.Lines(),
              std::vector<std::string>{"\u25A0 Copying '" + f.out("a.pkt") + "' to '" + f.box() +
                                       "' - Ok, source kept: Permission denied."})
        << prefix;
    EXPECT_EQ(f.Get(f.box() + "a.pkt"), "aaa");
    EXPECT_EQ(f.Get(f.out("a.pkt")), "aaa");
  }
}

// A record a writer adds to the source while it is copied would be lost with the source: the
// source stays whole instead, and no copy of it stays in the box.
TEST(CopyTest, ASourceThatChangesIsNeitherErasedNorTruncated) {
  for (const char* prefix : {"^", "#"}) {
    SendFixture f;
    f.Put(f.out("a.pkt"), "record 1\n");
    f.host.on_sync = [&] { Append(f.host, f.out("a.pkt"), "record 2\n"); };
    f.Send(prefix + f.out("a.pkt"));
    EXPECT_EQ(
        f.Lines(),
        std::vector<std::string>{"\u25A0 Copying '" + f.out("a.pkt") + "' to '" + f.box() +
                                 "' - Don't copying: the source changed while it was copied."})
        << prefix;
    EXPECT_EQ(f.Get(f.out("a.pkt")), "record 1\nrecord 2\n");
    EXPECT_TRUE(f.List(f.box()).empty());
  }
}

// A real full disk: a small tmpfs as the box root. Needs the right to mount.
TEST(CopyTest, AFullDiskLosesNoSource) {
  testing::TempDir dir;
  testing::MakeDirectory(dir / "small");
  if (mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  {
    testing::TestHost host;
    Console console(host);
    IniFile config(host);
    WriteFile(dir / "t.ini", "[Main]\r\nFileBoxes=" + dir / "small" + "\r\n");
    config.Init(dir / "t.ini");
    Registry registry;
    Reporter reporter(console);
    BoxDesk desk(host, reporter, config, registry);
    ASSERT_TRUE(desk.MakeBox("1:2/3", false));
    testing::MakeDirectory(dir / "out");
    WriteFile(dir / "out/a1", std::string(40000, 'a'));
    WriteFile(dir / "out/a2", std::string(40000, 'b'));
    WriteFile(dir / "out/a3", std::string(1000, 'c'));
    desk.SendFiles("^" + dir / "out/a*", testing::PathBox(dir / "small/01002003.00/"));
    EXPECT_FALSE(Exists(dir / "out/a1"));                          // fitted, sent, erased
    EXPECT_EQ(ReadFile(dir / "out/a2"), std::string(40000, 'b'));  // did not fit: kept
    EXPECT_FALSE(Exists(dir / "out/a3"));                          // the run went on
    EXPECT_EQ(ListDirectory(dir / "small/01002003.00"), (std::vector<std::string>{"a1", "a3"}));
    EXPECT_NE(host.out.find("a2' to '" + dir / "small/01002003.00/" +
                            "' - Don't copying: No space left on device."),
              std::string::npos);
  }
  umount2((dir / "small").c_str(), MNT_DETACH);
}

// A process id that no process has.
int EndedRun() {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  return gone;
}

// A source set aside as a run does it: written a while ago, then renamed.
void SetAside(const std::string& name, const std::string& data) {
  WriteFile(name, data);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
}
void SetAside(MemoryHost& host, const std::string& name, const std::string& data,
              uint32_t permissions = 0644) {
  host.PutFile(name, data, permissions);
  File file;
  ASSERT_EQ(host.Open(name, Access::kRead, &file), kOk);
  ASSERT_EQ(host.SetModified(file.handle(), 1000000000), kOk);
}

// The console lines that name the leftover, as the cases below expect them.
void ExpectLeftoverLines(const std::vector<std::string>& lines, const std::string& aside,
                         bool erased, const std::string& why, const std::string& what) {
  const std::string erased_line = "\u25A0 Leftover '" + aside + "' of an ended run erased";
  const std::string kept = "\u25A0 Leftover '" + aside + "' of an ended run kept: " + why;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), erased_line), erased ? 1 : 0) << what;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kept), why.empty() ? 0 : 1) << what;
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.find("Leftover") != line.npos; }),
      erased || !why.empty() ? 1 : 0)
      << what;
}

// A source left set aside by a run that is gone is erased by the next run that lists its
// directory, for every mask and action; one that may not be erased, or whose run still lives,
// stays.
TEST(SendFilesTest, SourcesLeftAsideByEndedRunsAreErased) {
  const MemoryHost probe;
  const std::string live = std::to_string(probe.process.id);
  const std::string ended = std::to_string(probe.process.id + 1);
  struct Case {
    std::string what, name, argument;
    bool list_mode = false;
    bool erased = true;
    std::string line = "";  // of a leftover that stays: the reason, "" for none
  } cases[] = {
      {"-F^", ".A.PKT." + ended + ".erase", "^*.PKT"},
      {"-F#", ".A.PKT." + ended + "-2.erase", "#*.PKT"},
      {"-F", ".sackkpr." + ended + ".erase", "*.PKT"},
      {"-T", ".A.PKT." + ended + ".erase", "*.PKT", true},
      {"a mask that matches nothing", ".A.PKT." + ended + ".erase", "*.ZIP"},
      {"a live run", ".A.PKT." + live + ".erase", "^*.PKT", false, false},
      {"no name of a run", ".A.PKT.0" + ended + ".erase", "^*.PKT", false, false},
      {"read-only", ".A.PKT." + ended + ".erase", "^*.PKT", false, false},
      {"written to after", ".A.PKT." + ended + ".erase", "^*.PKT", false, false,
       "it was written to after it was set aside"},
  };
  for (const Case& c : cases) {
    SendFixture f;
    f.list_mode = c.list_mode;
    const std::string aside = f.out(c.name);
    SetAside(f.host, aside, "whole", c.what == "read-only" ? 0444 : 0644);
    f.Put(f.out("M.PKT"), "mail");
    if (c.what == "written to after") Append(f.host, aside, " and more");
    f.Send(f.dir / "out/" + c.argument);
    ExpectLeftoverLines(f.Lines(), aside, c.erased, c.line, c.what);
    EXPECT_EQ(f.Has(aside), !c.erased) << c.what;
    EXPECT_FALSE(f.reporter.failed()) << c.what;
    if (!c.erased) {
      EXPECT_EQ(f.Get(aside).substr(0, 5), "whole") << c.what;
    }
  }
}

// One that another program has open stays: its lease, and the other program, are the kernel's.
TEST(SendFilesTest, ALeftoverOpenElsewhereStays) {
  RealSendFixture f;
  const std::string aside = f.out(".A.PKT." + std::to_string(EndedRun()) + ".erase");
  SetAside(aside, "whole");
  WriteFile(f.out("M.PKT"), "mail");
  File other;
  ASSERT_EQ(f.host.Open(aside, Access::kRead, &other), kOk);
  f.Send(f.dir / "out/^*.PKT");
  ExpectLeftoverLines(f.Lines(), aside, false, "another program has it open", "open elsewhere");
  EXPECT_TRUE(Exists(aside));
  EXPECT_FALSE(f.reporter.failed());
  EXPECT_EQ(ReadFile(aside).substr(0, 5), "whole");
}

// A leftover is looked at once a run, however many masks list its directory.
TEST(SendFilesTest, ALeftoverThatStaysIsSaidOnce) {
  SendFixture f;
  const std::string aside = f.out(".A.PKT." + std::to_string(f.host.process.id + 1) + ".erase");
  f.Put(aside, "written just now");
  f.Put(f.out("M.PKT"), "mail");
  f.Send(f.dir / "out/*.ZIP");
  f.Send("^" + f.dir / "out/*.PKT");
  f.Send(f.dir / "out/*.PKT");
  EXPECT_EQ(f.Lines(), (std::vector<std::string>{
                           "\u25A0 Leftover '" + aside +
                               "' of an ended run kept: it was written to after it was set aside",
                           "\u25A0 No file matches '" + f.dir / "out/*.ZIP'", f.Copying("M.PKT"),
                           "\u25A0 No file matches '" + f.dir / "out/*.PKT'"}));
  EXPECT_TRUE(f.Has(aside));
}

}  // namespace
}  // namespace sackkpr
