// The configuration reader and its rewrites on any file contents. The reads and ReplaceKey are
// held against a model of the format (sections, keys, the line rules), a rewrite is held to be
// stable, and ReplaceKey to give what DeleteKey, WriteString and AddString give one by one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_edits.h"
#include "config/ini_file.h"
#include "fuzz_support.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;
using sackkpr::testing::AddString;
using sackkpr::testing::DeleteKey;
using sackkpr::testing::WriteString;

constexpr char kBoxes[] = "SackHold keeper";
constexpr char kFileBox[] = "File Box";

// The format, as its users are told it: a header is a line whose first character is '[' with a
// ']' further on and a name between the two, what follows the ']' a remark; any other line with
// a '=' is a key line, its key everything before the first '=' and its value everything after,
// nothing trimmed. The lines before the first header stand in no section. A byte order mark
// that opens the file stands before the first line's first character.
struct Line {
  std::string text;
  bool header = false;
  bool keyed = false;
  std::string section, key, value;
};

Line ParseLine(const std::string& text, bool first, const std::string& section) {
  Line line{text, false, false, section, "", ""};
  std::string_view seen = text;
  if (first && seen.starts_with("\xEF\xBB\xBF")) seen.remove_prefix(3);
  const size_t close = seen.find(']');
  if (seen.starts_with('[') && close != std::string_view::npos && close > 1) {
    line.header = true;
    line.section = seen.substr(1, close - 1);
    return line;
  }
  const size_t eq = seen.find('=');
  if (eq == std::string_view::npos) return line;
  line.keyed = true;
  line.key = seen.substr(0, eq);
  line.value = seen.substr(eq + 1);
  return line;
}

std::vector<Line> Parse(const std::vector<std::string>& texts) {
  std::vector<Line> lines;
  std::string section;
  for (const std::string& text : texts) {
    lines.push_back(ParseLine(text, lines.empty(), section));
    section = lines.back().section;
  }
  return lines;
}

// Names match in any letter case of the Latin letters and of the Cyrillic А to Я of code page
// 866 (а to п at 0xA0, р to я at 0xE0); Ё and ё, and the letters after them, are letters apart.
char Fold(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'a' && b <= 'z') || (b >= 0xA0 && b <= 0xAF)) return static_cast<char>(b - 0x20);
  if (b >= 0xE0 && b <= 0xEF) return static_cast<char>(b - 0x50);
  return c;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Fold(x) == Fold(y); });
}

bool Matches(const Line& line, const std::string& section, const std::string& key) {
  return line.keyed && !line.section.empty() && SameName(line.section, section) &&
         SameName(line.key, key);
}

// The values of the key in the section, in file order, from every stretch of the section.
std::vector<std::string> Values(const std::vector<Line>& lines, const std::string& section,
                                const std::string& key) {
  std::vector<std::string> values;
  for (const Line& line : lines) {
    if (Matches(line, section, key)) values.push_back(line.value);
  }
  return values;
}

// The lines that are not the key's in the section.
std::vector<Line> Others(const std::vector<Line>& lines, const std::string& section,
                         const std::string& key) {
  std::vector<Line> others;
  for (const Line& line : lines) {
    if (!Matches(line, section, key)) others.push_back(line);
  }
  return others;
}

// What a rewrite of the key gives: the key's values are the new ones, and every other line
// comes out whole, in its order, in its section, with a header of the section added only where
// there was none.
void CheckReplaced(const std::vector<Line>& before, const std::string& after,
                   const std::string& section, const std::string& key,
                   const std::vector<std::string>& values) {
  Require(after.empty() || after.ends_with("\r\n"), "every line ends with CR LF");
  const std::vector<Line> now = Parse(TextLines(after, SIZE_MAX));
  Require(Values(now, section, key) == values, "the key has the new values");
  const std::vector<Line> old_others = Others(before, section, key);
  std::vector<Line> others = Others(now, section, key);
  const bool had_section = std::any_of(before.begin(), before.end(), [&](const Line& line) {
    return line.header && SameName(line.section, section);
  });
  if (!had_section && !values.empty()) {
    const auto added = std::find_if(others.begin(), others.end(), [&](const Line& line) {
      return line.header && line.text == "[" + section + "]";
    });
    Require(added != others.end(), "a section that was nowhere gets its header");
    others.erase(added);
  }
  Require(others.size() == old_others.size(), "no other line comes or goes");
  for (size_t i = 0; i < others.size(); ++i) {
    Require(others[i].text == old_others[i].text, "every other line stays, whole, in its order");
    Require(others[i].section == old_others[i].section, "every other line stays in its section");
  }
}

struct Config {
  Config(const std::string& path, std::string_view contents) : name(path) {
    WriteFile(path, contents);
    ini.Init(path);
    Require(ini.error().ok(), "a configuration file can be opened");
  }
  std::string Bytes() const { return ReadFile(name); }

  std::string name;
  FuzzHost host;
  IniFile ini{host};
};

// ReadString, ReadNext and ReadAll give the values of the model, in file order.
void CheckReads(IniFile& ini, const std::vector<Line>& lines, const std::string& section,
                const std::string& key) {
  const std::vector<std::string> values = Values(lines, section, key);
  Require(ini.ReadAll(section, key) == values, "ReadAll gives every value in file order");
  const std::string none = "\x01(none)";
  std::string value = ini.ReadString(section, key, none);
  for (const std::string& expected : values) {
    Require(value == expected, "ReadString, then ReadNext, give the values in turn");
    value = ini.ReadNext(section, key, none);
  }
  Require(value == none, "ReadNext gives the default after the last value");
}

// ReplaceKey writes what the model says; the same again changes no byte and writes nothing.
void CheckReplace(Config& config, const std::vector<Line>& lines, const std::string& section,
                  const std::string& key, const std::vector<std::string>& values) {
  const std::string before = config.Bytes();
  const int written = config.host.temporaries;
  Require(config.ini.ReplaceKey(section, key, values) == kOk, "ReplaceKey succeeds");
  const std::string after = config.Bytes();
  CheckReplaced(lines, after, section, key, values);
  Require((config.host.temporaries == written) == (before == after),
          "a rewrite writes a file exactly when the bytes change");
  const int again = config.host.temporaries;
  Require(config.ini.ReplaceKey(section, key, values) == kOk, "ReplaceKey succeeds again");
  Require(config.Bytes() == after, "a rewrite of a rewrite changes nothing");
  Require(config.host.temporaries == again, "a rewrite that changes nothing writes nothing");
}

// The three old operations, one rewrite each, give what ReplaceKey gives in one.
void CheckThreeSteps(std::string_view input, const std::string& replaced,
                     const std::vector<std::string>& values) {
  // A directory of its own: the first configuration's run holds the lock of its directory.
  MakeDirs(ProcessDir() + "/steps");
  Config config(ProcessDir() + "/steps/steps.ini", input);
  DeleteKey(config.ini, kBoxes, kFileBox, "**ALL**");
  for (size_t i = 0; i < values.size(); ++i) {
    if (i == 0) {
      WriteString(config.ini, kBoxes, kFileBox, values[i]);
    } else {
      AddString(config.ini, kBoxes, kFileBox, values[i]);
    }
  }
  Require(config.ini.error().ok(), "the three steps succeed");
  Require(config.Bytes() == replaced, "ReplaceKey equals DeleteKey, WriteString and AddString");
}

// The registered boxes as a run writes them back: sorted, without duplicates or empty ones, and
// one new registration unless the input's size is odd.
std::vector<std::string> Registrations(const std::vector<Line>& lines, size_t size) {
  std::vector<std::string> values = Values(lines, kBoxes, kFileBox);
  if (size % 2 == 0) values.push_back("024SS01K.00 7 15");
  std::erase(values, std::string());
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// The section and key of the last key line of the file, and its values in the opposite order.
// A key that opens with '[' is none that anyone asks for: the reader takes a header with a '='
// for a line of such a key. The lines before the first header stand in no section to ask for.
bool PickKey(const std::vector<Line>& lines, std::string* section, std::string* key,
             std::vector<std::string>* values) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->keyed || it->section.empty() || it->key.empty() || it->key[0] == '[') continue;
    *section = it->section;
    *key = it->key;
    *values = Values(lines, *section, *key);
    std::reverse(values->begin(), values->end());
    return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Lines are read and written whole, however long.
  std::vector<Line> lines = Parse(TextLines(input, SIZE_MAX));
  Config config(ProcessDir() + "/t.ini", input);
  CheckReads(config.ini, lines, kBoxes, kFileBox);
  CheckReads(config.ini, lines, "Main", "Address");

  const std::vector<std::string> values = Registrations(lines, size);
  CheckReplace(config, lines, kBoxes, kFileBox, values);
  const std::string replaced = config.Bytes();
  CheckThreeSteps(input, replaced, values);

  // Any other key of the file, on what the first rewrite left.
  lines = Parse(TextLines(replaced, SIZE_MAX));
  std::string section, key;
  std::vector<std::string> others;
  if (PickKey(lines, &section, &key, &others)) {
    CheckReads(config.ini, lines, section, key);
    CheckReplace(config, lines, section, key, others);
  }
  return 0;
}
