// Records the fast scanner has checked, taken apart from their raw bytes.
// Every rule of the dialect holds in such a record, so each field is either
// unquoted (no '"', CR, LF or comma in it) or quoted, running to the lone
// '"' that closes it, and the record ends in LF or CRLF outside quotes. Its
// fields and its result line then need no state machine: the field ends are
// the next comma or closing quote, and a quoted field's bytes between its
// quotes are already its quoted result form once CRLF is made LF.
#pragma once

#include <string>
#include <string_view>

namespace msgfind {

struct RawField {
  std::string_view bytes;      // unquoted: the field; quoted: the bytes between its quotes, as they stand
  bool quoted = false;         // the field begins with '"'
  bool doubled_quote = false;  // quoted, and holds a doubled quote
};

// The fields of one checked record, its line end included, front to back.
class CheckedFields {
 public:
  explicit CheckedFields(std::string_view record);
  // The next field; false after the last.
  bool Next(RawField& field);

 private:
  const char* at_;     // where the next field begins
  const char* end_;    // the record's end, before its line end
  bool done_ = false;  // the last field has been given
};

// The field's value as the exact reader reads it: "" made ", CRLF made LF.
std::string FieldValue(const RawField& field);

// Whether the first field of a checked record equals `wanted`, a value
// without '"', CR or LF.
bool FirstFieldEquals(std::string_view record, std::string_view wanted);

// Appends the result line of a checked record of at least five fields: its
// first five fields, each as a result field, and `found_in_field`, the
// found-in name already in its result form (ResultField). No line end.
void AppendCheckedRow(std::string& out, std::string_view record, std::string_view found_in_field);

}  // namespace msgfind
