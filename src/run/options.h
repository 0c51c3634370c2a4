// The command line: the three option values and the parser that sets them.
//
// Options begin with one or two dashes. A value follows the name after '='
// (-id=123) or is the next argument, whatever it holds (-id 123, -i -o).
// Reading stops at the first argument that is empty, a lone "-" or does not
// begin with '-', and after "--"; the arguments from there on are ignored.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/option_values.h"

namespace msgfind {

struct OptionValues {
  std::string UID;
  std::string CsvInput;
  std::string CsvOutput;
};

struct ParsedCommandLine {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Run;
  OptionValues values;  // for Run
  std::string message;  // for Error: the message line, without its line feed
};

// Parses the arguments after the program name.
ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args);

// The seven-line usage text, each line ended by a line feed.
std::string UsageText(std::string_view program);

}  // namespace msgfind
