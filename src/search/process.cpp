#include "search/process.h"

#include <new>
#include <optional>

#include "common/option_values.h"
#include "search/keep/kept_matches.h"
#include "search/read/export_file.h"
#include "search/read_csv.h"
#include "search/result_file.h"
#include "search/scan/kernels.h"

namespace msgfind {
namespace {

SearchOutcome Search(const std::string& inFile, ExportFile& file, const Kernel& kernel, KeptMatches& messages,
                     const Frame& frame) {
  // 1. Read and validate the export, keeping its matching records.
  if (std::optional<std::string> failure = ReadCsv(inFile, file, kernel, messages)) {
    return {AbortEnding(*failure, frame)};
  }
  // Nor did keeping them.
  if (messages.failure()) return {AbortEnding(*messages.failure(), frame)};
  // 2. Write their rows, reading again those kept by place.
  return AppendRows(messages, frame);
}

}  // namespace

SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  // The fastest kernel this CPU runs, for every part of the search.
  const Kernel& kernel = BestKernel();
  ExportFile file;
  KeptMatches messages(file, kernel, UID, found_in);
  // Memory that cannot be had anywhere in the search (a record the exact
  // reader holds, a window read again) ends it as the kept rows' own
  // failure does, with the spill folder's failure if it had one.
  try {
    return Search(inFile, file, kernel, messages, frame);
  } catch (const std::bad_alloc&) {
    return {AbortEnding(messages.OutOfMemory(), frame)};
  }
}

}  // namespace msgfind
