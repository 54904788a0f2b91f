// The configuration reader and its rewrites on any file contents. The reads and ReplaceKey are
// held against a model of the format (sections, keys, the line rules), a rewrite is held to be
// stable, and ReplaceKey to give what DeleteKey, WriteString and AddString give one by one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/ini_edits.h"
#include "config/ini_file.h"
#include "fuzz_support.h"
#include "text/text.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;
using sackkpr::testing::AddString;
using sackkpr::testing::DeleteKey;
using sackkpr::testing::WriteString;

constexpr char kBoxes[] = "SackHold keeper";
constexpr char kFileBox[] = "File Box";

// A line as the format reads it: the section it stands in (a header's own section is the one
// it opens) and its key, empty for a line without '='.
struct Line {
  std::string text, section, key;
};

std::vector<Line> Parse(const std::vector<std::string>& texts) {
  std::vector<Line> lines;
  std::string section;
  for (const std::string& text : texts) {
    // A UTF-8 byte order mark opening the file stands before the first line's words.
    const bool mark = lines.empty() && text.rfind("\xEF\xBB\xBF", 0) == 0;
    const std::string words = mark ? text.substr(3) : text;
    const size_t close = words.find(']');
    if (!words.empty() && words[0] == '[' && close != std::string::npos && close >= 2) {
      section = words.substr(1, close - 1);
    }
    const size_t eq = words.find('=');
    lines.push_back({text, section, eq == std::string::npos ? "" : words.substr(0, eq)});
  }
  return lines;
}

bool Matches(const Line& line, const std::string& section, const std::string& key) {
  return SameUpperCase866(line.section, section) && SameUpperCase866(line.key, key);
}

// The values of the key in the section: what follows the first '=', or the whole line.
std::vector<std::string> Values(const std::vector<Line>& lines, const std::string& section,
                                const std::string& key) {
  std::vector<std::string> values;
  for (const Line& line : lines) {
    if (!Matches(line, section, key)) continue;
    const size_t eq = line.text.find('=');
    values.push_back(eq == std::string::npos ? line.text : line.text.substr(eq + 1));
  }
  return values;
}

bool OpensWithBracket(const Line& line) { return !line.text.empty() && line.text[0] == '['; }

// What ReplaceKey must write: every other line as it was, and the new lines at the end of the
// section's first stretch, before the next line that begins with '[' (at the end of the file,
// under a new header, when the section is nowhere).
std::string Replaced(const std::vector<Line>& lines, const std::string& section,
                     const std::string& key, const std::vector<std::string>& values) {
  std::vector<Line> kept;
  for (const Line& line : lines) {
    if (!Matches(line, section, key)) kept.push_back(line);
  }
  const auto first = std::find_if(kept.begin(), kept.end(), [&](const Line& line) {
    return SameUpperCase866(line.section, section);
  });
  auto end = kept.end();
  if (first != kept.end()) end = std::find_if(first + 1, kept.end(), OpensWithBracket);
  std::vector<std::string> out;
  for (auto it = kept.begin(); it != end; ++it) out.push_back(it->text);
  if (first == kept.end() && !values.empty()) out.push_back("[" + section + "]");
  for (const std::string& value : values) out.push_back(key + "=" + value);
  for (auto it = end; it != kept.end(); ++it) out.push_back(it->text);
  return JoinLines(out);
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
  const std::string expected = Replaced(lines, section, key, values);
  const int written = config.host.temporaries;
  Require(config.ini.ReplaceKey(section, key, values) == kOk, "ReplaceKey succeeds");
  Require(config.Bytes() == expected,
          "ReplaceKey keeps every other line and puts the new ones at the end of the section's "
          "first stretch");
  Require((config.host.temporaries == written) == (before == expected),
          "a rewrite writes a file exactly when the bytes change");
  const int again = config.host.temporaries;
  Require(config.ini.ReplaceKey(section, key, values) == kOk, "ReplaceKey succeeds again");
  Require(config.Bytes() == expected, "a rewrite of a rewrite changes nothing");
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

// The section and key of the last line of the file that has a key, and its values in the
// opposite order. The key must not be empty (every line without '=' has that one) nor open
// with '[': removing its lines would remove headers, and the sections of the lines after them.
// The section must have a name: the header "[]" that a rewrite would add for the lines before
// the first header is no header.
bool PickKey(const std::vector<Line>& lines, std::string* section, std::string* key,
             std::vector<std::string>* values) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (it->section.empty() || it->key.empty() || it->key[0] == '[') continue;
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
