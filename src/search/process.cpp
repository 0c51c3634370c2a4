#include "search/process.h"

#include <new>
#include <optional>

#include "common/option_values.h"
#include "search/keep/kept_matches.h"
#include "search/read/export_file.h"
#include "search/read_csv.h"
#include "search/result_file.h"

namespace msgfind {
namespace {

SearchOutcome Search(const std::string& inFile, ExportFile& file, KeptMatches& messages, const Frame& frame) {
  // 1. Read and validate the export, keeping its matching records.
  if (std::optional<std::string> failure = ReadCsv(inFile, file, UID, messages.matches())) {
    return {AbortEnding(*failure, frame)};
  }
  // 2. Keeping them did not fail.
  if (messages.failure()) return {AbortEnding(*messages.failure(), frame)};
  // 3. Write their rows, reading again those kept by place.
  return AppendRows(messages, frame);
}

}  // namespace

SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  ExportFile file;
  KeptMatches messages(file, UID, found_in);
  // Memory that cannot be had anywhere in the search (a record the exact
  // reader holds, a window read again) ends it as the kept rows' own
  // failure does, with the spill folder's failure if it had one.
  try {
    return Search(inFile, file, messages, frame);
  } catch (const std::bad_alloc&) {
    return {AbortEnding(messages.OutOfMemory(), frame)};
  }
}

}  // namespace msgfind
