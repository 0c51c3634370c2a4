#include "search/process.h"

#include <optional>

#include "common/option_values.h"
#include "search/kernels/kernels.h"
#include "search/process_steps.h"
#include "search/read/read_csv.h"
#include "search/rows/result_line.h"
#include "search/write/export_rows.h"

namespace msgfind {

SearchOutcome AppendRows(KeptMatches& messages, const Frame& caller) {
  const Frame frame{"AppendRows", CsvOutput, &caller};
  RowOutput output;
  for (KeptBatch batch = messages.NextBatch(); !batch.end(); batch = messages.NextBatch()) {
    if (batch.failure) return {AbortEnding(*batch.failure, caller)};
    if (!output.Write(batch.bytes)) break;
  }
  if (std::optional<std::string> failure = output.Finish()) return {AbortEnding(*failure, frame)};
  // Without a result file, standard error carries the results: once it
  // fails there is nowhere left to report it, and the run stops.
  if (output.standard_error_lost() && CsvOutput.empty()) return {StderrLostEnding()};
  return {std::nullopt, output.standard_error_lost()};
}

std::optional<std::string> ReadAndKeep(const std::string& inFile, ExportFile& file, const Kernel& kernel,
                                       const std::string& wanted, KeptMatches& messages) {
  MatchReading reading(inFile, file, kernel.scan, wanted, kSearchedFields);
  for (MatchReading::Pulled pulled; (pulled = reading.Next()) != MatchReading::Pulled::End;) {
    if (pulled == MatchReading::Pulled::Failed) return reading.failure();
    if (pulled == MatchReading::Pulled::Checked) {
      messages.KeepChecked(reading.checked(), reading.scanned());
    } else {
      messages.KeepRead(reading.record());
    }
  }
  std::optional<std::string> failure = messages.failure();
  // Rows kept in memory or spilled need the export no more.
  if (failure || !messages.kept_by_place()) file.Close();
  return failure;
}

SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller) {
  const Frame frame{"process", inFile, &caller};
  // The fastest kernel this CPU runs, for every step.
  const Kernel& kernel = BestKernel();
  // The export, open from its reading until its rows are written when they
  // are kept by place, else only while it is read.
  ExportFile file;
  KeptMatches messages(file, kernel, UID, found_in);
  // Every failure but the writer's own is one failure text, and the abort
  // made here: reading's, keeping's, the rows', and memory that cannot be
  // had anywhere in the search (a record the exact reader holds, a window
  // read again), with the spill folder's failure if it had one.
  return AbortOnOutOfMemory(
      frame,
      [&]() -> SearchOutcome {
        // 1. Read and validate the export, keeping its matching records.
        if (std::optional<std::string> failure = ReadAndKeep(inFile, file, kernel, UID, messages)) {
          return {AbortEnding(*failure, frame)};
        }
        // 2. Write their rows, reading again those kept by place.
        return AppendRows(messages, frame);
      },
      [&] { return messages.OutOfMemory(); });
}

}  // namespace msgfind
