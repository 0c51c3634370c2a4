#include "search/read_csv.h"

#include <algorithm>
#include <cstring>

#include "common/failure_text.h"
#include "search/scan/take_apart.h"

namespace msgfind {
namespace {

// Plain read(2) into one buffer: it works alike for files, pipes and devices,
// and a file that shrinks while it is read only ends early. The size keeps
// the buffer within the second-level cache while the scanner reads it.
constexpr size_t kBufferSize = 256 * 1024;

// Past an irregularity the exact reader is fed this much at a time, and the
// scanner takes over again at the first piece that ends on a record start.
constexpr size_t kExactPiece = 64;

}  // namespace

std::optional<std::string> ReadCsv(const std::string& filename, ExportFile& file, const std::string& first_field,
                                   const Matches& matches) {
  if (std::optional<std::string> failure = file.Open(filename)) return failure;
  const ExportSource source{[&](char* buffer, size_t size) { return file.Read(buffer, size); }, file.path()};
  // A record with fewer fields than a search uses is never handed over.
  const Matches searched{matches.checked_by_scanner, [&](const CsvRecord& record) {
                           if (record.size() >= kSearchedFields) matches.read_by_exact_reader(record);
                         }};
  ExportReader reader(source, first_field, &BestKernel(), kBufferSize, kSearchedFields, searched);
  std::optional<std::string> failure = reader.Run();
  // A fault found in an export that changed meanwhile may be the change's
  // doing: the change is what is reported.
  if (std::optional<std::string> changed = file.CheckFirstReading(!failure)) return changed;
  if (failure) return failure;
  // Every record has the first record's number of fields, so an export
  // whose first record is short has no record that can be searched.
  const RecordStart end = reader.end();
  if (end.first_record_line != 0 && end.fields_per_record < kSearchedFields) {
    return FormatCsvError(
        {CsvError::Kind::TooFewFields, end.first_record_line, 0, 0, end.fields_per_record, kSearchedFields});
  }
  return std::nullopt;
}

ExportReader::ExportReader(const ExportSource& source, const std::string& wanted, const Kernel* kernel,
                           size_t buffer_size, size_t kept_fields, const Matches& matches)
    : source_(source),
      wanted_(wanted),
      buffer_size_(buffer_size),
      matches_(matches),
      scanner_(kernel != nullptr && FastScanner::Handles(wanted)
                   ? std::optional<FastScanner>(std::in_place, *kernel, wanted)
                   : std::nullopt),
      exact_(wanted, kept_fields),
      // Room for a block more, to pad the bytes read to whole blocks, and the
      // front on a cache line: the unread bytes move to the front before each
      // read, so the scanner's blocks mostly lie on cache lines.
      storage_(new char[buffer_size + 64 + 63]()),
      buffer_(storage_.get() + (64 - reinterpret_cast<uintptr_t>(storage_.get()) % 64) % 64),
      reading_(scanner_ ? Stage::Scan : Stage::Exact) {}

std::optional<std::string> ExportReader::Run() {
  for (Stage step = Stage::Refill;;) {
    switch (step) {
      case Stage::Scan: step = ScanRegular(); break;
      case Stage::Exact: step = ReadExact(); break;
      case Stage::Refill: step = Refill(); break;
      case Stage::Finish: step = Finish(); break;
      case Stage::Failed: return failure_;
      case Stage::Done: return std::nullopt;
    }
  }
}

ExportReader::Stage ExportReader::ScanRegular() {
  // NUL padding to whole blocks holds no line feed, so no record ends in it:
  // the scanner checks every byte read and stops at the last record end.
  const size_t padded = begin_ + (filled_ - begin_ + 63) / 64 * 64;
  std::memset(buffer_ + filled_, 0, padded - filled_);
  for (;;) {
    Candidates found;
    const size_t start = begin_;
    const ScanStop stop = scanner_->Scan(std::string_view(buffer_ + start, padded - start), at_, found);
    CheckedRecord matching[Candidates::kMax];
    size_t count = 0;
    for (size_t i = 0; i < found.count; ++i) {
      const std::string_view record(buffer_ + start + found.records[i].begin, found.records[i].size);
      if (FirstFieldEquals(record, wanted_)) matching[count++] = {record, offset_ + start + found.records[i].begin};
    }
    if (count > 0) matches_.checked_by_scanner(std::span<const CheckedRecord>(matching, count));
    begin_ = start + stop.checked;
    if (stop.reason == ScanStop::Reason::CandidatesFull) continue;
    // An irregularity in the padding is none: its bytes have not been read.
    if (stop.reason == ScanStop::Reason::Irregular && start + stop.irregular_at <= filled_) {
      ResumeExact(start + stop.irregular_at);
      return Stage::Exact;
    }
    // A record the buffer cannot hold is streamed through the exact reader.
    if (filled_ - begin_ > buffer_size_ / 2) {
      ResumeExact(begin_ + 1);
      return Stage::Exact;
    }
    return Stage::Refill;
  }
}

void ExportReader::ResumeExact(size_t until) {
  exact_.ResumeAt(at_);
  exact_until_ = until;
  reading_ = Stage::Exact;
}

ExportReader::Stage ExportReader::ReadExact() {
  while (begin_ < filled_) {
    const size_t n = scanner_ ? std::min(kExactPiece, filled_ - begin_) : filled_ - begin_;
    HandOverExact(std::string_view(buffer_ + begin_, n));
    if (!failure_.empty()) return Stage::Failed;
    begin_ += n;
    if (scanner_ && begin_ >= exact_until_ && exact_.AtRecordStart()) {
      at_ = exact_.record_start();
      reading_ = Stage::Scan;
      return Stage::Scan;
    }
  }
  return Stage::Refill;
}

void ExportReader::HandOverExact(std::string_view bytes) {
  do {
    const CsvReader::Status status = exact_.Feed(bytes);
    if (status == CsvReader::Status::Record) matches_.read_by_exact_reader(exact_.record());
    if (status == CsvReader::Status::Error) failure_ = FormatCsvError(exact_.error());
  } while (!bytes.empty() && failure_.empty());
}

ExportReader::Stage ExportReader::Refill() {
  std::memmove(buffer_, buffer_ + begin_, filled_ - begin_);
  offset_ += begin_;
  filled_ -= begin_;
  exact_until_ = exact_until_ > begin_ ? exact_until_ - begin_ : 0;
  begin_ = 0;
  const sys::ReadResult got = source_.read(buffer_ + filled_, buffer_size_ - filled_);
  if (got.err != 0) {
    failure_ = FailureText("read", source_.name, got.err);
    return Stage::Failed;
  }
  if (got.count == 0) return Stage::Finish;
  filled_ += got.count;
  return reading_;
}

ExportReader::Stage ExportReader::Finish() {
  if (reading_ == Stage::Scan) exact_.ResumeAt(at_);
  HandOverExact(std::string_view(buffer_ + begin_, filled_ - begin_));
  for (CsvReader::Status status = CsvReader::Status::Record; failure_.empty() && status == CsvReader::Status::Record;) {
    status = exact_.Finish();
    if (status == CsvReader::Status::Record) matches_.read_by_exact_reader(exact_.record());
    if (status == CsvReader::Status::Error) failure_ = FormatCsvError(exact_.error());
  }
  if (!failure_.empty()) return Stage::Failed;
  return Stage::Done;
}

}  // namespace msgfind
