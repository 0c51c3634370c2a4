// msgfind: finds every message one user wrote in CSV exports of chats.
#include <unistd.h>

#include <csignal>
#include <string_view>
#include <vector>

#include "common/endings.h"
#include "common/failure_text.h"
#include "common/reserved_descriptors.h"
#include "common/sys.h"
#include "run/options.h"
#include "run/search_run.h"

int main(int argc, char** argv) {
  using namespace msgfind;
  sys::ReserveStandardDescriptors();
  // A process may be started without even a program name.
  std::string_view program = argc > 0 && argv[0] != nullptr ? argv[0] : "msgfind";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  ParsedCommandLine parsed = ParseCommandLine(args);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::Help: End(HelpEnding(UsageText(program)));
    case ParsedCommandLine::Outcome::Error: End(OptionErrorEnding(parsed.message, UsageText(program)));
    case ParsedCommandLine::Outcome::Run: break;
  }
  UID = std::move(parsed.values.UID);
  CsvInput = std::move(parsed.values.CsvInput);
  CsvOutput = std::move(parsed.values.CsvOutput);
  // A write past the file-size limit fails with its reason ("file too
  // large") instead of killing the run in the middle of a row.
  sys::IgnoreSignal(SIGXFSZ);
  // With a result file, a standard error whose reader went away is a failed
  // write: the rows still go to the result file.
  if (!CsvOutput.empty()) sys::IgnoreSignal(SIGPIPE);
  const Frame frame{"main", {}, nullptr};
  EndRun(AbortOnOutOfMemory(
      frame, [&] { return SearchRun(frame); }, [] { return OutOfMemoryText(); }));
}
