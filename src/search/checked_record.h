// Records the fast scanner has checked, taken apart from their raw bytes.
// Every rule of the dialect holds in such a record, so each field is either
// unquoted (no '"', CR, LF or comma in it) or quoted, running to the lone
// '"' that closes it, and the record ends in LF or CRLF outside quotes. Its
// fields and its result line then need no state machine: the fields end at
// the commas outside quotes, found 64 bytes at a time from the same masks
// the scanner uses, and a quoted field's bytes, quotes included, are already
// its quoted result form once CRLF is made LF.
//
// The functions here read up to 63 bytes past a record's end, as the
// scanner does within its buffer: the caller keeps them readable.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace msgfind {

// Set whole by TakeApart; no defaults, so an array of them costs nothing to make.
struct RawField {
  std::string_view bytes;  // unquoted: the field; quoted: the bytes between its quotes, as they stand
  bool quoted;             // the field begins with '"'
  bool needs_quotes;       // quoted and holds a doubled quote, a comma, a CR or a LF
  bool holds_cr;           // quoted and holds a CR
};

// Takes apart the first `max_fields` fields of a checked record (its line
// end included) into `fields`; returns how many it has, up to `max_fields`.
size_t TakeApart(std::string_view record, RawField* fields, size_t max_fields);

// The field's value as the exact reader reads it: "" made ", CRLF made LF.
std::string FieldValue(const RawField& field);

// Whether the first field of a checked record equals `wanted`, a value
// without '"', CR or LF.
bool FirstFieldEquals(std::string_view record, std::string_view wanted);

// Room for the result line of a checked record: its fields take at most
// their bytes in the record, its five commas the record's four and its line
// end, and the pieces are copied 32 bytes at a time.
constexpr size_t kRowSlack = 32;
inline size_t CheckedRowRoom(std::string_view record, std::string_view found_in_field) {
  return record.size() + found_in_field.size() + kRowSlack;
}

// Writes the result line of a checked record at `to`, which has
// CheckedRowRoom bytes: its first five fields, each in its result form, and
// `found_in_field`, the found-in name already in its result form
// (AppendResultField). No line end. Returns the line's end.
char* PutCheckedRow(char* to, std::string_view record, std::string_view found_in_field);

// PutCheckedRow at the end of `out`.
void AppendCheckedRow(std::string& out, std::string_view record, std::string_view found_in_field);

}  // namespace msgfind
