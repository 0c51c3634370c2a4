#include "search/csv/csv_reader.h"

#include <cstring>
#include <utility>

namespace msgfind {
namespace {

// The length of the run of plain bytes at the front of [p, end): bytes that
// only extend the current field. A comma is plain only inside quotes.
size_t PlainRun(const char* p, const char* end, bool quoted) {
  const char* q = p;
  if (quoted) {
    while (q < end && *q != '"' && *q != '\n' && *q != '\r') ++q;
  } else {
    while (q < end && *q != '"' && *q != '\n' && *q != '\r' && *q != ',') ++q;
  }
  return static_cast<size_t>(q - p);
}

}  // namespace

CsvReader::CsvReader(std::optional<std::string> wanted_first_field, size_t kept_fields)
    : wanted_(std::move(wanted_first_field)), kept_fields_(kept_fields) {}

CsvReader::Status CsvReader::Feed(std::string_view& input) {
  if (state_ == State::Failed) return Status::Error;
  const char* p = input.data();
  const char* const end = p + input.size();
  Status status = Status::NeedInput;
  while (p < end && status == Status::NeedInput) {
    if (pending_cr_) {
      pending_cr_ = false;
      if (*p == '\n') {
        ++p;
        status = Step('\n');  // CRLF is one line end
      } else {
        line_has_bytes_ = true;
        status = Step('\r');  // a CR before anything else is data
      }
      continue;
    }
    if (state_ == State::Unquoted || state_ == State::Quoted) {
      size_t n = PlainRun(p, end, state_ == State::Quoted);
      if (n > 0) {
        Append(p, n);
        column_ += n;
        line_has_bytes_ = true;
        p += n;
        continue;
      }
    }
    char c = *p++;
    if (c == '\r') {
      pending_cr_ = true;  // a byte of the line only once the next byte shows it is data
    } else {
      line_has_bytes_ = true;
      status = Step(c);
    }
  }
  input.remove_prefix(static_cast<size_t>(p - input.data()));
  return status;
}

void CsvReader::ResumeAt(const RecordStart& at) {
  state_ = State::RecordStart;
  pending_cr_ = false;
  line_ = at.line;
  column_ = 0;
  line_has_bytes_ = false;
  fields_per_record_ = at.fields_per_record;
  first_record_line_ = at.first_record_line;
}

CsvReader::Status CsvReader::Finish() {
  pending_cr_ = false;  // one CR at the very end of the input is dropped
  switch (state_) {
    case State::RecordStart: return Status::Done;
    case State::FieldStart:
    case State::Unquoted:
    case State::QuoteInQuoted:
      if (Status status = NextRecord(); status != Status::NeedInput) return status;
      return Status::Done;  // the last record was not wanted
    case State::Quoted:
      // The last line that holds a byte, one past its last byte.
      if (line_has_bytes_) return Fail(CsvError::Kind::ExtraneousQuote, line_, column_ + 1);
      return Fail(CsvError::Kind::ExtraneousQuote, line_ - 1, prev_line_length_ + 1);
    case State::Failed: return Status::Error;
  }
  return Status::Error;
}

// One byte, or '\n' for a line end; CRs have been resolved by the caller.
// Each case is one transition.
CsvReader::Status CsvReader::Step(char c) {
  if (c == '\n') {
    prev_line_length_ = column_ + 1;
    ++line_;
    column_ = 0;
    line_has_bytes_ = false;
  } else {
    ++column_;  // the column of c
  }
  switch (state_) {
    case State::RecordStart:
      if (c == '\n') return Status::NeedInput;  // an empty line where a record would start is skipped
      StartRecord();
      [[fallthrough]];
    case State::FieldStart:
      switch (c) {
        case '"': state_ = State::Quoted; return Status::NeedInput;
        case ',': return NextField();
        case '\n': return NextRecord();
        default: return Keep(c, State::Unquoted);
      }
    case State::Unquoted:
      switch (c) {
        case ',': return NextField();
        case '\n': return NextRecord();
        case '"': return Fail(CsvError::Kind::BareQuote, line_, column_);
        default: return Keep(c, State::Unquoted);
      }
    case State::Quoted:
      switch (c) {
        case '"': state_ = State::QuoteInQuoted; return Status::NeedInput;
        default: return Keep(c, State::Quoted);  // a line end inside quotes is part of the field
      }
    case State::QuoteInQuoted:
      switch (c) {
        case '"': return Keep(c, State::Quoted);  // "" stands for one
        case ',': return NextField();
        case '\n': return NextRecord();
        default: return Fail(CsvError::Kind::ExtraneousQuote, line_, column_ - 1);  // at the closing quote
      }
    case State::Failed: return Status::Error;
  }
  return Status::Error;
}

void CsvReader::StartRecord() {
  record_line_ = line_;
  record_.bytes_.clear();
  record_.ends_.clear();
  field_count_ = 0;
  skipping_ = false;
}

CsvReader::Status CsvReader::Keep(char c, State next) {
  Append(&c, 1);
  state_ = next;
  return Status::NeedInput;
}

CsvReader::Status CsvReader::NextField() {
  EndField();
  state_ = State::FieldStart;
  return Status::NeedInput;
}

CsvReader::Status CsvReader::NextRecord() {
  EndField();
  return EndRecord();
}

void CsvReader::Append(const char* bytes, size_t count) {
  if (skipping_ || field_count_ >= kept_fields_) return;
  if (wanted_ && field_count_ == 0) {
    // Keep the first field only while it can still equal the wanted one.
    size_t have = record_.bytes_.size();
    if (have + count > wanted_->size() || std::memcmp(wanted_->data() + have, bytes, count) != 0) {
      skipping_ = true;
      return;
    }
  }
  record_.bytes_.append(bytes, count);
}

void CsvReader::EndField() {
  if (!skipping_ && wanted_ && field_count_ == 0 && record_.bytes_.size() != wanted_->size()) skipping_ = true;
  if (!skipping_ && field_count_ < kept_fields_) record_.ends_.push_back(record_.bytes_.size());
  ++field_count_;
}

CsvReader::Status CsvReader::EndRecord() {
  state_ = State::RecordStart;
  if (fields_per_record_ == 0) {
    fields_per_record_ = field_count_;
    first_record_line_ = record_line_;
  } else if (field_count_ != fields_per_record_) {
    return Fail(CsvError::Kind::FieldCount, record_line_, 0);
  }
  return skipping_ ? Status::NeedInput : Status::Record;
}

CsvReader::Status CsvReader::Fail(CsvError::Kind kind, uint64_t line, uint64_t column) {
  state_ = State::Failed;
  error_ = CsvError{kind, record_line_, line, column};
  return Status::Error;
}

}  // namespace msgfind
