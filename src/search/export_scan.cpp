#include "search/export_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/failure_text.h"
#include "search/fast_scan.h"

namespace msgfind {
namespace {

// Past an irregularity the exact reader is fed this much at a time and the
// scanner takes over again at the first piece that ends on a record start.
constexpr size_t kExactPiece = 64;

}  // namespace

std::optional<std::string> ScanExport(const ExportSource& source, const std::string& first_field, ScanPath path,
                                      size_t buffer_size, const std::function<void(const CsvRecord&)>& matched,
                                      ExportShape& shape) {
  CsvReader exact(first_field);
  const bool fast = path != ScanPath::Exact && FastScanner::Handles(first_field);
  const FastScanner scanner(path, first_field);
  CsvReader candidate_reader(first_field);  // the scanner's candidates: checked bytes, so the record or nothing
  ScanPoint at;                             // where the scanner stands, when it does
  // Scans [from, to) of `bytes` as far as the scanner goes, handing over the
  // candidates it lists; the stop's offsets count from `from`.
  const auto scan = [&](const char* bytes, size_t from, size_t to) {
    for (size_t pos = from;;) {
      Candidates found;
      ScanStop stop = scanner.Scan(std::string_view(bytes + pos, to - pos), at, found);
      for (size_t i = 0; i < found.count; ++i) {
        candidate_reader.ResumeAtRecordStart(1, 0, 0);
        std::string_view record(bytes + pos + found.records[i].begin, found.records[i].size);
        if (candidate_reader.Feed(record) == CsvReader::Status::Record) matched(candidate_reader.record());
      }
      if (stop.reason != ScanStop::Reason::CandidatesFull) {
        stop.irregular_at += pos - from;
        stop.checked += pos - from;
        return stop;
      }
      pos += stop.checked;
    }
  };
  // Feeds [begin, begin + n) to the exact reader; false on an error.
  const auto feed_exact = [&](const char* bytes, size_t n) {
    std::string_view input(bytes, n);
    do {
      CsvReader::Status status = exact.Feed(input);
      if (status == CsvReader::Status::Record) matched(exact.record());
      if (status == CsvReader::Status::Error) return false;
    } while (!input.empty());
    return true;
  };

  // Room for one block more, to pad the export's last bytes to a whole block,
  // and the front on a cache line: the unread bytes move to the front before
  // each read, so the scanner's blocks mostly lie on cache lines.
  std::unique_ptr<char[]> storage(new char[buffer_size + 64 + 63]);
  char* const buffer = storage.get() + (64 - reinterpret_cast<uintptr_t>(storage.get()) % 64) % 64;
  size_t begin = 0;   // the first byte not yet read by the scanner or the exact reader
  size_t filled = 0;  // the end of the bytes in the buffer
  bool scanning = fast;
  size_t exact_until = 0;  // while !scanning: the reader must pass this before the scanner goes on
  for (;;) {
    if (scanning) {
      ScanStop stop = scan(buffer, begin, filled);
      const size_t start = begin;
      begin += stop.checked;
      // Past the irregularity, or through a record the buffer cannot hold,
      // the exact reader goes on from the record start.
      const bool irregular = stop.reason == ScanStop::Reason::Irregular;
      const bool too_long = !irregular && filled - begin > buffer_size / 2;
      if (irregular || too_long) {
        scanning = false;
        exact.ResumeAtRecordStart(at.line, at.fields_per_record, at.first_record_line);
        exact_until = too_long ? begin + 1 : start + stop.irregular_at;
        continue;
      }
    } else {
      while (begin < filled) {
        const size_t n = fast ? std::min(kExactPiece, filled - begin) : filled - begin;
        if (!feed_exact(buffer + begin, n)) return FormatCsvError(exact.error());
        begin += n;
        if (fast && begin >= exact_until && exact.AtRecordStart()) {
          scanning = true;
          at = {exact.line(), exact.fields_per_record(), exact.first_record_line()};
          break;
        }
      }
      if (scanning) continue;
    }

    // The buffer holds no whole block more to scan: keep the unread bytes,
    // fill the rest, and at the end let the exact reader take the last ones.
    std::memmove(buffer, buffer + begin, filled - begin);
    filled -= begin;
    exact_until = exact_until > begin ? exact_until - begin : 0;
    begin = 0;
    bool at_end = false;
    while (filled < buffer_size) {
      sys::ReadResult got = source.read(buffer + filled, buffer_size - filled);
      if (got.err != 0) return FailureText("read", source.name, got.err);
      if (got.count == 0) {
        at_end = true;
        break;
      }
      filled += got.count;
    }
    if (at_end) {
      if (scanning) {
        // NUL padding holds no line feed, so the scanner stops at the last
        // line feed of the export at the latest; the exact reader reads the
        // rest and ends the export.
        const size_t padded = (filled + 63) / 64 * 64;
        std::memset(buffer + filled, 0, padded - filled);
        begin = scan(buffer, 0, padded).checked;
        exact.ResumeAtRecordStart(at.line, at.fields_per_record, at.first_record_line);
      }
      if (!feed_exact(buffer + begin, filled - begin)) return FormatCsvError(exact.error());
      for (;;) {
        CsvReader::Status status = exact.Finish();
        if (status == CsvReader::Status::Record) {
          matched(exact.record());
          continue;
        }
        if (status == CsvReader::Status::Error) return FormatCsvError(exact.error());
        break;
      }
      shape = {exact.first_record_line(), exact.fields_per_record()};
      return std::nullopt;
    }
  }
}

}  // namespace msgfind
