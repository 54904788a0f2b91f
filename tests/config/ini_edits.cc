/*
 * Builds the complete new list of lines from ini.lines() and hands it to a single Rewrite, the one
 * step that changes the file. Lines that are not affected are copied as they stand, and a new one
 * is key=value in the caller's spelling. Nothing is returned, so a caller learns of a failure from
 * ini.error().
 */
#include "config/ini_edits.h"

#include <vector>

#include "text/text.h"

namespace sackkpr::testing {

void WriteString(IniFile& ini, const std::string& section, const std::string& key,
                 const std::string& value) {
  const std::string line = key + "=" + value;
  std::vector<std::string> out;
  bool written = false, in_section = false;
  size_t i = 0;
  const std::vector<IniLine>& lines = ini.lines();
  for (; !written && i < lines.size(); ++i) {
    if (lines[i].Is(section, key)) {
      written = true;
      out.push_back(line);
    } else if (in_section && lines[i].OpensBracket()) {
      // A bracket ends the section's first stretch, so the line goes in before it even when the
      // key stands in a later stretch.
      written = true;
      out.push_back(line);
      out.push_back(lines[i].text);
    } else {
      // Set only after the bracket test above, so the section's own header does not count as its
      // end.
      if (!in_section && SameUpperCase866(section, lines[i].section)) in_section = true;
      out.push_back(lines[i].text);
    }
  }
  if (in_section && !written) {
    out.push_back(line);
    written = true;
  }
  for (; i < lines.size(); ++i) out.push_back(lines[i].text);
  if (!written) {
    out.push_back("[" + section + "]");
    out.push_back(line);
  }
  (void)ini.Rewrite(out);  // the latch keeps a failure
}

void AddString(IniFile& ini, const std::string& section, const std::string& key,
               const std::string& value) {
  const std::string line = key + "=" + value;
  std::vector<std::string> out;
  bool pending = false;
  for (const IniLine& old : ini.lines()) {
    if (old.Is(section, key)) {
      pending = true;
    } else {
      if (pending) out.push_back(line);
      pending = false;
    }
    out.push_back(old.text);
  }
  // A run that reaches the end of the file has no following line to trigger the insertion.
  if (pending) out.push_back(line);
  (void)ini.Rewrite(out);  // the latch keeps a failure
}

void DeleteKey(IniFile& ini, const std::string& section, const std::string& key,
               const std::string& value) {
  const bool everything = SameUpperCase866(value, "**ALL**");
  std::vector<std::string> out;
  for (const IniLine& old : ini.lines()) {
    if (old.Is(section, key) && (everything || old.value() == value)) continue;
    out.push_back(old.text);
  }
  (void)ini.Rewrite(out);  // the latch keeps a failure
}

}  // namespace sackkpr::testing
