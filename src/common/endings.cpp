/*
 * Turns the outcome of a run into text on standard error and an exit status. The builder functions
 * only package text into an Ending, so building one writes nothing; End later picks the status,
 * completes the text and exits. FailureLine stands apart and returns to its caller.
 */
#include "common/endings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/standard_error_write.h"

namespace msgfind {

void FailureLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  // The fatal log of the same text follows and sets the status either way.
  (void)WriteStandardError(line);
}

std::string LocalTimestamp(std::time_t when) {
  // localtime_r, unlike localtime, need not read TZ itself, so the zone is loaded first.
  tzset();
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return "0000/00/00 00:00:00";
  char stamp[64];
  // The year is widened before 1900 is added, so a huge tm_year cannot overflow int.
  std::snprintf(stamp, sizeof stamp, "%04lld/%02d/%02d %02d:%02d:%02d", static_cast<long long>(local.tm_year) + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return stamp;
}

namespace {

// Copies the frames into a string while they are still on the stack. An inner Read on a.csv called
// by main gives `Read("a.csv")`, then `main()`.
std::string Trace(const Frame& innermost) {
  std::string trace;
  for (const Frame* frame = &innermost; frame != nullptr; frame = frame->caller) {
    trace.append(frame->function).append("(");
    if (!frame->argument.empty()) trace.append("\"").append(frame->argument).append("\"");
    trace.append(")\n");
  }
  return trace;
}

}  // namespace

Ending FatalLogEnding(std::string text) { return {Ending::Kind::FatalLog, std::move(text), {}}; }
Ending AbortEnding(std::string text, const Frame& innermost) {
  return {Ending::Kind::Abort, std::move(text), Trace(innermost)};
}
Ending StderrLostEnding() { return {Ending::Kind::StderrLost, {}, {}}; }
Ending HelpEnding(std::string usage) { return {Ending::Kind::Help, std::move(usage), {}}; }
Ending OptionErrorEnding(std::string_view message, std::string_view usage) {
  std::string text(message);
  text.append("\n").append(usage);
  return {Ending::Kind::OptionError, std::move(text), {}};
}

std::string AbortReportOf(const Ending& abort) { return "panic: " + abort.text + "\n\n" + abort.trace; }

void End(const Ending& ending) {
  int status = 2;
  std::string out;
  switch (ending.kind) {
    case Ending::Kind::FatalLog:
      status = 1;
      out = LocalTimestamp(std::time(nullptr)) + " " + ending.text;
      // The timestamp keeps `out` non-empty, so back() is valid even for an empty text.
      if (out.back() != '\n') out += '\n';
      break;
    case Ending::Kind::Abort: out = AbortReportOf(ending); break;
    case Ending::Kind::StderrLost: break;  // standard error takes no more
    case Ending::Kind::Help: status = 0; [[fallthrough]];
    case Ending::Kind::OptionError: out = ending.text; break;
    case Ending::Kind::Completed: status = 0; break;
  }
  (void)WriteStandardError(out);  // ending anyway; nowhere to report a failure
  // exit does not unwind the stack, so destructors of callers' locals do not run.
  std::exit(status);
}

}  // namespace msgfind
