// Searching one export for the messages of the user UID: the one place
// that wires the three stages of a search, which know nothing of one
// another. Reading (read/) opens the export and hands out each matching
// record as process pulls it; keeping (keep/) holds them, as rows or by
// their place in the export, and hands their rows out a batch at a time;
// writing (write/) takes each batch process pulls from keeping. The open
// export (export/) is process's: opened by reading, closed once read
// unless its records are kept by place, then read again by keeping.
//
// The pipeline of a run, one hop a line, in the order the code runs (an
// indented hop is called from the one above it):
//   run/main.cpp                   main: the command line into UID, CsvInput, CsvOutput
//   run/search_run.cpp             SearchRun: the input examined, own outputs refused (run/own_output.cpp)
//     search/write/result_header.cpp AppendHeader: the header line of the run
//     run/folder_search.cpp          SearchFolder: each entry of a folder, in name order
//   search/process.cpp             process, for one export: the kernel chosen once per run
//                                  (kernels/kernels.cpp), then its steps, a failed allocation in
//                                  them its abort (search_outcome.h, AbortOnOutOfMemory):
//     search/process.cpp             1. ReadAndKeep: the matching records pulled, each kept
//       search/read/read_csv.cpp       MatchReading: the export opened (export/export_file.cpp), then
//                                      each Next pulls the ExportReader (read/export_reader.cpp) piece
//                                      by piece, the export validated at its end
//         search/scan/fast_scan.h        the scanner over 64-byte blocks, with the kernel
//         search/csv/csv_reader.cpp      the exact reader, for every stretch the scanner stops at
//       search/keep/kept_matches.cpp   each matching record kept by KeptMatches: as rows
//                                      (rows/checked_rows.h, rows/result_line.cpp), or by place in
//                                      stretches (keep/kept_record.h); past a bound in
//                                      keep/spill_queue.cpp
//     search/process.cpp             2. AppendRows: the rows pulled a batch at a time, each written
//       search/keep/kept_matches.cpp   KeptMatches::NextBatch: the rows in memory or spilled (a
//                                      SpillQueue::Cursor), then those kept by place, read again by
//                                      window (keep/read_again.cpp, PlacedRows), their records
//                                      found again (rows/matching_rows.h)
//       search/write/export_rows.cpp   RowOutput::Write: the batch to standard error
//                                      (write/standard_error.cpp) and the result file
//   run/search_run.cpp             EndRun: the outcome into an ending
//   common/endings.cpp             End: the ending written, the exit status decided
#pragma once

#include <string>
#include <string_view>

#include "search/search_outcome.h"

namespace msgfind {

// Reads the export at `inFile` whole, then writes the result line of each
// record whose first field equals UID to standard error, in file order, and,
// when CsvOutput is set, appends them to the result file. Any failure comes
// back as the abort that ends the run. `found_in` is the name given as the
// lines' last field.
SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller);

}  // namespace msgfind
