#include "io/log.h"

#include "io/read_only.h"
#include "text/text.h"

namespace sackkpr {

Result Log::Open(const std::string& name) {
  File file;
  FileStamp stamp;
  Result code = platform_.OpenAppend(name, &file);
  if (code == kOk) code = platform_.Stamp(file.handle(), &stamp);
  // A read-only log is not written, root included, as no read-only file is.
  if (code == kOk && ReadOnly(stamp)) code = kAccessDenied;
  if (code != kOk) return code;
  file_ = std::move(file);
  // A run killed in the middle of a line leaves it without its end; the next line starts anew.
  char last = '\n';
  size_t got = 0;
  const Handle handle = file_.handle();
  if (stamp.size > 0 && platform_.Read(handle, &last, 1, &got, stamp.size - 1) == kOk && got == 1 &&
      last != '\n') {
    (void)platform_.Write(handle, "\n", 1);  // as good as it gets; the line is said
  }
  return kOk;
}

std::string LogTime(const LocalTime& time) {
  static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!time.date.ok()) return "?";
  const auto two = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return two(static_cast<int>(unsigned{time.date.day()})) + " " +
         kMonths[unsigned{time.date.month()} - 1] + " " + two(time.hour) + ":" + two(time.minute) +
         ":" + two(time.second);
}

Result Log::Write(Mark mark, std::string_view text) {
  if (!file_.is_open()) return kFailed;
  std::string line(1, static_cast<char>(mark));
  line.append(" ").append(LogTime(platform_.LocalNow())).append(" [");
  line.append(std::to_string(platform_.Process().id)).append("] ");
  line.append(Printable(text));
  line += '\n';
  return platform_.Write(file_.handle(), line.data(), line.size());
}

}  // namespace sackkpr
