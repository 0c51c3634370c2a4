// The ways a run reports a failure, all on standard error, each text built
// whole and sent in one write:
//   - the plain failure line: the text and a line feed; the run goes on;
//   - the fatal log: local date and time, the text; exit status 1;
//   - the abort report: "panic: TEXT", an empty line, the active calls
//     innermost first; exit status 2.
// Only these functions end the process early.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace msgfind {

// One active call for the abort report's trace. Each function that may end
// in an abort makes a Frame on its stack that points to its caller's, so the
// trace is the chain of frames and needs no global state.
struct Frame {
  std::string_view function;  // the function's name
  std::string_view argument;  // the path it works on, or empty
  const Frame* caller;        // the frame of the call that called it, or null
};

void FailureLine(std::string_view text);
[[noreturn]] void FatalLog(std::string_view text);
[[noreturn]] void Abort(std::string_view text, const Frame& innermost);

// Standard error carries the results: when a result line cannot be written
// there, the run stops with status 2 at once, having nowhere to report it.
[[noreturn]] void StderrLost();

// The fatal log's timestamp of `when` in the local time zone (TZ when set,
// UTC when set but empty, else the system's zone): "YYYY/MM/DD hh:mm:ss".
std::string LocalTimestamp(std::time_t when);

// The abort report's whole text.
std::string AbortReport(std::string_view text, const Frame& innermost);

}  // namespace msgfind
