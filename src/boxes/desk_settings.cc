/*
 * Turns the [Main] keys of an ini file, and binkd's configuration where the Binkd key names one,
 * into one DeskSettings, and later picks the domain and network for a destination address. The
 * program's own keys are read first, because binkd's values only fill what those left empty; where
 * both speak and differ, the key's name goes into `overridden`. After that the order is fixed:
 * networks, the zone of the first outbound, the domains of the own addresses, the node boxes, each
 * step looking up what the ones before it stored. Where each value came from is worked out last,
 * by matching the finished settings against line numbers again. Bad input does not stop the load:
 * it is kept in fields of its own for the caller to report.
 */
#include "boxes/desk_settings.h"

#include <algorithm>
#include <iterator>

#include "config/binkd_config.h"
#include "config/ini_file.h"
#include "io/event_lines.h"
#include "io/read_file.h"
#include "text/path.h"
#include "text/text.h"

namespace sackkpr {

namespace {
constexpr uint16_t kDefaultCopyBuffer = 32000;
// Every key of [Main] that is read.
constexpr const char* kMainKeys[] = {"FileBoxes",    "CopyBuffer", "Address", "Registry",
                                     "LogFile",      "BoxNames",   "Domain",  "Outbound",
                                     "OutboundZone", "Binkd"};

// Letters to insert, erase or change to make one text the other, in any letter case.
size_t Distance(std::string_view a, std::string_view b) {
  const std::string x = UpperCase866(a), y = UpperCase866(b);
  // One row of the edit table is enough: after round i, row[j] holds the edits between the first i
  // letters of x and the first j of y. Before the first round that is j, as all j letters must be
  // inserted.
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    // Keeps the previous round's row[j - 1], which this round has already overwritten when column
    // j needs it for a changed or equal letter.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The lines of [Main] that nothing reads, so that a mistyped key is not a silent default. Lines
// that begin with ';' or '#' are a sysop's remarks, and lines without '=' are no key lines.
std::vector<UnknownKey> FindUnknownKeys(const IniFile& config) {
  std::vector<UnknownKey> unknown;
  const std::vector<IniLine>& lines = config.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const IniLine& line = lines[i];
    // An empty line gives an empty `first`: substr from position 0 is valid on an empty string.
    // The test for '=' then drops the line.
    const std::string first = TrimBlanks(line.text).substr(0, 1);
    if (!SameUpperCase866(line.section, kMainSection) || line.text.find('=') == std::string::npos ||
        first == ";" || first == "#" || line.OpensBracket()) {
      continue;
    }
    const auto known = std::find_if(std::begin(kMainKeys), std::end(kMainKeys),
                                    [&](const char* key) { return line.Is(kMainSection, key); });
    if (known != std::end(kMainKeys)) continue;
    // Lines are numbered from 1 here, as in the places that SourcesOf gives.
    UnknownKey key{i + 1, line.key, "", false};
    const std::string trimmed = TrimBlanks(line.key);
    // Only a name fewer than 3 edits away is suggested, and on a tie the earlier one in kMainKeys
    // stays. "Adress" is 1 edit from "Address" and "Bindk" is 2 from "Binkd", so both get a
    // suggestion; a key further from all names leaves `meant` empty.
    size_t best = 3;
    for (const char* name : kMainKeys) {
      // The key is a known one once trimmed, although line.Is did not take it: the blanks around
      // it are what is wrong. This replaces a near match found earlier in the loop, and no later
      // name can be better.
      if (SameUpperCase866(trimmed, name)) {
        key.meant = name;
        key.blanks = true;
        break;
      }
      if (const size_t d = Distance(trimmed, name); d < best) {
        best = d;
        key.meant = name;
      }
    }
    unknown.push_back(key);
  }
  return unknown;
}

// An Outbound value: PATH, or DOMAIN PATH ZONE in the word order of binkd's domain line.
Network ReadOutbound(const std::string& value, const std::string& domain) {
  const std::vector<std::string> words = Words(value);
  int32_t zone = 0;
  // "fidonet /var/out 2" is read as a domain, a path and zone 2. With "0", "+2" or a word in the
  // last place the whole value is one path, so a path with two blanks in it still works. The test
  // for an empty word is needed because find_first_not_of finds nothing wrong in one.
  if (words.size() == 3 && IsDomainWord(words[0]) && !words[2].empty() &&
      words[2].find_first_not_of("0123456789") == std::string::npos &&
      ParseNumber32(words[2], &zone) && zone > 0) {
    return {words[0], UserPath(words[1]), zone, true};
  }
  // The zone stays unknown here; FindOutboundZone may still give one to the first network of the
  // list.
  return {domain, UserPath(TrimBlanks(value)), 0, false};
}

// The main domain of an address of binkd's: the one it names, else the first network of its
// zone, else that of an own address of its zone, else the first own address's, else the first
// network's.
std::string DomainOf(const DeskSettings& settings, const NodeAddress& address,
                     std::string_view given) {
  const Networks& networks = settings.networks;
  if (!given.empty()) return networks.MainName(given);
  // A network of unknown zone holds 0 as a filler, so zone_known must be tested before the zones
  // are compared.
  for (const Network& network : networks.list) {
    if (network.zone_known && network.zone == address.zone) return network.domain;
  }
  // The bound is own_domains, not own_addresses: while FindOwnDomains is still filling the list,
  // an address can only take the domain of one before it, and the index stays in range.
  for (size_t i = 0; i < settings.own_domains.size(); ++i) {
    // Dereferenced without a test, because an address is inserted into own_addresses only after
    // ParseAddress has accepted it. Whoever adds another way in must keep to that.
    if (ParseAddress(settings.own_addresses.At(i))->zone == address.zone) {
      return settings.own_domains[i];
    }
  }
  for (size_t i = 0; i < settings.own_domains.size(); ++i) {
    if (settings.own_addresses.At(i) == settings.first_own_address) return settings.own_domains[i];
  }
  return networks.list.empty() ? settings.domain : networks.list[0].domain;
}

// Keeps own_domains parallel to own_addresses: entry i of one belongs to entry i of the other,
// which DomainOf and AddressSources rely on. It must run again whenever the addresses or the
// networks change.
void FindOwnDomains(DeskSettings* settings) {
  settings->own_domains.clear();
  for (size_t i = 0; i < settings->own_addresses.Count(); ++i) {
    std::string given;
    const NodeAddress own = *ParseAddress(settings->own_addresses.At(i), &given);
    settings->own_domains.push_back(DomainOf(*settings, own, given));
  }
}

// binkd's configuration, with the files it includes.
BinkdConfig ReadBinkd(Platform& platform, const std::string& name) {
  return ReadBinkdConfig(
      name,
      [&](const std::string& file, std::string* text, std::string* why) {
        const Result read = ReadWholeFile(platform, file, text);
        if (!read.ok()) *why = Why(read);
        return read.ok();
      },
      [&](const std::string& variable) { return platform.Process().Variable(variable); });
}

// Whether binkd's domains are the networks of the program's own Outbound keys.
bool SameNetworks(const std::vector<Network>& found, const std::vector<Network>& list) {
  // The lists are compared place by place, so the same networks in another order count as
  // different. An Outbound key with a path alone still has zone 0 at this point, and so differs
  // from a binkd domain of zone 2 even where name and path agree.
  if (found.size() != list.size()) return false;
  for (size_t i = 0; i < found.size(); ++i) {
    if (!SameUpperCase866(found[i].domain, list[i].domain) ||
        WithoutTrailingSeparators(found[i].outbound) !=
            WithoutTrailingSeparators(list[i].outbound) ||
        found[i].zone != list[i].zone) {
      return false;
    }
  }
  return true;
}

// Splits binkd's domains in two: one with a target is an alias of another domain, one without is a
// network with an outbound of its own. The aliases are taken in either case, while the networks
// become the list only where no Outbound key gave one.
void TakeBinkdNetworks(const BinkdConfig& binkd, bool own_outbound, DeskSettings* settings) {
  Networks& networks = settings->networks;
  std::vector<Network> found;
  for (const BinkdDomain& domain : binkd.domains) {
    if (domain.target.empty()) {
      found.push_back({domain.name, UserPath(domain.path), domain.zone, true});
    } else {
      networks.aliases.emplace_back(domain.name, domain.target);
    }
  }
  if (!own_outbound) {
    networks.list = found;
  } else if (!found.empty() && !SameNetworks(found, networks.list)) {
    settings->overridden.push_back("Outbound");
  }
}

// Takes binkd's addresses where the program has none of its own, else only notes whether the two
// lists differ as text. Addresses that do not parse are left out on both ways, so that the later
// lookups can dereference ParseAddress.
void TakeBinkdAddresses(const BinkdConfig& binkd, bool own_addresses, DeskSettings* settings) {
  StringList addresses;
  for (const std::string& text : binkd.addresses) {
    if (ParseAddress(text)) (void)addresses.Insert(text);
  }
  if (!own_addresses) {
    settings->own_addresses = addresses;
    // The first address is looked for in binkd's own order, since the list need not keep the order
    // of insertion.
    for (const std::string& text : binkd.addresses) {
      if (!ParseAddress(text)) continue;
      settings->first_own_address = text;
      break;
    }
  } else if (addresses.Count() > 0) {
    bool same = addresses.Count() == settings->own_addresses.Count();
    for (size_t i = 0; same && i < addresses.Count(); ++i) {
      same = addresses.At(i) == settings->own_addresses.At(i);
    }
    if (!same) settings->overridden.push_back("Address");
  }
}

// Which of binkd's two roots counts depends on the box style, so BoxNames must have been read
// before. The path gets a trailing separator like the one LoadSettings gives to FileBoxes, and the
// comparison ignores such separators: "/box" and "/box/" are the same root.
void TakeBinkdRoot(const BinkdConfig& binkd, bool own_root, DeskSettings* settings) {
  const std::string& root =
      settings->box_style == BoxStyle::kBrake ? binkd.brakebox : binkd.filebox;
  if (root.empty()) return;
  std::string path = UserPath(root);
  if (!EndsInSeparator(path)) path += kSeparator;
  if (!own_root) {
    settings->box_root = path;
  } else if (WithoutTrailingSeparators(path) != WithoutTrailingSeparators(settings->box_root)) {
    settings->overridden.push_back("FileBoxes");
  }
}

// binkd's values, where the program's own keys give none; where both give one and they differ,
// the key is noted.
void TakeBinkd(const BinkdConfig& binkd, bool own_outbound, bool own_addresses, bool own_root,
               DeskSettings* settings) {
  TakeBinkdNetworks(binkd, own_outbound, settings);
  TakeBinkdAddresses(binkd, own_addresses, settings);
  TakeBinkdRoot(binkd, own_root, settings);
  // Must follow TakeBinkdNetworks, and replaces the value LoadMailerKeys set from the number of
  // Outbound keys: beside binkd's configuration a single network is enough to make the lookup
  // strict.
  settings->networks.strict = !settings->networks.list.empty();
}

// The nodes whose files go into a box of their own.
void FindNodeBoxes(const BinkdConfig& binkd, DeskSettings* settings) {
  for (const BinkdNode& node : binkd.nodes) {
    if (node.obox.empty()) continue;
    std::string given;
    WrittenParts written;
    const std::optional<NodeAddress> address = ParseAddress(node.address, &given, &written);
    if (!address) continue;
    NodeAddress whole = *address;
    // binkd takes a 2D address's zone, and a node's net, from the first own address.
    if (!written.whole() && settings->own_addresses.Count() > 0) {
      // With 2:5020/100 as the first own address, a node written as 5020/7 becomes 2:5020/7.
      // Without own addresses the node keeps what ParseAddress gave it.
      const NodeAddress own = *ParseAddress(settings->own_addresses.At(0));
      if (!written.zone) whole.zone = own.zone;
      if (!written.net) whole.net = own.net;
    }
    std::string obox = UserPath(node.obox);
    if (!EndsInSeparator(obox)) obox += kSeparator;
    // binkd's letters: "-" and "f" are normal, "h" hold, "c", "d" and "i" as their words.
    Flavour flavour = Flavour::kNormal;
    // "f" is kept away from ParseFlavour, so that it stays normal whatever that function makes of
    // the letter. A letter it does not know, and a text of more than one letter, stay normal too.
    if (node.flavour.size() == 1 && node.flavour != "f" && node.flavour != "F") {
      flavour = ParseFlavour(node.flavour).value_or(Flavour::kNormal);
    }
    // The domain is looked up with the completed address: a node written without a zone then finds
    // the network of the zone it was given above.
    settings->networks.node_boxes.push_back(
        {whole, DomainOf(*settings, whole, given), obox, flavour});
  }
}

// BoxNames and Domain; the Domain key as written.
std::string LoadStyleAndDomain(IniFile& config, DeskSettings* settings) {
  const std::string style = TrimBlanks(config.ReadString(kMainSection, "BoxNames", ""));
  if (const auto known = ParseBoxStyle(style)) {
    settings->box_style = *known;
  } else if (!style.empty()) {
    // The box style keeps its default, and the text is kept so that the caller can report it.
    settings->unknown_style = style;
  }
  const std::string domain = TrimBlanks(config.ReadString(kMainSection, "Domain", ""));
  // The domain becomes part of a directory name: one word, or a blank, "." or "/" in it would
  // make a name no mailer reads, or a path out of the box root.
  if (IsDomainWord(domain)) {
    settings->domain = domain;
  } else if (!domain.empty()) {
    settings->unknown_domain = domain;
  }
  // Returned even when it was refused above: LoadBinkd takes binkd's first domain only where the
  // key is empty, not where it is wrong.
  return domain;
}

// Reads binkd's configuration and takes its values; false when it cannot be read.
bool LoadBinkd(Platform& platform, const std::string& domain, DeskSettings* settings,
               BinkdConfig* binkd_read) {
  *binkd_read = ReadBinkd(platform, settings->binkd);
  const BinkdConfig& binkd = *binkd_read;
  if (binkd.failed) {
    settings->binkd_failed = true;
    settings->binkd_file = binkd.failure.file;
    settings->binkd_line = binkd.failure.line;
    settings->binkd_why = binkd.why;
    return false;
  }
  const Networks& networks = settings->networks;
  // The three flags are worked out before the call, while the settings still hold nothing but the
  // program's own keys. Tested inside, after the first values of binkd's had been stored, they
  // could no longer tell the two apart.
  TakeBinkd(binkd, !networks.list.empty(), settings->own_addresses.Count() > 0,
            !settings->box_root.empty(), settings);
  if (domain.empty() && !networks.list.empty()) settings->domain = networks.list[0].domain;
  return true;
}

// The zone of the first outbound: OutboundZone, binkd's domain, or the first own address.
void FindOutboundZone(IniFile& config, DeskSettings* settings) {
  int32_t zone = 0;
  Networks& networks = settings->networks;
  // Points into the list, so that a zone found below is stored in the network itself, where
  // DomainOf matches addresses against it.
  Network* first = networks.list.empty() ? nullptr : &networks.list[0];
  // binkd's rule takes the first own address as written; the program's own, the first in order.
  const std::string first_own =
      settings->binkd.empty() || settings->first_own_address.empty()
          ? (settings->own_addresses.Count() > 0 ? settings->own_addresses.At(0) : "")
          : settings->first_own_address;
  // OutboundZone goes before everything else, even before the zone that binkd's domain line gave
  // the first network.
  if (ParseNumber32(config.ReadString(kMainSection, "OutboundZone", ""), &zone)) {
    if (first != nullptr) first->zone = zone, first->zone_known = true;
    settings->outbound_zone = zone;
    settings->outbound_zone_known = true;
  } else if (first != nullptr && first->zone_known) {
    settings->outbound_zone = first->zone;
    settings->outbound_zone_known = true;
  } else if (!first_own.empty()) {
    settings->outbound_zone = ParseAddress(first_own)->zone;
    settings->outbound_zone_known = true;
    // With "Outbound=/var/out", no OutboundZone and the own address 2:5020/100, the first network
    // becomes one of zone 2, and other addresses of zone 2 then find its domain. Further networks
    // of unknown zone are left as they are.
    if (first != nullptr) first->zone = settings->outbound_zone, first->zone_known = true;
  }
}

// The keys that say how the mailer reads boxes and its outbound.
void LoadMailerKeys(IniFile& config, Platform* platform, DeskSettings* settings,
                    BinkdConfig* binkd_read) {
  // Comes first: the networks below take the domain as their default, and TakeBinkdRoot needs the
  // box style.
  const std::string domain = LoadStyleAndDomain(config, settings);
  Networks& networks = settings->networks;
  // ReadString starts at the first Outbound line and ReadNext goes on from there, one network for
  // each line in order; OutboundSources counts on this. An empty value ends the loop.
  for (std::string value = config.ReadString(kMainSection, "Outbound", ""); !value.empty();
       value = config.ReadNext(kMainSection, "Outbound", "")) {
    networks.list.push_back(ReadOutbound(value, settings->domain));
  }
  networks.strict = networks.list.size() > 1;
  settings->binkd = UserPath(TrimBlanks(config.ReadString(kMainSection, "Binkd", "")));
  // Without a platform binkd's configuration is not read, though its name is kept in the settings;
  // `binkd_read` then stays as the caller made it.
  if (!settings->binkd.empty() && platform != nullptr &&
      !LoadBinkd(*platform, domain, settings, binkd_read)) {
    return;
  }
  // These three depend on each other in this order: the zone may be stored in the first network,
  // the own domains are looked up by the networks' zones, and the node boxes use both.
  FindOutboundZone(config, settings);
  FindOwnDomains(settings);
  FindNodeBoxes(*binkd_read, settings);
  if (!networks.list.empty()) settings->outbound = networks.list[0].outbound;
}

std::string InConfig(IniFile& config, size_t line) {
  return "'" + config.Name() + "' line " + std::to_string(line);
}

std::string InBinkd(const BinkdPlace& place) {
  return "binkd's '" + place.file + "' line " + std::to_string(place.line);
}

// The lines of [Main] with the key, by number.
std::vector<size_t> LinesOf(const IniFile& config, const char* key) {
  std::vector<size_t> numbers;
  const std::vector<IniLine>& lines = config.lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Is(kMainSection, key)) numbers.push_back(i + 1);
  }
  return numbers;
}

// Where the own address was given: its Address line, the first Address line when none has it
// as written, or binkd's address line.
std::string AddressPlace(IniFile& config, const std::vector<size_t>& address_lines,
                         const BinkdConfig& binkd, const std::string& address) {
  // Stays so only where neither an Address line nor a line of binkd's gives the address.
  std::string where = "default";
  if (!address_lines.empty()) {
    where = InConfig(config, address_lines[0]);
    // The numbers from LinesOf start at 1, hence the subtraction. Where several lines have the
    // same address, the last of them is named.
    for (const size_t line : address_lines) {
      if (TrimBlanks(config.lines()[line - 1].value()) == address) where = InConfig(config, line);
    }
  } else {
    for (size_t j = 0; j < binkd.addresses.size(); ++j) {
      // `address_places` is read with the index of `addresses`, so the two must run in parallel.
      if (binkd.addresses[j] == address) where = InBinkd(binkd.address_places[j]);
    }
  }
  return where;
}

// Shows each own address with the domain that was settled for it, in place of the one it was
// written with. For "2:5020/1" and the domain "fidonet" that is "2:5020/1@fidonet"; without an
// '@', find gives npos and substr keeps the whole text.
void AddressSources(IniFile& config, const BinkdConfig& binkd, const DeskSettings& settings,
                    std::vector<SettingSource>* sources) {
  const std::vector<size_t> address_lines = LinesOf(config, "Address");
  for (size_t i = 0; i < settings.own_addresses.Count(); ++i) {
    const std::string& address = settings.own_addresses.At(i);
    sources->push_back({"Address",
                        address.substr(0, address.find('@')) + "@" + settings.own_domains[i],
                        AddressPlace(config, address_lines, binkd, address)});
  }
}

// Pairs the networks with the lines they came from by position alone. With Outbound keys, network
// i belongs to the i-th such line; otherwise the list was taken from binkd's domains in their
// order.
void OutboundSources(IniFile& config, const BinkdConfig& binkd, const DeskSettings& settings,
                     std::vector<SettingSource>* sources) {
  const std::vector<size_t> outbound_lines = LinesOf(config, "Outbound");
  const std::vector<size_t> zone_lines = LinesOf(config, "OutboundZone");
  size_t binkd_domain = 0;
  for (size_t i = 0; i < settings.networks.list.size(); ++i) {
    const Network& network = settings.networks.list[i];
    std::string where;
    if (i < outbound_lines.size()) {
      where = InConfig(config, outbound_lines[i]);
    } else {
      // Aliases are not in the list of networks and have to be stepped over. For a network, an
      // alias and a network, the first entry is domain 0 and the second is domain 2. The index
      // lives outside the loop so that each domain is used once.
      while (binkd_domain < binkd.domains.size() && !binkd.domains[binkd_domain].target.empty()) {
        ++binkd_domain;
      }
      if (binkd_domain < binkd.domains.size()) where = InBinkd(binkd.domains[binkd_domain++].place);
    }
    const int32_t zone = i == 0 ? settings.outbound_zone : network.zone;
    const bool known = i == 0 ? settings.outbound_zone_known : network.zone_known;
    sources->push_back({"Outbound",
                        network.domain + " " + network.outbound + " " +
                            (known ? std::to_string(zone) : "(zone unknown)"),
                        where});
    // OutboundZone bears on the first network only, so its line is given once, next to that one,
    // with the zone in force.
    if (i == 0 && !zone_lines.empty()) {
      sources->push_back({"OutboundZone", std::to_string(zone), InConfig(config, zone_lines[0])});
    }
  }
}

// binkd's aliases and node boxes, which have no key of the program's own.
void BinkdOnlySources(const BinkdConfig& binkd, std::vector<SettingSource>* sources) {
  for (const BinkdDomain& domain : binkd.domains) {
    if (!domain.target.empty()) {
      sources->push_back({"alias", domain.name + " for " + domain.target, InBinkd(domain.place)});
    }
  }
  for (const BinkdNode& node : binkd.nodes) {
    if (!node.obox.empty()) {
      // The address and path stand here as binkd's file has them, not completed as FindNodeBoxes
      // stores them.
      sources->push_back({"obox", node.address + " " + node.obox, InBinkd(node.place)});
    }
  }
}

// Lists the values in force, each with its place. The lambda names the first line of [Main] that
// has the key, and falls back to `otherwise` where there is none.
std::vector<SettingSource> SourcesOf(IniFile& config, const BinkdConfig& binkd,
                                     const DeskSettings& settings) {
  std::vector<SettingSource> sources;
  const auto own = [&](const char* key, const std::string& value, const std::string& otherwise) {
    const std::vector<size_t> lines = LinesOf(config, key);
    sources.push_back({key, value, lines.empty() ? otherwise : InConfig(config, lines[0])});
  };
  const bool brake = settings.box_style == BoxStyle::kBrake;
  const BinkdPlace& root_place = brake ? binkd.brakebox_place : binkd.filebox_place;
  own("Binkd", settings.binkd, "default");
  own("FileBoxes", settings.box_root.empty() ? "the current directory" : settings.box_root,
      root_place.line > 0 ? InBinkd(root_place) : "default");
  own("BoxNames",
      brake                                   ? "Brake"
      : settings.box_style == BoxStyle::kLong ? "Long"
                                              : "TMail",
      "default");
  own("Domain", settings.domain,
      !binkd.domains.empty() && settings.networks.list.size() > 0 ? InBinkd(binkd.domains[0].place)
                                                                  : "default");
  own("CopyBuffer", std::to_string(settings.copy_buffer_size), "default");
  own("Registry", TrimBlanks(config.ReadString(kMainSection, kRegistryKey, "")), "default");
  own("LogFile", TrimBlanks(config.ReadString(kMainSection, "LogFile", "")), "default");
  AddressSources(config, binkd, settings, &sources);
  OutboundSources(config, binkd, settings, &sources);
  BinkdOnlySources(binkd, &sources);
  return sources;
}

}  // namespace

// Own keys first, then binkd's, then the places of both. The Address keys have to be in before
// LoadMailerKeys, which lets binkd supply addresses only when the list is empty. With a null
// `platform` the ini file alone decides.
DeskSettings LoadSettings(IniFile& config, Platform* platform) {
  DeskSettings settings;
  settings.box_root = UserPath(config.ReadString(kMainSection, "FileBoxes", ""));
  // An empty root stays empty: it stands for the current directory, and it is also how LoadBinkd
  // sees that binkd may supply one.
  if (!settings.box_root.empty() && !EndsInSeparator(settings.box_root)) {
    settings.box_root += kSeparator;
  }
  settings.copy_buffer_size = ReadInteger(kMainSection, "CopyBuffer", kDefaultCopyBuffer, config);
  for (std::string value = config.ReadString(kMainSection, "Address", ""); !value.empty();
       value = config.ReadNext(kMainSection, "Address", "")) {
    // One that is no address would complete destinations with parts it does not have.
    if (!ParseAddress(value)) {
      // Kept for the caller to report, and the loop goes on with the next line.
      settings.no_addresses.push_back(value);
    } else if (settings.own_addresses.Insert(value) == StringList::InsertResult::kFull) {
      // A full list ends the reading: the Address lines after this one are neither taken nor
      // checked.
      break;
    } else if (settings.first_own_address.empty()) {
      // Reached only after the insertion in the condition above, so this is the first address as
      // written, wherever the list has put it.
      settings.first_own_address = value;
    }
  }
  BinkdConfig binkd;
  LoadMailerKeys(config, platform, &settings, &binkd);
  // After a failed binkd read own_domains is still empty while own_addresses may not be, and
  // AddressSources indexes both with one number. The sources are therefore listed only after a
  // full load.
  if (!settings.binkd_failed) settings.sources = SourcesOf(config, binkd, settings);
  settings.unknown_keys = FindUnknownKeys(config);
  return settings;
}

// Gives nothing only in strict mode, when the domain has no network. Otherwise any domain is
// accepted as given.
std::optional<Destination> DestinationOf(const DeskSettings& settings, const NodeAddress& address,
                                         std::string_view given) {
  const Networks& networks = settings.networks;
  if (!networks.strict) {
    Destination to{given.empty()
                       ? (networks.list.empty() ? settings.domain : networks.list[0].domain)
                       : std::string(given),
                   std::nullopt};
    // Without strict mode the list has at most one network, and every destination uses it: with a
    // single Outbound key, an address at "othernet" keeps that domain and still goes to network 0.
    if (!networks.list.empty()) to.network = 0;
    return to;
  }
  const std::string domain = DomainOf(settings, address, given);
  const std::optional<size_t> network = networks.Find(domain);
  if (!network) return std::nullopt;
  // The name comes from the list rather than from the address, so that one network has one
  // spelling.
  return Destination{networks.list[*network].domain, network};
}

}  // namespace sackkpr
