// The result line of one matched record: UserID, Author, Date, Content,
// Attachments and the found-in name, joined by commas. The quoting rule: a
// field holding a comma, a double quote, a CR or a LF is written in double
// quotes with its double quotes doubled, so every line reads back as
// exactly six fields.
//
// The rows of the records the exact reader read are built here, from their
// fields, each with a line feed appended by its writer; those of the
// records the scanner checked are built from their bytes, a run at a time
// (checked_rows.h), by the same rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/csv/csv_reader.h"

namespace msgfind {

// The fields of a record a search uses: the first five. An export whose
// first record (and so every record) has fewer is turned away once read.
inline constexpr size_t kSearchedFields = 5;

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

// The most bytes the result line can take: every field quoted, every byte doubled.
size_t ResultLineRoom(const DiscordCSV& message, std::string_view found_in);
// The result line appended to `out`.
void AppendResultLine(std::string& out, const DiscordCSV& message, std::string_view found_in);

// Appends one field in its result form: as it is, or, by the quoting rule,
// in double quotes with its double quotes doubled.
void AppendResultField(std::string& line, std::string_view field);

}  // namespace msgfind
