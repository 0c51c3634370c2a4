// Fuzz target for the CSV reader: the exact reader and every scan path.
//
// Oracles, on every input:
//   - no sanitizer report (the build adds address and undefined-behaviour
//     checks to the reader's library as well as to this target);
//   - the same records, or the same full error text, whatever the sizes of
//     the pieces the input is fed in (whole, 1, 2, 3, 4096 bytes, and uneven
//     pieces whose sizes come from the input itself);
//   - every way of searching for a first field gives exactly the records of
//     the unfiltered read that start with it, and the same error text with
//     the same line and column: the exact reader filtering by it, and the
//     export scan on every path this CPU runs (the exact reader alone, and
//     the fast scanner per instruction set), at several buffer sizes and
//     with the source falling short at uneven sizes;
//   - an error's position is well formed: lines from 1, the error's line at
//     or after its record's line and within the input's lines, a column from
//     1 for parse errors.
//
// A further unfiltered reader joins the piece-size comparison as one more
// entry of Paths(); a further scan path joins through kAllPaths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/block_masks.h"
#include "search/csv_reader.h"
#include "search/export_scan.h"

namespace {

using msgfind::CsvReader;

struct Outcome {
  std::vector<std::vector<std::string>> records;
  std::string error;  // the full error text; empty when the input is read
  msgfind::CsvError position{};
  bool operator==(const Outcome& other) const { return records == other.records && error == other.error; }
};

// Feeds `input` to `reader` in pieces: sizes[i % sizes.size()] bytes each.
Outcome Drive(CsvReader& reader, std::string_view input, const std::vector<size_t>& sizes) {
  Outcome out;
  auto take = [&](CsvReader::Status status) {
    if (status == CsvReader::Status::Record) {
      std::vector<std::string> fields;
      for (size_t i = 0; i < reader.record().size(); ++i) fields.emplace_back(reader.record()[i]);
      out.records.push_back(std::move(fields));
    } else if (status == CsvReader::Status::Error) {
      out.records.clear();
      out.error = msgfind::FormatCsvError(reader.error());
      out.position = reader.error();
    }
    return status;
  };
  for (size_t i = 0; !input.empty(); ++i) {
    size_t n = std::min(sizes[i % sizes.size()], input.size());
    std::string_view piece = input.substr(0, n);
    input.remove_prefix(n);
    CsvReader::Status status;
    do {
      status = take(reader.Feed(piece));
      if (status == CsvReader::Status::Error) return out;
    } while (!piece.empty());
  }
  while (take(reader.Finish()) == CsvReader::Status::Record) {
  }
  return out;
}

// One way of reading an input: the exact reader, later each fast path.
struct Path {
  const char* name;
  std::function<Outcome(std::string_view input, const std::vector<size_t>& sizes)> read;
};

const std::vector<Path>& Paths() {
  static const std::vector<Path> paths = {
      {"exact",
       [](std::string_view input, const std::vector<size_t>& sizes) {
         CsvReader reader;
         return Drive(reader, input, sizes);
       }},
  };
  return paths;
}

// Searches `input` for `wanted` with ScanExport on `path`, through a buffer
// of `buffer` bytes, the source giving sizes[i % sizes.size()] bytes a call.
Outcome Scan(std::string_view input, const std::string& wanted, msgfind::ScanPath path, size_t buffer,
             const std::vector<size_t>& sizes, msgfind::ExportShape& shape) {
  size_t call = 0;
  const msgfind::ExportSource source{[&](char* to, size_t size) {
                                       size_t n = std::min({size, sizes[call++ % sizes.size()], input.size()});
                                       std::memcpy(to, input.data(), n);
                                       input.remove_prefix(n);
                                       return msgfind::sys::ReadResult{n, 0};
                                     },
                                     "export.csv"};
  Outcome out;
  std::optional<std::string> failure = msgfind::ScanExport(
      source, wanted, path, buffer,
      [&](const msgfind::CsvRecord& record) {
        std::vector<std::string> fields;
        for (size_t i = 0; i < record.size(); ++i) fields.emplace_back(record[i]);
        out.records.push_back(std::move(fields));
      },
      shape);
  if (failure) out = {{}, *failure, {}};
  return out;
}

[[noreturn]] void Mismatch(const char* what, const Outcome& want, const Outcome& got) {
  std::fprintf(stderr, "reader mismatch: %s\nwant error: %s (%zu records)\ngot error: %s (%zu records)\n", what,
               want.error.c_str(), want.records.size(), got.error.c_str(), got.records.size());
  std::abort();
}

void CheckPosition(const Outcome& out, std::string_view input) {
  if (out.error.empty()) return;
  const msgfind::CsvError& e = out.position;
  uint64_t lines = 1;
  for (char c : input) lines += c == '\n' ? 1 : 0;
  bool ok = e.record_line >= 1 && e.record_line <= lines;
  if (e.kind != msgfind::CsvError::Kind::FieldCount) {
    ok = ok && e.line >= e.record_line && e.line <= lines && e.column >= 1 && e.column <= input.size() + 1;
  }
  if (!ok) {
    std::fprintf(stderr, "bad error position: %s\n", out.error.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Outcome whole = Paths()[0].read(input, {input.size() + 1});
  CheckPosition(whole, input);

  // Uneven pieces, their sizes taken from the input's bytes.
  std::vector<size_t> uneven;
  for (size_t i = 0; i < 8 && i < size; ++i) uneven.push_back(data[i] % 17 + 1);
  if (uneven.empty()) uneven.push_back(1);
  const std::vector<std::vector<size_t>> feedings = {{1}, {2}, {3}, {4096}, uneven};
  for (const Path& path : Paths()) {
    for (const std::vector<size_t>& sizes : feedings) {
      Outcome got = path.read(input, sizes);
      if (!(got == whole)) Mismatch(path.name, whole, got);
    }
  }

  // Filtering by the first field of the first record, and by a prefix of it.
  std::vector<std::string> wanted_ones;
  if (!whole.records.empty()) {
    const std::string& first = whole.records[0][0];
    wanted_ones = {first, first.substr(0, first.size() / 2)};
  }
  wanted_ones.push_back("");
  // A first field with a quote in it, where the input has one.
  if (size_t quote = input.find('"'); quote != std::string_view::npos) {
    wanted_ones.emplace_back(input.substr(quote, 3));
  }
  // Buffer sizes: one block, a size that is no multiple of a block, one from
  // the input, and one larger than any input the fuzzer makes.
  const size_t buffers[] = {64, 100, 1 + (size > 0 ? data[size - 1] : 0) * 8u, 4096};
  CsvReader plain;
  Drive(plain, input, {input.size() + 1});
  for (const std::string& wanted : wanted_ones) {
    Outcome expected;
    expected.error = whole.error;
    for (const auto& record : whole.records) {
      if (record[0] == wanted) expected.records.push_back(record);
    }
    for (const std::vector<size_t>& sizes : {std::vector<size_t>{input.size() + 1}, uneven}) {
      CsvReader reader(wanted);
      Outcome got = Drive(reader, input, sizes);
      // A filtered reader stores only the fields of the records it gives.
      if (!(got == expected)) Mismatch("filtered", expected, got);
    }
    for (msgfind::ScanPath path : msgfind::kAllPaths) {
      if (!msgfind::PathSupported(path)) continue;
      for (size_t buffer : buffers) {
        for (const std::vector<size_t>& sizes : {std::vector<size_t>{input.size() + 1}, uneven}) {
          msgfind::ExportShape shape;
          Outcome got = Scan(input, wanted, path, buffer, sizes, shape);
          if (!(got == expected)) Mismatch(msgfind::PathName(path).data(), expected, got);
          if (expected.error.empty() && (shape.first_record_line != plain.first_record_line() ||
                                         shape.fields_per_record != plain.fields_per_record())) {
            std::fprintf(stderr, "%s: export shape differs\n", msgfind::PathName(path).data());
            std::abort();
          }
        }
      }
    }
  }
  return 0;
}
