// Which file is the configuration file.
#pragma once

#include <string>
#include <vector>

#include "config/ini_file.h"
#include "io/event_sink.h"

namespace sackkpr {

// The name the build gives (empty in a plain build, "/etc/ftn/sackkpr.ini" in a package).
extern const char kDefaultConfig[];

// The file used without -P: `built_in` when it is set, else the executable's path less its last
// extension, with ".INI".
std::string DefaultConfigName(const std::string& executable_path,
                              const std::string& built_in = kDefaultConfig);
// The name of -P, `named` ('\' read as '/'), unless that is empty, else the default one.
std::string ConfigName(const std::string& named, const std::string& executable_path,
                       const std::string& built_in = kDefaultConfig);
// Reads `config` on that name and gives the file that holds the registered boxes, locked and
// created empty when it does not exist: the one that the Registry key names, opened in
// `registry` (the configuration is then only read), or else the configuration itself. Says so
// when it waits for another run, or when a name is too long to be used.
IniFile& LocateConfig(Platform& platform, EventSink& sink, IniFile& config, IniFile& registry,
                      const std::string& named);

}  // namespace sackkpr
