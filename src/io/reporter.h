// The one renderer of the events: it turns what the operations report into the lines of the
// console and of the log, in the order of the actions. It also keeps the run's outcome.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "io/console.h"
#include "io/event_lines.h"
#include "io/event_sink.h"
#include "io/events.h"
#include "io/log.h"

namespace sackkpr {

class Reporter final : public EventSink {
 public:
  // Quiet, the console shows only what was not done, the warnings about the configuration and
  // what was asked to be shown; the log gets every line all the same.
  explicit Reporter(Console& console, bool quiet = false) : console_(console), quiet_(quiet) {}

  void Report(Event event) override;

  // Every line from now on goes to `log` too; a log that fails is said once on the console.
  void AttachLog(Log* log, const std::string& name);
  // From now on, the lines that a quiet run would show are kept instead (without the mark), for
  // the -S document to carry them.
  void KeepOffConsole() { keep_ = true; }

  // Whether anything that was asked was not done.
  bool failed() const { return failed_; }

 private:
  // A place: until it is settled, every line after it waits behind it.
  struct Held {
    bool ready = false;
    std::vector<EventLine> lines;   // none for a place dropped
    std::vector<EventLine> before;  // what its action reported on its way
  };

  size_t Hold() override;
  void Settle(size_t place, const Event* event) override;
  void ReportBefore(size_t place, Event event) override;

  // The lines of the event, counted against the run where they say what was not done.
  std::vector<EventLine> Render(const Event& event);
  // What is no line: the log's first and last lines, the -S document and its answer. True when
  // the event was one of them.
  bool Special(Event& event);
  void Document(JsonWriter json);
  // Shows the line, unless a quiet run keeps it off the console, and logs it.
  void Show(const EventLine& line);
  void ToLog(Log::Mark mark, std::string_view text);
  // Shows the held lines from the first on, up to the first place still to be settled.
  void Release();

  Console& console_;
  const bool quiet_;
  std::deque<Held> held_;
  size_t first_held_ = 0;  // the place of held_.front()
  bool failed_ = false;
  Log* log_ = nullptr;
  std::string log_name_;
  bool keep_ = false;
  std::vector<std::string> kept_;
};

}  // namespace sackkpr
