// binkd's configuration format. The input is one or more files, split at form feeds: the first
// is the configuration, the others /b/1, /b/2 and so on, which include lines may name. Whatever
// the text, the reader ends, says the file and line of what it refused, and keeps only what
// binkd's lines say: zones in range, aliases of networks named above them, a place for every
// address, and no comment in any word outside quotes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/binkd_config.h"
#include "fuzz_support.h"
#include "text/text.h"

namespace {

using namespace sackkpr;
using namespace sackkpr::fuzz;

size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++lines;
    }
  }
  return lines + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> files;
  size_t start = 0;
  for (size_t n = 0;; ++n) {
    const size_t end = input.find('\f', start);
    files[n == 0 ? "/b/binkd.cfg" : "/b/" + std::to_string(n)] =
        std::string(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  size_t reads = 0;
  const BinkdConfig config = ReadBinkdConfig(
      "/b/binkd.cfg",
      [&](const std::string& name, std::string* text, std::string* why) {
        ++reads;
        const auto found = files.find(name);
        if (found == files.end()) {
          *why = "No such file or directory";
          return false;
        }
        *text = found->second;
        return true;
      },
      [](const std::string& name) { return name == "HOME" ? std::string("/var/spool/ftn") : ""; });
  Require(reads <= 1 + 8 * size, "the includes end");
  if (config.failed) {
    Require(!config.why.empty(), "a refusal says why");
    const auto file = files.find(config.failure.file);
    if (file != files.end()) {
      Require(config.failure.line <= LineCount(file->second), "a refusal names a line of its file",
              config.failure.file);
    } else {
      Require(config.failure.line == 0, "a file not there is refused whole");
    }
    return 0;
  }
  std::vector<std::string> networks;
  for (const BinkdDomain& domain : config.domains) {
    Require(!domain.name.empty() && domain.place.line > 0, "a domain has a name and a line");
    if (domain.target.empty()) {
      Require(domain.zone >= 1 && domain.zone <= 65535, "a default zone is from 1 to 65535");
      networks.push_back(domain.name);
    } else {
      bool named = false;
      for (const std::string& network : networks)
        named = named || SameUpperCase866(network, domain.target);
      Require(named, "an alias stands for a network named above it", domain.target);
    }
  }
  Require(config.addresses.size() == config.address_places.size(), "every address has its place");
  // Words: a blank stays in a word only between quotes, and a comment ends the line.
  for (const auto& [name, text] : files) {
    for (const std::string& word : BinkdWords(text.substr(0, text.find_first_of("\r\n")), {})) {
      Require(word.empty() || word[0] != '#' || text.find('"') != std::string::npos,
              "a word that begins with # is a comment", word);
    }
  }
  return 0;
}
