#include "search/export_reader.h"

#include <algorithm>
#include <cstring>

#include "common/failure_text.h"
#include "search/checked_record.h"

namespace msgfind {
namespace {

// Past an irregularity the exact reader is fed this much at a time, and the
// scanner takes over again at the first piece that ends on a record start.
constexpr size_t kExactPiece = 64;

}  // namespace

ExportReader::ExportReader(const ExportSource& source, const std::string& wanted, ScanPath path, size_t buffer_size,
                           size_t kept_fields)
    : source_(source),
      wanted_(wanted),
      buffer_size_(buffer_size),
      fast_(path != ScanPath::Exact && FastScanner::Handles(wanted)),
      scanner_(path, wanted),
      exact_(wanted, kept_fields),
      // Room for a block more, to pad the bytes read to whole blocks, and the
      // front on a cache line: the unread bytes move to the front before each
      // read, so the scanner's blocks mostly lie on cache lines.
      storage_(new char[buffer_size + 64 + 63]),
      buffer_(storage_.get() + (64 - reinterpret_cast<uintptr_t>(storage_.get()) % 64) % 64),
      reading_(fast_ ? Step::Scan : Step::Exact) {}

std::optional<std::string> ExportReader::Run(const Matches& matches, ExportShape& shape) {
  matches_ = &matches;
  shape_ = &shape;
  for (Step step = Step::Refill;;) {
    switch (step) {
      case Step::Scan: step = ScanRegular(); break;
      case Step::Exact: step = ReadExact(); break;
      case Step::Refill: step = Refill(); break;
      case Step::Finish: step = Finish(); break;
      case Step::Failed: return failure_;
      case Step::Done: return std::nullopt;
    }
  }
}

ExportReader::Step ExportReader::ScanRegular() {
  // NUL padding to whole blocks holds no line feed, so no record ends in it:
  // the scanner checks every byte read and stops at the last record end.
  const size_t padded = begin_ + (filled_ - begin_ + 63) / 64 * 64;
  std::memset(buffer_ + filled_, 0, padded - filled_);
  for (;;) {
    Candidates found;
    const size_t start = begin_;
    const ScanStop stop = scanner_.Scan(std::string_view(buffer_ + start, padded - start), at_, found);
    for (size_t i = 0; i < found.count; ++i) {
      const std::string_view record(buffer_ + start + found.records[i].begin, found.records[i].size);
      if (FirstFieldEquals(record, wanted_)) matches_->checked(record, offset_ + start + found.records[i].begin);
    }
    begin_ = start + stop.checked;
    if (stop.reason == ScanStop::Reason::CandidatesFull) continue;
    // An irregularity in the padding is none: its bytes have not been read.
    if (stop.reason == ScanStop::Reason::Irregular && start + stop.irregular_at <= filled_) {
      ResumeExact(start + stop.irregular_at);
      return Step::Exact;
    }
    // A record the buffer cannot hold is streamed through the exact reader.
    if (filled_ - begin_ > buffer_size_ / 2) {
      ResumeExact(begin_ + 1);
      return Step::Exact;
    }
    return Step::Refill;
  }
}

void ExportReader::ResumeExact(size_t until) {
  exact_.ResumeAtRecordStart(at_.line, at_.fields_per_record, at_.first_record_line);
  exact_until_ = until;
  reading_ = Step::Exact;
}

ExportReader::Step ExportReader::ReadExact() {
  while (begin_ < filled_) {
    const size_t n = fast_ ? std::min(kExactPiece, filled_ - begin_) : filled_ - begin_;
    HandOverExact(std::string_view(buffer_ + begin_, n));
    if (!failure_.empty()) return Step::Failed;
    begin_ += n;
    if (fast_ && begin_ >= exact_until_ && exact_.AtRecordStart()) {
      at_ = {exact_.line(), exact_.fields_per_record(), exact_.first_record_line()};
      reading_ = Step::Scan;
      return Step::Scan;
    }
  }
  return Step::Refill;
}

void ExportReader::HandOverExact(std::string_view bytes) {
  do {
    const CsvReader::Status status = exact_.Feed(bytes);
    if (status == CsvReader::Status::Record) matches_->read(exact_.record());
    if (status == CsvReader::Status::Error) failure_ = FormatCsvError(exact_.error());
  } while (!bytes.empty() && failure_.empty());
}

ExportReader::Step ExportReader::Refill() {
  std::memmove(buffer_, buffer_ + begin_, filled_ - begin_);
  offset_ += begin_;
  filled_ -= begin_;
  exact_until_ = exact_until_ > begin_ ? exact_until_ - begin_ : 0;
  begin_ = 0;
  const sys::ReadResult got = source_.read(buffer_ + filled_, buffer_size_ - filled_);
  if (got.err != 0) {
    failure_ = FailureText("read", source_.name, got.err);
    return Step::Failed;
  }
  if (got.count == 0) return Step::Finish;
  filled_ += got.count;
  return reading_;
}

ExportReader::Step ExportReader::Finish() {
  if (reading_ == Step::Scan) exact_.ResumeAtRecordStart(at_.line, at_.fields_per_record, at_.first_record_line);
  HandOverExact(std::string_view(buffer_ + begin_, filled_ - begin_));
  for (CsvReader::Status status = CsvReader::Status::Record; failure_.empty() && status == CsvReader::Status::Record;) {
    status = exact_.Finish();
    if (status == CsvReader::Status::Record) matches_->read(exact_.record());
    if (status == CsvReader::Status::Error) failure_ = FormatCsvError(exact_.error());
  }
  if (!failure_.empty()) return Step::Failed;
  *shape_ = {exact_.first_record_line(), exact_.fields_per_record()};
  return Step::Done;
}

}  // namespace msgfind
