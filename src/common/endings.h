// How a run reports a failure, all on standard error, each text built whole
// and sent in one write:
//   - the plain failure line: the text and a line feed; the run goes on;
//   - an ending, which stops the run: the fatal log (local date and time,
//     the text; status 1), the abort report ("panic: TEXT", an empty line,
//     the active calls innermost first; status 2), a standard error that
//     takes no more, or that may take nothing since it would write over
//     the export being searched (status 2, nothing written), the command
//     line's own endings: the usage text for help (status 0), or the
//     message line and the usage text of an option error (status 2); and
//     a search run that completed (status 0, nothing written).
// The search hands its ending back up to main (search/search_outcome.h),
// and End() alone writes it, decides the exit status and ends the process.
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

struct Ending {
  enum class Kind { FatalLog, Abort, StderrLost, Help, OptionError, Completed };
  Kind kind;
  std::string text;   // FatalLog and Abort: the failure text; Help and OptionError: all that is written
  std::string trace;  // Abort: the active calls, innermost first, one a line
};

Ending FatalLogEnding(std::string text);
Ending AbortEnding(std::string text, const Frame& innermost);
Ending StderrLostEnding();
Ending HelpEnding(std::string usage);
Ending OptionErrorEnding(std::string_view message, std::string_view usage);

// Not an ending: the text and a line feed, and the run goes on.
void FailureLine(std::string_view text);

// Writes the ending and ends the process with its status.
[[noreturn]] void End(const Ending& ending);

// The fatal log's timestamp of `when` in the local time zone (TZ when set,
// UTC when set but empty, else the system's zone): "YYYY/MM/DD hh:mm:ss".
std::string LocalTimestamp(std::time_t when);

// The whole report of an Abort ending (AbortEnding), as End writes it.
std::string AbortReportOf(const Ending& abort);

}  // namespace msgfind
