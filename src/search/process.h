// Searching one export for the messages of the user UID.
//
// The pipeline of a run, one hop a line, each in the file that owns it:
//   run/main.cpp                 main: the command line into UID, CsvInput, CsvOutput
//   run/search_run.cpp           SearchRun: the input examined, the header appended, one export or a folder
//   search/result_file.cpp       AppendHeader: the header line of the run
//   run/folder_search.cpp        SearchFolder: each entry of a folder, in name order
//   search/process.cpp           process: the steps below, for one export
//     the kernel (scan/kernels.cpp) chosen once, for every step below
//   search/read_csv.cpp          1. ReadCsv: the export opened (read/export_file.cpp), pulled from
//                                   the ExportReader (read/export_reader.cpp) piece by piece, and
//                                   validated; closed unless records are kept by place
//   search/scan/fast_scan.h           the scanner over 64-byte blocks, with the kernel
//   search/csv/csv_reader.cpp         the exact reader, for every stretch the scanner stops at
//   search/keep/kept_matches.cpp      each piece kept by KeptMatches: as rows (result_line.cpp), or
//                                     by place in stretches (keep/kept_record.h), past a bound
//                                     in keep/spill_queue.cpp
//   search/result_file.cpp       2. AppendRows: KeptMatches::WriteTo hands the rows over, records
//                                   read again by window; each batch to standard error and the
//                                   result file
//   common/endings.cpp           End: the ending written, the exit status decided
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
