/*
 * Reads a binkd configuration and its includes into one BinkdConfig. The text comes through the
 * caller's callback, is cut into lines, and each line is expanded and split into words whose first
 * one picks the handler. An include is read on the spot, so its entries land between those of the
 * lines around it. The first failure stops the reading at every depth, and what was gathered
 * before it stays in the result.
 */
#include "config/binkd_config.h"

#include "text/text.h"

namespace sackkpr {

namespace {

// binkd gives up on includes nested deeper than this; so does the reader, rather than loop.
constexpr int kIncludeDepth = 8;

// A '%' with no second one after it is kept as it stands. A value put in is not searched for
// further variables.
std::string Expanded(const std::string& line, const BinkdVariable& variable) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    const size_t end = line[i] == '%' ? line.find('%', i + 1) : std::string::npos;
    if (end == std::string::npos) {
      out += line[i];
      continue;
    }
    // For "%home%/out", i is 0 and end is 5: the name is "home", HOME is looked up, and reading
    // goes on at the '/'.
    const std::string name = line.substr(i + 1, end - i - 1);
    out += name.empty() ? "%" : variable ? variable(UpperCase866(name)) : "";
    i = end;
  }
  return out;
}

// A zone: decimal digits from 1 to 65535.
bool ReadZone(const std::string& text, int32_t* zone) {
  // Five digits at most keep stoi from overflowing; 99999 still parses and fails the range check
  // below.
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *zone = std::stoi(text);
  return *zone >= 1 && *zone <= 65535;
}

bool Keyword(const std::string& word, const char* name) { return SameUpperCase866(word, name); }

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Holds references to the two callbacks, so they must outlive it. Take empties it, and comes last.
class Reader {
 public:
  Reader(const ReadBinkdFile& read, const BinkdVariable& variable)
      : read_(read), variable_(variable) {}

  void ReadFile(const std::string& name, int depth) {
    std::string text;
    if (std::string why; !read_(name, &text, &why)) return Fail({name, 0}, why);
    size_t number = 0;
    // Also ends the outer files' loops once an included file has failed.
    for (size_t start = 0; start < text.size() && !config_.failed;) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      ++number;
      ReadLine({name, number}, text.substr(start, end - start), depth);
      // CR LF counts as one line end, a lone CR or LF as one too, so that line numbers stay right.
      // Without a final line end, start passes the size and the loop ends.
      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
  }

  BinkdConfig Take() { return std::move(config_); }

 private:
  void Fail(const BinkdPlace& place, const std::string& why) {
    // The first failure is the one reported.
    if (config_.failed) return;
    config_.failed = true;
    config_.failure = place;
    config_.why = why;
  }

  void ReadLine(const BinkdPlace& place, const std::string& line, int depth) {
    const std::vector<std::string> words = BinkdWords(line, variable_);
    if (words.empty()) return;
    const std::string& key = words[0];
    if (Keyword(key, "include")) return Include(place, words, depth);
    if (Keyword(key, "domain")) return Domain(place, words);
    if (Keyword(key, "address")) {
      // One place is pushed per address, which keeps both vectors the same length and index.
      for (size_t i = 1; i < words.size(); ++i) {
        config_.addresses.push_back(words[i]);
        config_.address_places.push_back(place);
      }
      return;
    }
    if (Keyword(key, "filebox") || Keyword(key, "brakebox")) {
      if (words.size() != 2) return Fail(place, key + " takes one directory");
      // A later line of the same keyword replaces the earlier one.
      const bool file = Keyword(key, "filebox");
      (file ? config_.filebox : config_.brakebox) = words[1];
      (file ? config_.filebox_place : config_.brakebox_place) = place;
      return;
    }
    if (Keyword(key, "node")) return Node(place, words);
  }

  void Include(const BinkdPlace& place, const std::vector<std::string>& words, int depth) {
    if (words.size() != 2) return Fail(place, "include takes one file name");
    // binkd takes a relative name from its own current directory, which no other program knows.
    if (!IsAbsolute(words[1])) {
      return Fail(place, "the include file '" + words[1] +
                             "' is relative: binkd reads it from its own current directory");
    }
    // The first file has depth 0, so a chain of nine files is read and an include in the ninth
    // fails. A file that includes itself ends here too.
    if (depth >= kIncludeDepth) return Fail(place, "includes nested too deep");
    ReadFile(words[1], depth + 1);
  }

  void Domain(const BinkdPlace& place, const std::vector<std::string>& words) {
    if (words.size() != 4) return Fail(place, "a domain line is 'domain NAME PATH ZONE'");
    BinkdDomain domain{words[1], "", 0, "", place};
    if (Keyword(words[2], "alias-for")) {
      domain.target = words[3];
      // binkd knows only domains named above the alias.
      bool known = false;
      for (const BinkdDomain& other : config_.domains) {
        if (SameUpperCase866(other.name, domain.target)) {
          known = true;
          // An alias of an alias stands for what that one stands for.
          if (!other.target.empty()) domain.target = other.target;
          // Takes the spelling of the network's own line, whatever case the alias used.
          if (other.target.empty()) domain.target = other.name;
          break;
        }
      }
      if (!known)
        return Fail(place, "the domain '" + words[3] + "' of alias-for is not named above");
    } else {
      domain.path = words[2];
      if (!ReadZone(words[3], &domain.zone)) {
        return Fail(place, "the default zone '" + words[3] + "' is no zone number");
      }
    }
    // Added only after the lookup, so an alias cannot find itself, and each stored target is
    // already a network: one step resolves any chain.
    config_.domains.push_back(domain);
  }

  void Node(const BinkdPlace& place, const std::vector<std::string>& words) {
    if (words.size() < 2) return Fail(place, "a node line names no address");
    BinkdNode node{words[1], "", "", place};
    std::vector<std::string> fields;
    for (size_t i = 2; i < words.size(); ++i) {
      const std::string& word = words[i];
      // A lone "-" is a field left out, not an option. With "-pipe cmd host pw h box", cmd is
      // skipped and the fields are host, pw, h and box: flavour h, outbound box "box".
      if (word.size() > 1 && word[0] == '-' && fields.empty()) {
        // Options before the hosts; two of them take a value.
        if (Keyword(word, "-pipe") || Keyword(word, "-bw")) ++i;
        continue;
      }
      fields.push_back(word);
    }
    // hosts, password, flavour, outbound box, inbound box
    if (fields.size() > 2 && fields[2] != "-") node.flavour = fields[2];
    if (fields.size() > 3 && fields[3] != "-") node.obox = fields[3];
    config_.nodes.push_back(node);
  }

  const ReadBinkdFile& read_;
  const BinkdVariable& variable_;
  BinkdConfig config_;
};

}  // namespace

std::vector<std::string> BinkdWords(const std::string& raw, const BinkdVariable& variable) {
  // Expanded before splitting: blanks, quotes and '#' inside a variable's value act as if written
  // in the line.
  const std::string line = Expanded(raw, variable);
  std::vector<std::string> words;
  size_t i = 0;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i >= line.size() || line[i] == '#') break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      // Quotes may open inside a word: a"b c"d gives "ab cd". One left open runs to the end of the
      // line.
      if (line[i] == '"') {
        quoted = !quoted;
      } else {
        word += line[i];
      }
      ++i;
    }
    // An empty pair of quotes still gives a word, so it counts as an argument.
    words.push_back(word);
  }
  return words;
}

// The caller must check `failed` before relying on the result, which may be partial.
BinkdConfig ReadBinkdConfig(const std::string& name, const ReadBinkdFile& read,
                            const BinkdVariable& variable) {
  Reader reader(read, variable);
  reader.ReadFile(name, 0);
  return reader.Take();
}

}  // namespace sackkpr
