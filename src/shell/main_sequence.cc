#include "shell/main_sequence.h"

#include <string>

#include "boxes/copy_pool.h"
#include "boxes/desk_settings.h"
#include "boxes/registry.h"
#include "config/locate_config.h"
#include "io/log.h"
#include "shell/banner.h"
#include "shell/integrity.h"
#include "shell/parse_options.h"
#include "text/path.h"

namespace sackkpr {

namespace {

void LoadRegistry(Registry& registry, IniFile& file, Reporter& reporter, Date today) {
  if (!registry.Load(file, today))
    reporter.Report(events::TooManyBoxes{kFileBoxKey, StringList::kMaxItems});
}

// Boxes registered in the configuration before it named a registry file would never expire
// unseen: the sysop is told where they belong now.
void WarnOfLeftRegistrations(IniFile& config, IniFile& registrations, Reporter& reporter) {
  if (&config == &registrations) return;
  for (const std::string& entry : config.ReadAll(kBoxesSection, kFileBoxKey)) {
    if (entry.empty()) continue;
    reporter.Report(events::RegistrationsIgnored{config.Name(), registrations.Name()});
    return;
  }
}

// A failure matters only when there was something to save. A name that was refused has been
// reported already.
void SaveRegistry(Registry& registry, IniFile& file, Reporter& reporter) {
  const Result saved = registry.Save(file);
  if (saved.ok()) return;
  if (!file.name_too_long()) reporter.Report(events::NotSaved{file.Name(), Why(saved)});
}

// The log of LogFile, when it is set; one that cannot be opened is said once.
// A path longer than any path names no file, and a shorter piece of it would name another one:
// each is said with its line. The run then does nothing, as its defaults would put boxes where
// no mailer looks.
bool PathsFit(IniFile& config, Reporter& reporter) {
  bool fit = true;
  for (const char* key : {"FileBoxes", "Outbound", "LogFile", kRegistryKey}) {
    const size_t length = config.ReadString(kMainSection, key, "").size();
    if (length <= kPathMax) continue;
    reporter.Report(
        events::ValueTooLong{config.Name(), config.LineOf(kMainSection, key), key, length});
    fit = false;
  }
  return fit;
}

void OpenLog(Platform& platform, Log& log, IniFile& config, Reporter& reporter,
             const std::vector<std::string>& arguments) {
  const std::string name = UserPath(config.ReadString(kMainSection, "LogFile", ""));
  if (name.empty() || name.size() > kPathMax) return;
  (void)platform.HoldTree(DirectoryPart(name));
  const Result opened = log.Open(name);
  if (!opened.ok()) {
    reporter.Report(events::LogNotOpened{name, Why(opened)});
    return;
  }
  reporter.AttachLog(&log, name);
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  reporter.Report(events::RunStarted{std::string(kVersion), line});
}

// Every setting in force, one a line, and where it comes from.
void ShowSettings(Console& console, const DeskSettings& settings) {
  for (const SettingSource& source : settings.sources) {
    console.Write(source.key + "=" + source.value + "  (" + source.where + ")");
    console.EndLine();
  }
}

// A poll is a crash call unless another flavour is asked for.
Flavour PollFlavour(const RunOptions& options) {
  return options.flavour_given ? options.flavour : Flavour::kCrash;
}

}  // namespace

std::string FlavourRefusal(const DeskSettings& settings, const RunOptions& options) {
  if (!options.address_given || options.poll || options.Shows()) return {};
  if (options.flavour == Flavour::kNormal || options.flavour == Flavour::kHold) return {};
  if (settings.box_style == BoxStyle::kBrake) return {};
  if (IntoOutbound(options.in_force.list_mode, !options.file_arguments.empty(), settings)) {
    return {};
  }
  return std::string("sackkpr: --flavour=") + FlavourWord(options.flavour) +
         " needs BoxNames=Brake, or -T with an Outbound: TMail and Long box names say only "
         "normal and hold";
}

void RunRequest(BoxDesk& desk, Console& console, const RunOptions& options) {
  if (options.usage) ShowUsage(console);
  // With -S, -A names whose waiting files are shown: no box is made for it.
  const std::optional<std::string> shown =
      options.address_given ? std::optional<std::string>(options.target_address) : std::nullopt;
  for (const Step& step : options.steps) {
    switch (step.kind) {
      case Step::Kind::kRunList:
        desk.RunList(step.list_name, step.in_force);
        break;
      case Step::Kind::kExpire:
        desk.ExpireBoxes();
        break;
      case Step::Kind::kShow:
        desk.ShowBoxes(options.show, shown);
        if (options.show.json) return;  // one document
        break;
    }
  }
  if (!options.address_given || options.Shows()) return;
  if (options.poll) return desk.Poll(options.target_address, PollFlavour(options));
  const std::optional<Box> box =
      desk.MakeBox(options.target_address, options.flavour, options.in_force.lifetime_days,
                   options.in_force.list_mode, !options.file_arguments.empty());
  if (!box) return;
  for (const std::string& file_argument : options.file_arguments) {
    desk.SendFiles(file_argument, *box, options.in_force.list_mode);
  }
}

namespace {

// The request, with the settings read and the registrations loaded; true when the settings
// refuse it.
bool RunDesk(Platform& platform, Console& console, Reporter& reporter, IniFile& config,
             IniFile& registrations, const RunOptions& options, bool writes) {
  bool refused = false;
  Registry registry;
  BoxDesk desk(platform, reporter, config, registry,
               options.jobs > 0 ? options.jobs : DefaultJobs());
  const DeskSettings& settings = desk.settings();
  const std::string refusal = FlavourRefusal(settings, options);
  if (settings.binkd_failed) {
    reporter.Report(
        events::BinkdUnreadable{settings.binkd_file, settings.binkd_line, settings.binkd_why});
  } else if (!refusal.empty()) {
    // Said as the command line's refusals are, before anything is done.
    reporter.Report(events::Refused{refusal});
    refused = true;
  } else {
    if (!settings.overridden.empty()) {
      reporter.Report(events::BinkdOverridden{config.Name(), settings.binkd, settings.overridden});
    }
    if (options.settings) ShowSettings(console, settings);
    WarnOfLeftRegistrations(config, registrations, reporter);
    LoadRegistry(registry, registrations, reporter, platform.Today());
    RunRequest(desk, console, options);
  }
  // Only a change of the registrations is written back, never the form of the file alone;
  // dates given to older entries count as one, since a later day would give them other ones.
  // A run that only shows writes nothing: those dates wait for the next run that writes.
  if (writes && registry.changed()) SaveRegistry(registry, registrations, reporter);
  return refused;
}

}  // namespace

int RunMainSequence(Platform& platform, Console& console, Reporter& reporter, IniFile& config,
                    IniFile& registrations, const RunOptions& options) {
  // A JSON document is the whole output.
  const bool lines = !options.quiet && !options.show.json;
  if (lines) {
    console.EndLine();
    WriteBanner(console);
    WriteInitMemory(console, platform.FreeMemory());
    console.SetColour(kLightGrey);
  }
  Log log(platform);
  // A look at what waits changes nothing, so it leaves no trace: a monitor that looks every few
  // minutes would fill the log with nothing but its own runs.
  const bool writes = !options.OnlyShows();
  if (writes) OpenLog(platform, log, config, reporter, platform.Process().arguments);
  std::string failure;
  bool refused = false;
  // Defaults would stand for settings that were there, and a write-back would lose entries.
  const IniFile* unread = config.unreadable()          ? &config
                          : registrations.unreadable() ? &registrations
                                                       : nullptr;
  if (config.created()) reporter.Report(events::ConfigCreated{config.Name()});
  if (unread != nullptr) {
    reporter.Report(events::ConfigUnreadable{unread->Name(), Why(unread->error())});
  } else if (!PathsFit(config, reporter)) {
    // said
  } else if (CheckIntegrity(platform, platform.Process().executable, &failure)) {
    refused = RunDesk(platform, console, reporter, config, registrations, options, writes);
  } else {
    reporter.Report(events::ProgramFileUnchecked{failure});
  }
  const int status = refused ? 2 : reporter.failed() ? 1 : 0;
  reporter.Report(events::RunFinished{std::string(kVersion), status});
  if (lines) {
    WriteDoneMemory(console, platform.FreeMemory());
    console.RestoreColour();
    console.Write(" ");
    console.EndLine();
  }
  console.Flush();
  return status;
}

void ShowVersion(Platform& platform, Console& console) {
  console.Write(std::string(kVersion));
  console.EndLine();
  console.Write("configuration without -P: " + DefaultConfigName(platform.Process().executable));
  console.EndLine();
  console.Flush();
}

}  // namespace sackkpr
