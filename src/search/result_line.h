// The result line of one matched record: UserID, Author, Date, Content,
// Attachments and the found-in name, joined by commas. The quoting rule: a
// field holding a comma, a double quote, a CR or a LF is written in double
// quotes with its double quotes doubled, so every line reads back as
// exactly six fields.
//
// Every row is built here, from the fields the exact reader read or from
// the bytes of a record the scanner checked (take_apart.h), each with a
// line feed appended by its writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/csv/csv_reader.h"

namespace msgfind {

struct Kernel;

// The first five fields of an export record.
struct DiscordCSV {
  std::string_view UserID;
  std::string_view Author;
  std::string_view Date;
  std::string_view Content;
  std::string_view Attachments;
};

// The record's first five fields; the record must have at least five.
DiscordCSV ToDiscordCSV(const CsvRecord& record);

// The result line, without a line end.
std::string ResultLine(const DiscordCSV& message, std::string_view found_in);
// The most bytes the result line can take: every field quoted, every byte doubled.
size_t ResultLineRoom(const DiscordCSV& message, std::string_view found_in);
// The result line appended to `out`.
void AppendResultLine(std::string& out, const DiscordCSV& message, std::string_view found_in);

// Appends one field in its result form: as it is, or, by the quoting rule,
// in double quotes with its double quotes doubled.
void AppendResultField(std::string& line, std::string_view field);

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
// (AppendResultField). No line end. Returns the line's end. Takes the
// record apart with `kernel`, reading up to 63 bytes past its end.
char* PutCheckedRow(const Kernel& kernel, char* to, std::string_view record, std::string_view found_in_field);

// PutCheckedRow at the end of `out`.
void AppendCheckedRow(const Kernel& kernel, std::string& out, std::string_view record, std::string_view found_in_field);

}  // namespace msgfind
