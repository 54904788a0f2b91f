// The three rewriting operations of the configuration format, one rewrite each, which the
// program itself no longer uses: its write-back does their work in one ReplaceKey. Tests and the
// fuzz oracle hold ReplaceKey to them.
#pragma once

#include <string>

#include "config/ini_file.h"

namespace sackkpr::testing {

// Replaces the first line of the key in the section, or adds one at the end of the section's
// first stretch, or the section and the line at the end of the file.
void WriteString(IniFile& ini, const std::string& section, const std::string& key,
                 const std::string& value);
// Adds a line after every run of the key's lines; nothing where the key has none.
void AddString(IniFile& ini, const std::string& section, const std::string& key,
               const std::string& value);
// Removes the key's lines with the value, or every one of them for "**ALL**".
void DeleteKey(IniFile& ini, const std::string& section, const std::string& key,
               const std::string& value);

}  // namespace sackkpr::testing
