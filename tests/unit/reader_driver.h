// Drivers shared by the reader's unit tests and its fuzz target: the exact
// reader fed in pieces, and the export reader on any path over an in-memory
// source that falls short at given sizes, each collecting every record's
// fields, the error text, and the result lines of the records that have the
// five fields a search uses.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "raw_fields.h"
#include "result_line_text.h"
#include "search/csv/csv_reader.h"
#include "search/kernels/kernels.h"
#include "search/read/export_reader.h"
#include "search/rows/matching_rows.h"
#include "search/rows/row_suffix.h"
#include "test_kernels.h"

namespace msgfind::reader_driver {

using Fields = std::vector<std::string>;

struct Outcome {
  std::vector<Fields> records;
  std::string error;              // the full error text; empty when the input is read
  CsvError position{};            // the exact reader's error, for Drive
  std::vector<std::string> rows;  // result lines (found in "f.csv") of the records with five fields or more
  RecordStart end;                // for Scan, when the input is read: where the reading ended
};

inline constexpr std::string_view kFoundIn = "f.csv";

inline void AddRecord(Outcome& out, Fields fields) {
  if (fields.size() >= 5) {
    out.rows.push_back(ResultLine({fields[0], fields[1], fields[2], fields[3], fields[4]}, kFoundIn));
  }
  out.records.push_back(std::move(fields));
}

inline Fields FieldsOf(const CsvRecord& record) {
  Fields fields;
  for (size_t i = 0; i < record.size(); ++i) fields.emplace_back(record[i]);
  return fields;
}

// Feeds `input` to `reader` in pieces of sizes[i % sizes.size()] bytes.
inline Outcome Drive(CsvReader& reader, std::string_view input, const std::vector<size_t>& sizes) {
  Outcome out;
  auto take = [&](CsvReader::Status status) {
    if (status == CsvReader::Status::Record) AddRecord(out, FieldsOf(reader.record()));
    if (status == CsvReader::Status::Error) {
      out.records.clear();
      out.rows.clear();
      out.error = FormatCsvError(reader.error());
      out.position = reader.error();
    }
    return status;
  };
  for (size_t i = 0; !input.empty(); ++i) {
    const size_t n = std::min(sizes[i % sizes.size()], input.size());
    std::string_view piece = input.substr(0, n);
    input.remove_prefix(n);
    do {
      if (take(reader.Feed(piece)) == CsvReader::Status::Error) return out;
    } while (!piece.empty());
  }
  while (take(reader.Finish()) == CsvReader::Status::Record) {
  }
  return out;
}

// The records of an unfiltered outcome whose first field is `wanted`.
inline Outcome Filtered(const Outcome& whole, const std::string& wanted) {
  Outcome out;
  out.error = whole.error;
  for (const Fields& record : whole.records) {
    if (record[0] == wanted) AddRecord(out, record);
  }
  return out;
}

// Searches `input` for `wanted` with the export reader and `kernel` (none:
// the exact reader alone), through a
// buffer of `buffer` bytes, the source giving at most sizes[i % sizes.size()]
// bytes a call. The records the scanner checked are taken apart from their
// bytes with the same kernel, a run at a time, and their result lines built
// from them, alone and a run at once; the exact reader's from its fields.
inline Outcome Scan(std::string_view input, const std::string& wanted, const Kernel* kernel, size_t buffer,
                    const std::vector<size_t>& sizes) {
  size_t call = 0;
  const ExportSource source{[&](char* to, size_t size) {
                              const size_t n = std::min({size, sizes[call++ % sizes.size()], input.size()});
                              std::memcpy(to, input.data(), n);
                              input.remove_prefix(n);
                              return sys::ReadResult{n, 0};
                            },
                            "export.csv"};
  Outcome out;
  const RowSuffix suffix(kFoundIn);
  ExportReader reader(source, wanted, kernel != nullptr ? kernel->scan : nullptr, buffer, static_cast<size_t>(-1));
  for (;;) {
    const ExportReader::Pulled pulled = reader.Next();
    if (pulled == ExportReader::Pulled::Checked) {
      const CheckedRun run = reader.checked();
      const RecordSpan last = run.records.back();
      std::vector<RawField> raw(last.begin + last.size + 1);
      TestKernelOf(*kernel).take_apart(run, raw.data(), raw.size(), [&](const RawField* fields, size_t count) {
        Fields values;
        for (size_t i = 0; i < count; ++i) values.push_back(FieldValue(fields[i]));
        out.records.push_back(std::move(values));
      });
      // Each record's row alone, and the run's rows built at once, which
      // must be the same bytes.
      std::string each;
      for (size_t i = 0; i < run.records.size(); ++i) {
        const CheckedRun one{run.base, run.offset, run.records.subspan(i, 1)};
        std::string row(RowsRoom(one, suffix.bytes()), '\0');
        row.resize(static_cast<size_t>(kernel->put_rows(one, suffix.bytes(), row.data()) - row.data()));
        each += row;
        row.pop_back();  // the line feed
        if (out.records[out.records.size() - run.records.size() + i].size() >= 5) out.rows.push_back(row);
      }
      std::string at_once(RowsRoom(run, suffix.bytes()), '\0');
      at_once.resize(static_cast<size_t>(kernel->put_rows(run, suffix.bytes(), at_once.data()) - at_once.data()));
      if (at_once != each) out.rows.push_back("the run's rows differ from its records' rows:\n" + at_once);
      // And found again in the bytes from its first record's start to its
      // last one's end, as the reading again finds them, whatever the
      // share of the stretches before.
      const size_t first = run.records.front().begin, end = last.begin + last.size;
      for (const bool mixed_share : {false, true}) {
        std::string again(MatchingRowsRoom(end - first, run.records.size(), suffix.bytes()), '\0');
        const MatchingRows found = kernel->put_matching_rows[mixed_share](
            std::string_view(run.base + first, end - first), WantedField(wanted), suffix.bytes(), again.data());
        again.resize(static_cast<size_t>(found.end - again.data()));
        if (again != at_once || found.count != run.records.size() || found.first != 0 ||
            found.last_end != end - first) {
          out.rows.push_back("the run's rows found again differ:\n" + again);
        }
      }
    } else if (pulled == ExportReader::Pulled::Record) {
      AddRecord(out, FieldsOf(reader.record()));
    } else if (pulled == ExportReader::Pulled::Failed) {
      out = {};
      out.error = reader.failure();
      return out;
    } else {
      out.end = reader.end();
      return out;
    }
  }
}

}  // namespace msgfind::reader_driver
