// binkd's configuration, read as binkd reads it, for the lines that say where its networks,
// boxes and own addresses are. Every other line is passed over.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sackkpr {

// Where a value was read: the file and its line.
struct BinkdPlace {
  std::string file;
  size_t line = 0;
};

struct BinkdDomain {
  std::string name;
  std::string path;    // the main outbound
  int32_t zone = 0;    // its default zone
  std::string target;  // of an alias: the domain it stands for; empty for a network
  BinkdPlace place;
};

struct BinkdNode {
  std::string address;  // as written, its domain as given
  std::string flavour;  // "-" or empty when left out
  std::string obox;     // empty when left out
  BinkdPlace place;
};

struct BinkdConfig {
  std::vector<BinkdDomain> domains;  // networks and aliases, in file order
  std::vector<std::string> addresses;
  std::vector<BinkdPlace> address_places;
  std::string filebox, brakebox;
  BinkdPlace filebox_place, brakebox_place;
  std::vector<BinkdNode> nodes;
  // What could not be read: the file, the line (0 for the whole file) and why.
  bool failed = false;
  BinkdPlace failure;
  std::string why;
};

// Reads the file's text; false, and why, when it cannot.
using ReadBinkdFile =
    std::function<bool(const std::string& name, std::string* text, std::string* why)>;
// The value of an environment variable, "" when unset.
using BinkdVariable = std::function<std::string(const std::string& name)>;

// The configuration `name`, and the files its include lines name.
BinkdConfig ReadBinkdConfig(const std::string& name, const ReadBinkdFile& read,
                            const BinkdVariable& variable);

// binkd's words of a line: '#' at the start of a word begins a comment, a word in double quotes
// keeps its blanks, and %VAR% (upper-cased) is the variable's value, %% a '%'.
std::vector<std::string> BinkdWords(const std::string& line, const BinkdVariable& variable);

}  // namespace sackkpr
