/*
 * Turns events into lines and sends them to the console or a kept list, and to the log. Report
 * first lets Special take the events that are no lines, then renders the rest: with no place held
 * they are shown at once, otherwise they queue in held_. Hold, ReportBefore and Settle work on
 * places by number, and Release shows what is ready at the front, so the output keeps the order of
 * the places in whatever order they are settled.
 */
#include "io/reporter.h"

#include <utility>
#include <variant>

#include "text/cp866.h"

namespace sackkpr {

namespace {

constexpr std::string_view kMark = "\xFE ";

std::string_view WithoutMark(std::string_view text) {
  if (text.substr(0, kMark.size()) == kMark) text.remove_prefix(kMark.size());
  return text;
}

}  // namespace

void Reporter::Report(Event event) {
  if (Special(event)) return;
  const bool flush = std::holds_alternative<events::WaitingForConfig>(event);
  std::vector<EventLine> lines = Render(event);
  for (EventLine& line : lines) {
    if (held_.empty()) {
      Show(line);
    } else {
      // Ready from the start, with nothing to settle: Release shows it as soon as the places ahead
      // of it are done.
      held_.push_back({true, {std::move(line)}, {}});
    }
  }
  if (flush) console_.Flush();  // said before the wait
}

std::vector<EventLine> Reporter::Render(const Event& event) {
  std::vector<EventLine> lines = LinesOf(event);
  for (const EventLine& line : lines) {
    // Counted when the event is rendered, not when its line is shown, so failed() is already true
    // while the line still waits in held_.
    if (line.mark == Log::Mark::kFailure) failed_ = true;
  }
  return lines;
}

bool Reporter::Special(Event& event) {
  if (const auto* started = std::get_if<events::RunStarted>(&event)) {
    if (log_ != nullptr) {
      (void)log_->Write(Log::Mark::kAction, started->version + " started: " + started->arguments);
    }
  } else if (const auto* finished = std::get_if<events::RunFinished>(&event)) {
    if (log_ != nullptr) {
      (void)log_->Write(Log::Mark::kAction, finished->version + " done, exit status " +
                                                std::to_string(finished->status));
    }
  } else if (std::holds_alternative<events::OldMailFound>(event)) {
    failed_ = true;
  } else if (auto* document = std::get_if<events::ShownDocument>(&event)) {
    Document(std::move(document->json));
  } else {
    return false;
  }
  return true;
}

void Reporter::Document(JsonWriter json) {
  json.Key("problems");
  json.BeginArray();
  for (const std::string& line : kept_) json.String(line);
  kept_.clear();
  json.EndArray();
  json.EndObject();
  console_.WriteRaw(json.Text());
  console_.Flush();
}

size_t Reporter::Hold() {
  held_.push_back({});
  // Numbers run on over the reporter's life and are no index into the deque: with first_held_ at 5
  // and two entries after the push, the new place is 6, and Settle finds it at 6 - 5 = 1.
  return first_held_ + held_.size() - 1;
}

void Reporter::Settle(size_t place, const Event* event) {
  Held& held = held_[place - first_held_];
  held.ready = true;
  // Without an event the place adds no lines of its own, but what ReportBefore put there is still
  // shown.
  if (event) held.lines = Render(*event);
  Release();
}

void Reporter::ReportBefore(size_t place, Event event) {
  std::vector<EventLine> lines = Render(event);
  std::vector<EventLine>& before = held_[place - first_held_].before;
  for (EventLine& line : lines) before.push_back(std::move(line));
}

void Reporter::Release() {
  while (!held_.empty() && held_.front().ready) {
    const Held held = std::move(held_.front());
    held_.pop_front();
    // Goes up with each pop, or the numbers already handed out would point at the wrong entries.
    ++first_held_;
    for (const EventLine& line : held.before) Show(line);
    for (const EventLine& line : held.lines) Show(line);
  }
}

void Reporter::Show(const EventLine& line) {
  const std::string_view logged = WithoutMark(line.text);
  if (line.shown && (!quiet_ || line.always || line.mark == Log::Mark::kFailure)) {
    if (keep_) {
      kept_.emplace_back(Cp866ToUtf8(logged));
    } else {
      console_.WriteLine(line.text);
    }
  }
  if (line.logged) ToLog(line.mark, logged);
}

void Reporter::ToLog(Log::Mark mark, std::string_view text) {
  if (log_ == nullptr) return;
  const Result written = log_->Write(mark, Cp866ToUtf8(text));
  if (written.ok()) return;
  log_ = nullptr;  // said once, here, and no more
  console_.WriteLine(std::string(kMark) + "Can't write the log file '" + log_name_ + "'" +
                     (written.reason().empty() ? "" : ": " + written.reason()));
}

void Reporter::AttachLog(Log* log, const std::string& name) {
  log_ = log;
  log_name_ = name;
}

}  // namespace sackkpr
