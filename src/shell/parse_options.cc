/*
 * Turns the words of the command line into a CommandLine in one pass from left to right, then
 * checks that the options fit together. Walk holds the half-built result and the index of the next
 * word, which an option letter may move on by taking its value. The first refusal ends the pass,
 * skips the checks still to come and settles the kind of the result, so a caller looks at `kind`
 * before it uses the options. RefuseMissingConfig comes after the walk, which itself looks at no
 * file. ShowUsage and ShowHelp only write fixed text to the console.
 */
#include "shell/parse_options.h"

#include <algorithm>
#include <optional>

#include "platform/platform.h"
#include "text/path.h"

namespace sackkpr {

namespace {

constexpr size_t kShownMax = 60;  // of a refused word too long to be shown whole
constexpr int kMostJobs = 64;

// A word of 61 bytes shows its first 60 and three dots, so that a refusal stays one short line.
std::string Quoted(const std::string& word) {
  if (word.size() <= kShownMax) return "'" + word + "'";
  return "'" + word.substr(0, kShownMax) + "...'";
}

// 0 to 255 in decimal digits, and nothing else.
bool ReadDays(const std::string& value, uint8_t* days) {
  // At most three digits reach std::stoi, which would throw on an empty or a huge number. "007"
  // passes as 7; "256" passes here and is refused by the range below.
  if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != value.npos) {
    return false;
  }
  const int n = std::stoi(value);
  if (n > 255) return false;
  *days = static_cast<uint8_t>(n);
  return true;
}

// 1 to kMostJobs in decimal digits, and nothing else.
bool ReadJobs(const std::string& value, int* jobs) {
  // Two digits hold every number up to kMostJobs; a larger limit would need a longer one here.
  // "64" is taken, "65" and "0" are not: a count of 0 in the options stands for the default.
  if (value.empty() || value.size() > 2 || value.find_first_not_of("0123456789") != value.npos) {
    return false;
  }
  const int n = std::stoi(value);
  if (n < 1 || n > kMostJobs) return false;
  *jobs = n;
  return true;
}

// A number of minutes, hours or days ("90m", "12h", "3d") in seconds; false for anything else.
bool ReadAge(const std::string& value, int64_t* seconds) {
  // At least one digit and a unit, so std::stoll never sees an empty text. At most nine digits, so
  // even 999999999d, about 8.6e13 seconds, fits in 64 bits.
  if (value.size() < 2 || value.size() > 10) return false;
  const std::string digits = value.substr(0, value.size() - 1);
  if (digits.find_first_not_of("0123456789") != digits.npos) return false;
  const char unit = value.back();
  // A scale of 0 marks a unit that is not known; only the small letters count. "3d" gives 3 *
  // 86400 = 259200.
  const int64_t scale = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
  if (scale == 0) return false;
  *seconds = std::stoll(digits) * scale;
  return true;
}

// One walk over one command line: Run is called once, since the options gather in `line_` and are
// not reset.
class Walk {
 public:
  // Keeps a reference only, so the arguments must outlive the walk.
  explicit Walk(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  CommandLine Run() {
    line_.options.usage = arguments_.empty();
    // `next_` moves on before Take sees the word, so NextValue finds the word after it. The loop
    // ends at the first refusal, which a later word therefore cannot overwrite.
    for (next_ = 0; next_ < arguments_.size() && line_.refusal.empty();) Take(arguments_[next_++]);
    if (line_.refusal.empty()) CheckShow();
    // Only a run needs somewhere to send to: --help beside a lone -F is still answered.
    if (line_.refusal.empty() && line_.kind == CommandLine::Kind::kRun) NeedDestination();
    // Comes last, so a refusal wins over --help and --version as well.
    if (!line_.refusal.empty()) line_.kind = CommandLine::Kind::kRefused;
    return line_;
  }

 private:
  void Take(const std::string& word) {
    if (word == "--help" || word == "--version") {
      // The first of the two wins: "--help --version" shows the help. The walk goes on, so a bad
      // word after it is still refused.
      if (line_.kind == CommandLine::Kind::kRun) {
        line_.kind = word == "--help" ? CommandLine::Kind::kHelp : CommandLine::Kind::kVersion;
      }
    } else if (word == "--quiet") {
      line_.options.quiet = true;
    } else if (word == "--json") {
      line_.options.show.json = true;
    } else if (word.starts_with("--flavour=")) {
      // 10 is the length of "--flavour="; the other long options with a value cut theirs off in
      // the same way, and each number must change with its word.
      const std::string value = word.substr(10);
      const std::optional<Flavour> flavour = ParseFlavour(value);
      if (!flavour) {
        return Refuse("--flavour takes normal, hold, crash, direct or immediate, not " +
                      Quoted(value));
      }
      line_.options.flavour = *flavour;
      line_.options.flavour_given = true;
      // Keeps `hold` in step with the flavour, so the later word wins: "-H --flavour=crash" ends
      // with crash and no hold.
      line_.options.hold = *flavour == Flavour::kHold;
    } else if (word == "--poll") {
      line_.options.poll = true;
    } else if (word == "--settings") {
      line_.options.settings = true;
    } else if (word.starts_with("--older-than=")) {
      const std::string age = word.substr(13);
      if (!ReadAge(age, &line_.options.show.older_than)) {
        Refuse("--older-than takes a number with m, h or d (3d), not " + Quoted(age));
      }
    } else if (word.starts_with("--jobs=")) {
      const std::string jobs = word.substr(7);
      if (!ReadJobs(jobs, &line_.options.jobs)) {
        Refuse("--jobs takes a number of copies at once from 1 to " + std::to_string(kMostJobs) +
               ", not " + Quoted(jobs));
      }
    } else if (word.size() < 2 || word[0] != '-') {
      Refuse(Quoted(word) + " is no option, nor the value of one");
    } else {
      const char c = word[1];
      // Small letters become capitals by hand, untouched by the locale: "-q" gives 'Q'. An unknown
      // long word such as "--foo" arrives as the letter '-' and ends as an unknown option.
      TakeLetter(word, c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c);
    }
  }

  void TakeLetter(const std::string& word, char letter) {
    const std::string value = word.substr(2);
    switch (letter) {
      case 'A':
      case 'D':
      case 'F':
      case 'L':
      case 'P':
        // NextValue runs only when nothing follows the letter, as it uses up a word: "-A2:5020/52"
        // leaves the next word alone, "-A 2:5020/52" takes it.
        return TakeValue(word, letter, value.empty() ? NextValue() : value);
      case 'H':
      case 'M':
      case 'Q':
      case 'S':
      case 'T':
        // The first two characters come from the word itself, so the refusal shows the letter in
        // the case it was typed in.
        if (!value.empty()) return Refuse(word.substr(0, 2) + " takes no value: " + Quoted(word));
        return TakeSwitch(letter);
      default:
        return Refuse("unknown option " + Quoted(word));
    }
  }

  // The next word, when it is no option.
  std::string NextValue() {
    // Without a value the result is empty and the next option stays in place. What that means is
    // up to the letter: -F and -D refuse it, -L keeps it as its list name.
    if (next_ >= arguments_.size() || arguments_[next_].starts_with('-')) return {};
    return arguments_[next_++];
  }

  void TakeValue(const std::string& word, char letter, const std::string& value) {
    RunOptions& o = line_.options;
    const std::string option = word.substr(0, 2);
    // Stands before the switch so that it holds for all five letters, even those whose value is no
    // path.
    if (value.size() > kPathMax) {
      return Refuse("the value of " + option + " has " + std::to_string(value.size()) +
                    " characters, more than a path can have (" + std::to_string(kPathMax) + ")");
    }
    switch (letter) {
      case 'A':
        o.address_given = true;
        o.target_address = value;
        return;
      case 'D':
        // A refused number leaves the lifetime as it was, since ReadDays writes only on success.
        if (!ReadDays(value, &o.in_force.lifetime_days)) {
          Refuse(option + " takes a number of days from 0 to 255, not " + Quoted(value));
        }
        return;
      case 'F':
        if (value.empty()) return Refuse(option + " needs a file argument");
        o.file_arguments.push_back(value);
        return;
      case 'L':
        // The step keeps its own copy of what is in force now, so a later -D or -T does not reach
        // back: "-D5 -La -D9 -Lb" runs a with 5 days and b with 9. The box of -A gets the values
        // at the end of the line, wherever -A stands.
        o.steps.push_back({Step::Kind::kRunList, value, o.in_force});
        return;
      default:  // 'P'
        o.config_name = value;
    }
  }

  void TakeSwitch(char letter) {
    RunOptions& o = line_.options;
    switch (letter) {
      case 'H':
        o.hold = true;
        // `flavour_given` is left alone, so a lone -H meets the refusal that names -H, not the one
        // of --flavour.
        o.flavour = Flavour::kHold;
        return;
      case 'M':
        o.steps.push_back({Step::Kind::kExpire, "", o.in_force});
        return;
      case 'Q':
        o.quiet = true;
        return;
      case 'S':
        o.steps.push_back({Step::Kind::kShow, "", o.in_force});
        return;
      default:  // 'T'
        o.in_force.list_mode = true;
    }
  }

  // With -S, -A says whose waiting files are shown, and no box is made: -F has none to go into.
  // The JSON document is the whole output, so nothing else may run beside it.
  void CheckShow() {
    const RunOptions& o = line_.options;
    // An age that was read is 0 or more, "0m" included, so a negative one means that none was
    // given.
    const bool show_options = o.show.json || o.show.older_than >= 0;
    if (show_options && !o.Shows()) return Refuse("--json and --older-than go with -S");
    if (o.Shows() && !o.file_arguments.empty()) {
      return Refuse("-F sends into the box of -A, which -S only shows");
    }
    if (o.show.json && !o.OnlyShows()) return Refuse("-S --json goes with no -L or -M");
  }

  // Files and a hold box go into the box of -A, and list mode needs a box or a batch list:
  // without them nothing would be sent, and nothing said.
  void NeedDestination() {
    // The order decides which refusal is seen when several fit: the ones of --poll come first, as
    // they hold with an -A too.
    const RunOptions& o = line_.options;
    if (o.poll && !o.address_given) return Refuse("--poll needs an -A to say which node to call");
    if (o.poll && !o.file_arguments.empty()) return Refuse("--poll sends no files: no -F with it");
    // binkd never calls for a hold flow file.
    if (o.poll && o.flavour == Flavour::kHold) return Refuse("--poll calls, which hold never does");
    // From here on there is no -A; with one, the files, the flavour and list mode all have their
    // box.
    if (o.address_given) return;
    if (!o.file_arguments.empty())
      return Refuse("-F needs an -A to say whose box the files go into");
    if (o.hold) return Refuse("-H needs an -A to say whose box is held");
    if (o.flavour_given) return Refuse("--flavour needs an -A to say whose files go so");
    // An -L anywhere on the line is enough, since its lines name boxes of their own.
    const bool lists = std::any_of(o.steps.begin(), o.steps.end(),
                                   [](const Step& s) { return s.kind == Step::Kind::kRunList; });
    if (o.in_force.list_mode && !lists) return Refuse("-T needs an -A or an -L list to send to");
  }

  // Only records the reason; the caller must return by itself, and Run looks at the refusal after
  // each word.
  void Refuse(const std::string& why) { line_.refusal = "sackkpr: " + why; }

  const std::vector<std::string>& arguments_;
  // The first word not yet taken, moved on by Run and by NextValue.
  size_t next_ = 0;
  CommandLine line_;
};

void WriteLines(Console& console, const std::vector<const char*>& lines) {
  for (const char* line : lines) {
    console.Write(line);
    console.EndLine();
  }
}

}  // namespace

CommandLine ParseOptions(const std::vector<std::string>& arguments) {
  return Walk(arguments).Run();
}

// Must follow ParseOptions and come before the configuration is opened, which could create the
// file. A refusal already made keeps its own text, and --help and --version are answered whatever
// -P names.
void RefuseMissingConfig(Platform& platform, CommandLine* line) {
  const std::string& named = line->options.config_name;
  if (line->kind != CommandLine::Kind::kRun || named.empty()) return;
  // Looked up with UserPath, so backslashes count as separators; the refusal shows the name as it
  // was typed.
  if (platform.Exists(UserPath(named))) return;
  line->kind = CommandLine::Kind::kRefused;
  line->refusal = "sackkpr: the configuration file " + Quoted(named) + " of -P does not exist";
}

// The space after \xFE ends the escape: a hex digit there would be read as part of it.
void ShowUsage(Console& console) {
  WriteLines(console,
             {"\xFE Usage: >sackkpr [-AZone:Net/Node.Point] [-H] [-Ffile] [-M] [-Llistfile]",
              "\xFE                 [-Ddays] [-PNEW.INI] [-T] [-S] [-q]",
              "\xFE Please read readme-file to more information"});
}

// Leaves the flush to the caller, as main does before it returns.
void ShowHelp(Console& console) {
  WriteLines(console,
             {"Usage: sackkpr [OPTION]...",
              "Makes, fills and expires the file boxes of a FidoNet mailer.",
              "",
              "  -A ADDRESS   make the box of Zone:Net/Node.Point[@domain] or a part of it",
              "  -H           make the box of -A a hold box",
              "  -F FILES     send the files of the mask FILES into the box of -A (repeatable)",
              "  --flavour=WORD  send to -A as normal, hold, crash, direct or immediate",
              "  --poll       (with -A) make binkd call the node: an empty flow file",
              "  --settings   show every setting in force and where it comes from",
              "  -T           list the files in the box (or binkd's outbound), not copy them",
              "  -L LIST      make a box and send files for every line of LIST; -L alone: stdin",
              "  -D DAYS      register the boxes made after it for 0 to 255 days (0: none)",
              "  -M           remove the registered boxes whose lifetime has passed",
              "  -P FILE      use FILE as the configuration file",
              "  -S           show what waits in every box and the outbound (-A: for one node)",
              "  --json       (with -S) show it as one JSON document",
              "  --older-than=AGE  (with -S) only what waited longer than AGE (90m, 12h, 3d);",
              "               exit status 1 when there is any",
              "  -q, --quiet  show only what was not done",
              "  --jobs=N     make up to N copies at once (default: one per core, up to 8)",
              "  ^FILES       (after -F) erase each source once its copy is safe",
              "  #FILES       (after -F) truncate each source once its copy is safe",
              "  @LIST        (after -F) read the masks from LIST, one a line; @ alone: stdin",
              "  --help       show this text",
              "  --version    show the version and the configuration file used without -P",
              "",
              "A value follows its letter (-A2:5020/52) or is the next word (-A 2:5020/52).",
              "The manual tells the whole: man sackkpr"});
}

}  // namespace sackkpr
