#include "common/endings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/sys.h"

namespace msgfind {

void FailureLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  // The fatal log of the same text follows and sets the status either way.
  (void)sys::WriteAll(STDERR_FILENO, line);
}

std::string LocalTimestamp(std::time_t when) {
  tzset();
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return "0000/00/00 00:00:00";
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d", static_cast<long long>(local.tm_year) + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

void FatalLog(std::string_view text) {
  std::string line = LocalTimestamp(std::time(nullptr));
  line += ' ';
  line += text;
  if (line.back() != '\n') line += '\n';
  (void)sys::WriteAll(STDERR_FILENO, line);  // ending anyway; nowhere to report a failure
  std::exit(1);
}

std::string AbortReport(std::string_view text, const Frame& innermost) {
  std::string report = "panic: ";
  report.append(text).append("\n\n");
  for (const Frame* frame = &innermost; frame != nullptr; frame = frame->caller) {
    report.append(frame->function).append("(");
    if (!frame->argument.empty()) report.append("\"").append(frame->argument).append("\"");
    report.append(")\n");
  }
  return report;
}

void Abort(std::string_view text, const Frame& innermost) {
  (void)sys::WriteAll(STDERR_FILENO, AbortReport(text, innermost));
  std::exit(2);
}

void StderrLost() { std::exit(2); }

}  // namespace msgfind
