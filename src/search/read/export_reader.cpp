#include "search/read/export_reader.h"

#include <algorithm>
#include <cstring>

#include "common/failure_text.h"
#include "search/csv/csv_error.h"
#include "search/scan/block_masks.h"

namespace msgfind {
namespace {

// Past an irregularity the exact reader is fed this much at a time, and the
// scanner takes over again at the first piece that ends on a record start.
constexpr size_t kExactPiece = 64;

// Where the buffer starts in its storage.
constexpr size_t kCacheLine = 64;
static_assert(kBlockSize >= kReadPast, "the block of room past the buffer holds the bytes read past it");

}  // namespace

ExportReader::ExportReader(const ExportSource& source, const std::string& wanted, ScanFunction scan, size_t buffer_size,
                           size_t kept_fields)
    : source_(source),
      buffer_size_(buffer_size),
      scanner_(scan != nullptr && FastScanner::Handles(wanted) ? std::optional<FastScanner>(std::in_place, scan, wanted)
                                                               : std::nullopt),
      exact_(wanted, kept_fields),
      // Room for a block more, to pad the bytes read to whole blocks and keep
      // kReadPast bytes past them (block_masks.h), and the front on a cache
      // line: the unread bytes move to the front before each read, so the
      // scanner's blocks mostly lie on cache lines. Zeroed once, so the bytes
      // past a record that taking it apart reads were all written.
      storage_(new char[buffer_size + kBlockSize + kCacheLine - 1]()),
      buffer_(storage_.get() + (kCacheLine - reinterpret_cast<uintptr_t>(storage_.get()) % kCacheLine) % kCacheLine),
      reading_(scanner_ ? Stage::Scan : Stage::Exact) {}

ExportReader::Pulled ExportReader::Next() {
  for (;;) {
    std::optional<Pulled> pulled;
    switch (stage_) {
      case Stage::Scan: pulled = ScanRegular(); break;
      case Stage::Exact: pulled = ReadExact(); break;
      case Stage::Refill: pulled = Refill(); break;
      case Stage::Finish: pulled = Finish(); break;
      case Stage::Failed: return Pulled::Failed;
      case Stage::Done: return Pulled::End;
    }
    if (pulled) return *pulled;
  }
}

std::optional<ExportReader::Pulled> ExportReader::ScanRegular() {
  // NUL padding to whole blocks holds no line feed, so no record ends in it:
  // the scanner checks every byte read and stops at the last record end.
  const size_t start = begin_;
  const size_t padded = start + (filled_ - start + kBlockSize - 1) / kBlockSize * kBlockSize;
  std::memset(buffer_ + filled_, 0, padded - filled_);
  found_.count = 0;
  run_start_ = start;
  const ScanStop stop = scanner_->Scan(std::string_view(buffer_ + start, padded - start), at_, found_);
  begin_ = start + stop.checked;
  if (stop.reason == ScanStop::Reason::MatchesFull) {
    // The scan goes on from here at the next pull.
  } else if (stop.reason == ScanStop::Reason::Irregular && start + stop.irregular_at <= filled_) {
    // An irregularity in the padding is none: its bytes have not been read.
    ResumeExact(start + stop.irregular_at);
  } else if (filled_ - begin_ > buffer_size_ / 2) {
    // A record the buffer cannot hold is streamed through the exact reader.
    ResumeExact(begin_ + 1);
  } else {
    stage_ = Stage::Refill;
  }
  if (found_.count > 0) return Pulled::Checked;
  return std::nullopt;
}

void ExportReader::ResumeExact(size_t until) {
  exact_.ResumeAt(at_);
  exact_until_ = until;
  reading_ = stage_ = Stage::Exact;
}

std::optional<ExportReader::Pulled> ExportReader::ReadExact() {
  for (;;) {
    if (feeding_) {
      if (std::optional<Pulled> pulled = FeedExact()) return pulled;
      // The piece is read: past the irregularity, the scanner goes on from
      // the first record start.
      if (scanner_ && begin_ >= exact_until_ && exact_.AtRecordStart()) {
        at_ = exact_.record_start();
        reading_ = stage_ = Stage::Scan;
        return std::nullopt;
      }
    }
    if (begin_ == filled_) {
      stage_ = Stage::Refill;
      return std::nullopt;
    }
    const size_t n = scanner_ ? std::min(kExactPiece, filled_ - begin_) : filled_ - begin_;
    piece_ = std::string_view(buffer_ + begin_, n);
    begin_ += n;
    feeding_ = true;
  }
}

std::optional<ExportReader::Pulled> ExportReader::FeedExact() {
  while (!piece_.empty()) {
    const CsvReader::Status status = exact_.Feed(piece_);
    if (status == CsvReader::Status::Record) return Pulled::Record;
    if (status == CsvReader::Status::Error) return Fail(FormatCsvError(exact_.error()));
  }
  feeding_ = false;
  return std::nullopt;
}

std::optional<ExportReader::Pulled> ExportReader::Refill() {
  std::memmove(buffer_, buffer_ + begin_, filled_ - begin_);
  offset_ += begin_;
  filled_ -= begin_;
  exact_until_ = exact_until_ > begin_ ? exact_until_ - begin_ : 0;
  begin_ = 0;
  const sys::ReadResult got = source_.read(buffer_ + filled_, buffer_size_ - filled_);
  if (got.err != 0) return Fail(FailureText("read", source_.name, got.err));
  if (got.count == 0) {
    // The exact reader takes what is left, and then the end.
    if (reading_ == Stage::Scan) exact_.ResumeAt(at_);
    piece_ = std::string_view(buffer_, filled_);
    begin_ = filled_;
    feeding_ = true;
    stage_ = Stage::Finish;
    return std::nullopt;
  }
  filled_ += got.count;
  stage_ = reading_;
  return std::nullopt;
}

std::optional<ExportReader::Pulled> ExportReader::Finish() {
  if (feeding_) {
    if (std::optional<Pulled> pulled = FeedExact()) return pulled;
  }
  switch (exact_.Finish()) {
    case CsvReader::Status::Record: return Pulled::Record;
    case CsvReader::Status::Error: return Fail(FormatCsvError(exact_.error()));
    default: stage_ = Stage::Done; return Pulled::End;
  }
}

ExportReader::Pulled ExportReader::Fail(std::string failure) {
  failure_ = std::move(failure);
  stage_ = Stage::Failed;
  return Pulled::Failed;
}

}  // namespace msgfind
