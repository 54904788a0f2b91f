/*
 * Feeds configuration texts held in memory to ReadBinkdConfig and checks what it makes of them.
 * Files stands for the disk and the environment: its Read passes two callbacks, one that looks up
 * a file's text and one that looks up a variable, so an included file comes from the same map as
 * the main one. Domains, Nodes and Addresses flatten the lists of the result into one string each,
 * which a table row can state whole. A refused text shows as failed, with the reason in why and
 * the place in failure.
 */
#include "config/binkd_config.h"

#include <gtest/gtest.h>

#include <map>

namespace sackkpr {
namespace {

// Files by name, and the variables of the environment.
struct Files {
  // Keys are whole paths compared exactly, so an included file is found only under the very path
  // that its include line gives.
  std::map<std::string, std::string> texts;
  std::map<std::string, std::string> variables;

  BinkdConfig Read(const std::string& name = "/etc/binkd/binkd.cfg") const {
    return ReadBinkdConfig(
        name,
        [&](const std::string& file, std::string* text, std::string* why) {
          const auto found = texts.find(file);
          if (found == texts.end()) {
            *why = "No such file or directory";
            // The tests expect this reason back unchanged in config.why.
            return false;
          }
          *text = found->second;
          return true;
        },
        [&](const std::string& variable) {
          const auto found = variables.find(variable);
          // An unset variable reads as empty, the same as one set to nothing, so "/o%UNSET%"
          // becomes "/o".
          return found == variables.end() ? std::string() : found->second;
        });
  }
};

// A non-empty target marks an alias, which is printed without path and zone: "fidonet /o 2@1;fido
// alias-for fidonet@2;". The number after '@' is the line it was read from.
std::string Domains(const BinkdConfig& config) {
  std::string text;
  for (const BinkdDomain& d : config.domains) {
    text += d.name +
            (d.target.empty() ? " " + d.path + " " + std::to_string(d.zone)
                              : " alias-for " + d.target) +
            "@" + std::to_string(d.place.line) + ";";
  }
  return text;
}

// An absent flavour or box leaves nothing between the bars, so a node line with '-' in those
// places gives "21:1/100||;".
std::string Nodes(const BinkdConfig& config) {
  std::string text;
  for (const BinkdNode& n : config.nodes) text += n.address + "|" + n.flavour + "|" + n.obox + ";";
  return text;
}

std::string Addresses(const BinkdConfig& config) {
  std::string text;
  for (const std::string& a : config.addresses) text += a + ";";
  return text;
}

TEST(BinkdConfigTest, ReadsTheLinesOfNetworksBoxesAndAddresses) {
  const struct {
    const char* text;
    const char* domains;
    const char* addresses;
    // In the row with -bw 1000 and -pipe "ssh x" the arguments must be taken along with their
    // options; otherwise 1000 would pass for the host and a later word would show up as the
    // flavour.
    const char* nodes;
  } cases[] = {
      {"domain fidonet /var/spool/ftn/outb 2\n", "fidonet /var/spool/ftn/outb 2@1;", "", ""},
      {"DOMAIN fsxnet /out/fsxnet 21\r\nDomain fido Alias-For FSXNET\r\n",
       "fsxnet /out/fsxnet 21@1;fido alias-for fsxnet@2;", "", ""},
      // An alias of an alias stands for the network.
      {"domain fidonet /o 2\ndomain fido alias-for fidonet\ndomain f alias-for fido\n",
       "fidonet /o 2@1;fido alias-for fidonet@2;f alias-for fidonet@3;", "", ""},
      {"  \t domain   fidonet\t/o   2   # the main one\n", "fidonet /o 2@1;", "", ""},
      {"# domain fidonet /o 2\n\n;x\n", "", "", ""},
      // '#' inside a word is a part of it.
      {"domain fido#net /o#1 2\n", "fido#net /o#1 2@1;", "", ""},
      {"address 2:5020/52@fidonet 21:1/101 #fsx\naddress 2:5020/52.1\n", "",
       "2:5020/52@fidonet;21:1/101;2:5020/52.1;", ""},
      {"node 2:5020/1@fidonet uplink.example.net pw c /out/obox /in/ibox\n", "", "",
       "2:5020/1@fidonet|c|/out/obox;"},
      {"node 21:1/100 -nr -bw 1000 -pipe \"ssh x\" 127.0.0.1:24554 - - -\n", "", "", "21:1/100||;"},
      {"node 21:1/100 127.0.0.1 pw\nnode 2:5020/9@fido * - h \"/out/my box\"\n", "", "",
       "21:1/100||;2:5020/9@fido|h|/out/my box;"},
      {"sysname x\nlog /var/log/binkd/binkd\niport 24554\nkill-old-bsy 12h\n", "", "", ""},
      {"domain %NET% /o/%net% 2\n", "fsxnet /o/fsxnet 2@1;", "", ""},
      {"domain a%%b /o%UNSET% 2\n", "a%b /o 2@1;", "", ""},
  };
  // The empty columns are compared too, so a line that lands in the wrong list fails its row.
  for (const auto& c : cases) {
    Files files;
    files.texts["/etc/binkd/binkd.cfg"] = c.text;
    // Stored in upper case only, and the map tells case apart: the row with %net% passes only if
    // the reader asks for NET.
    files.variables["NET"] = "fsxnet";
    const BinkdConfig config = files.Read();
    EXPECT_FALSE(config.failed) << c.text << config.why;
    EXPECT_EQ(Domains(config), c.domains) << c.text;
    EXPECT_EQ(Addresses(config), c.addresses) << c.text;
    EXPECT_EQ(Nodes(config), c.nodes) << c.text;
  }
}

TEST(BinkdConfigTest, ReadsBoxRootsAndIncludesWithTheirPlaces) {
  Files files;
  files.texts["/etc/binkd/binkd.cfg"] =
      "domain fidonet /o 2\ninclude /etc/binkd/binkd.inc\nfilebox /var/spool/ftn/boxes\n";
  files.texts["/etc/binkd/binkd.inc"] = "brakebox /var/spool/ftn/brake\naddress 2:5020/52\n";
  const BinkdConfig config = files.Read();
  ASSERT_FALSE(config.failed) << config.why;
  EXPECT_EQ(config.filebox, "/var/spool/ftn/boxes");
  EXPECT_EQ(config.filebox_place.file, "/etc/binkd/binkd.cfg");
  EXPECT_EQ(config.filebox_place.line, 3u);
  EXPECT_EQ(config.brakebox, "/var/spool/ftn/brake");
  EXPECT_EQ(config.brakebox_place.file, "/etc/binkd/binkd.inc");
  EXPECT_EQ(config.brakebox_place.line, 1u);
  ASSERT_EQ(config.address_places.size(), 1u);
  EXPECT_EQ(config.address_places[0].line, 2u);
}

TEST(BinkdConfigTest, RefusesWhatItCannotReadWithItsLine) {
  const struct {
    const char* text;
    const char* file;
    // Counts from 1; 0 means that the file itself could not be read, and then the file named is
    // the missing one, not the one that includes it.
    size_t line;
    const char* why;
  } cases[] = {
      {"sysname x\ninclude binkd.inc\n", "/etc/binkd/binkd.cfg", 2,
       "the include file 'binkd.inc' is relative: binkd reads it from its own current directory"},
      {"include /etc/binkd/nested.inc\n", "/etc/binkd/nested.inc", 2,
       "the include file 'deeper.inc' is relative: binkd reads it from its own current directory"},
      {"include /etc/binkd/missing.inc\n", "/etc/binkd/missing.inc", 0,
       "No such file or directory"},
      {"domain fidonet /o\n", "/etc/binkd/binkd.cfg", 1,
       "a domain line is 'domain NAME PATH ZONE'"},
      {"\n\ndomain fidonet /o two\n", "/etc/binkd/binkd.cfg", 3,
       "the default zone 'two' is no zone number"},
      {"domain fidonet /o 0\n", "/etc/binkd/binkd.cfg", 1,
       "the default zone '0' is no zone number"},
      {"domain fido alias-for fidonet\ndomain fidonet /o 2\n", "/etc/binkd/binkd.cfg", 1,
       "the domain 'fidonet' of alias-for is not named above"},
      {"filebox\n", "/etc/binkd/binkd.cfg", 1, "filebox takes one directory"},
      {"include /etc/binkd/binkd.cfg\n", "/etc/binkd/binkd.cfg", 1, "includes nested too deep"},
  };
  for (const auto& c : cases) {
    Files files;
    files.texts["/etc/binkd/binkd.cfg"] = c.text;
    files.texts["/etc/binkd/nested.inc"] = "sysop me\ninclude deeper.inc\n";
    const BinkdConfig config = files.Read();
    EXPECT_TRUE(config.failed) << c.text;
    EXPECT_EQ(config.failure.file, c.file) << c.text;
    EXPECT_EQ(config.failure.line, c.line) << c.text;
    EXPECT_EQ(config.why, c.why) << c.text;
  }
}

TEST(BinkdConfigTest, AFileThatIsNotThereIsSaid) {
  const BinkdConfig config = Files().Read("/etc/binkd/binkd.cfg");
  EXPECT_TRUE(config.failed);
  EXPECT_EQ(config.failure.line, 0u);
  EXPECT_EQ(config.why, "No such file or directory");
}

}  // namespace
}  // namespace sackkpr
