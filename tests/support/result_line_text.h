// The result line of one record as a string of its own, for the tests and
// the fuzz target; the program appends rows to its batches instead
// (AppendResultLine).
#pragma once

#include <string>
#include <string_view>

#include "search/rows/result_line.h"

namespace msgfind {

// The result line, without a line end.
inline std::string ResultLine(const DiscordCSV& message, std::string_view found_in) {
  std::string line;
  AppendResultLine(line, message, found_in);
  return line;
}

}  // namespace msgfind
