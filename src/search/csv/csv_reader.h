// The exact CSV reader: a state machine over bytes that knows nothing of
// files. The caller feeds byte spans of any size; the reader answers with a
// finished record, a request for more input, or an error, and gives the same
// records and the same error whatever the spans' sizes.
//
// Dialect: comma-separated; a line ends at LF, CRLF counts as LF everywhere
// (inside quotes too), any other CR is data, and one CR at the very end of
// the input is dropped. Where a record would start, a line holding nothing
// but its line end is skipped. A field that begins with '"' is quoted: it
// runs to the next lone '"' ("" stands for one), takes line ends in, and may
// be followed only by '"', ',' or the end of the line or input. An unquoted
// field may not hold '"'. The first record fixes the number of fields.
//
// Positions: lines count from 1, every line included; columns count bytes
// from 1, with CRLF counting as one byte (the line feed). Both are 64-bit.
//
// Fast paths: a scanner that has checked every byte before a record start
// may hand the reader over there (ResumeAt), since at a record start the
// reader's whole state is a RecordStart; it may take over again wherever
// AtRecordStart() holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/csv/csv_error.h"
#include "search/csv/record_start.h"

namespace msgfind {

// One record's fields, held in one buffer.
class CsvRecord {
 public:
  size_t size() const { return ends_.size(); }
  std::string_view operator[](size_t i) const {
    size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

 private:
  friend class CsvReader;
  std::string bytes_;         // the fields' bytes, one after the other
  std::vector<size_t> ends_;  // where each field ends in bytes_
};

class CsvReader {
 public:
  enum class Status {
    Record,     // record() holds a finished record
    NeedInput,  // every byte given has been read; feed more or Finish()
    Error,      // error() tells what stopped the reader; it reads no further
    Done,       // the input has ended and every record has been given
  };

  // With `wanted_first_field`, the reader still checks every record but gives
  // only those whose first field equals it, and stores no more of the others
  // than the part of their first field that could still match. Of the
  // records it gives, it stores the first `kept_fields` fields and counts the
  // rest, so a record of many fields takes no more memory than its first ones.
  explicit CsvReader(std::optional<std::string> wanted_first_field = std::nullopt,
                     size_t kept_fields = static_cast<size_t>(-1));

  // Reads from the front of `input` until a record is finished, an error is
  // found or `input` is used up, and removes what it read from `input`.
  Status Feed(std::string_view& input);

  // Tells the reader that the input has ended. May give one last record;
  // call again until it answers Done or Error.
  Status Finish();

  const CsvRecord& record() const { return record_; }
  const CsvError& error() const { return error_; }

  // The reader stands where a record may begin, with no CR waiting for the
  // byte after it: everything read so far is whole records and empty lines.
  bool AtRecordStart() const { return state_ == State::RecordStart && !pending_cr_; }
  // Where it stands then; after Finish() answers Done, the end of the input.
  RecordStart record_start() const { return {line_, fields_per_record_, first_record_line_}; }

  // Puts the reader at `at` as if it had read everything before it.
  void ResumeAt(const RecordStart& at);

 private:
  enum class State {
    RecordStart,    // at the start of a line where a record may begin
    FieldStart,     // after a comma: a field begins with the next byte
    Unquoted,       // inside an unquoted field
    Quoted,         // inside a quoted field
    QuoteInQuoted,  // after a '"' inside a quoted field: its end, or the first of a pair
    Failed,         // an error was found; nothing more is read
  };

  Status Step(char c);
  void StartRecord();
  Status Keep(char c, State next);
  Status NextField();
  Status NextRecord();
  void Append(const char* bytes, size_t count);
  void EndField();
  Status EndRecord();
  Status Fail(CsvError::Kind kind, uint64_t line, uint64_t column);

  State state_ = State::RecordStart;
  bool pending_cr_ = false;        // a CR was read whose meaning the next byte decides
  uint64_t line_ = 1;              // the line being read
  uint64_t column_ = 0;            // bytes of the current line read so far, CRLF counted as one
  bool line_has_bytes_ = false;    // the current line holds a byte; a CR counts once the next byte shows it is data
  uint64_t prev_line_length_ = 0;  // length of the previous line, its line feed included
  uint64_t record_line_ = 0;       // line on which the current record starts

  CsvRecord record_;                   // the record being read or just finished
  size_t field_count_ = 0;             // fields finished in the current record
  bool skipping_ = false;              // the current record's first field cannot be the wanted one
  std::optional<std::string> wanted_;  // the first field of the records to give, if filtering
  size_t kept_fields_;                 // fields stored per record; the rest are only counted

  size_t fields_per_record_ = 0;  // fixed by the first record
  uint64_t first_record_line_ = 0;
  CsvError error_{};
};

}  // namespace msgfind
