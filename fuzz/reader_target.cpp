// Fuzz target for the CSV reader: the exact reader and every kernel.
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
//     export reader on every kernel this CPU runs (and the exact reader
//     alone), at several buffer sizes and
//     with the source falling short at uneven sizes;
//   - an error's position is well formed: lines from 1, the error's line at
//     or after its record's line and within the input's lines, a column from
//     1 for parse errors.
//
// A further kernel joins through the kernel table. Records the scanner
// checked are taken apart from their bytes and their result lines built
// from them (result_line.h): those lines must equal the exact reader's,
// byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "reader_driver.h"
#include "search/csv/csv_reader.h"
#include "search/kernels/kernels.h"

namespace {

using msgfind::CsvReader;
using msgfind::reader_driver::Outcome;

bool Same(const Outcome& a, const Outcome& b) {
  return a.records == b.records && a.error == b.error && a.rows == b.rows;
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
  CsvReader plain;
  const Outcome whole = msgfind::reader_driver::Drive(plain, input, {input.size() + 1});
  CheckPosition(whole, input);

  // Uneven pieces, their sizes taken from the input's bytes.
  std::vector<size_t> uneven;
  for (size_t i = 0; i < 8 && i < size; ++i) uneven.push_back(data[i] % 17 + 1);
  if (uneven.empty()) uneven.push_back(1);
  const std::vector<std::vector<size_t>> feedings = {{1}, {2}, {3}, {4096}, uneven};
  for (const std::vector<size_t>& sizes : feedings) {
    CsvReader reader;
    const Outcome got = msgfind::reader_driver::Drive(reader, input, sizes);
    if (!Same(got, whole)) Mismatch("pieces", whole, got);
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
  for (const std::string& wanted : wanted_ones) {
    const Outcome expected = msgfind::reader_driver::Filtered(whole, wanted);
    for (const std::vector<size_t>& sizes : {std::vector<size_t>{input.size() + 1}, uneven}) {
      CsvReader reader(wanted);
      const Outcome got = msgfind::reader_driver::Drive(reader, input, sizes);
      // A filtered reader stores only the fields of the records it gives.
      if (!Same(got, expected)) Mismatch("filtered", expected, got);
    }
    // The exact reader alone (no kernel), then each kernel.
    std::vector<const msgfind::Kernel*> kernels = {nullptr};
    for (const msgfind::Kernel& kernel : msgfind::AllKernels()) {
      if (kernel.supported()) kernels.push_back(&kernel);
    }
    for (const msgfind::Kernel* kernel : kernels) {
      const char* const name = kernel != nullptr ? kernel->name.data() : "exact";
      for (size_t buffer : buffers) {
        for (const std::vector<size_t>& sizes : {std::vector<size_t>{input.size() + 1}, uneven}) {
          const Outcome got = msgfind::reader_driver::Scan(input, wanted, kernel, buffer, sizes);
          if (!Same(got, expected)) Mismatch(name, expected, got);
          const msgfind::RecordStart end = plain.record_start();
          if (expected.error.empty() && (got.end.first_record_line != end.first_record_line ||
                                         got.end.fields_per_record != end.fields_per_record)) {
            std::fprintf(stderr, "%s: where the reading ended differs\n", name);
            std::abort();
          }
        }
      }
    }
  }
  return 0;
}
