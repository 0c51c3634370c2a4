#include "search/rows/result_line.h"

#include <array>

namespace msgfind {
namespace {

// The quoting rule: the bytes that put a field in quotes. A checked
// record's quoted field holds one of them exactly when the scanner's masks
// mark it (RawField::needs_quotes).
constexpr std::array<bool, 256> kNeedsQuotes = [] {
  std::array<bool, 256> table{};
  for (char c : {',', '"', '\r', '\n'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

// What a line adds to its fields' bytes when few of them need quotes: five
// commas and a few pairs of quotes.
constexpr size_t kFewQuotesLineMarks = 16;

// The bytes of a line's fields as they are, before any quoting.
size_t FieldBytes(const DiscordCSV& message, std::string_view found_in) {
  return message.UserID.size() + message.Author.size() + message.Date.size() + message.Content.size() +
         message.Attachments.size() + found_in.size();
}

}  // namespace

void AppendResultField(std::string& line, std::string_view field) {
  // One table look-up per byte up to the first that needs quotes (most long
  // messages hold a comma early); find_first_of would search the four bytes
  // once per field byte.
  size_t plain = 0;
  while (plain < field.size() && !kNeedsQuotes[static_cast<unsigned char>(field[plain])]) ++plain;
  if (plain == field.size()) {
    line.append(field);
    return;
  }
  line += '"';
  for (size_t quote; (quote = field.find('"')) != std::string_view::npos; field.remove_prefix(quote + 1)) {
    line.append(field.substr(0, quote + 1)).append(1, '"');  // the quote doubled
  }
  line.append(field).append(1, '"');
}

DiscordCSV ToDiscordCSV(const CsvRecord& record) { return {record[0], record[1], record[2], record[3], record[4]}; }

size_t ResultLineRoom(const DiscordCSV& message, std::string_view found_in) {
  return 2 * FieldBytes(message, found_in) + 6 * 2 + 5;  // each byte doubled, six pairs of quotes, five commas
}

void AppendResultLine(std::string& out, const DiscordCSV& message, std::string_view found_in) {
  out.reserve(out.size() + FieldBytes(message, found_in) + kFewQuotesLineMarks);
  for (std::string_view field : {message.UserID, message.Author, message.Date, message.Content, message.Attachments}) {
    AppendResultField(out, field);
    out += ',';
  }
  AppendResultField(out, found_in);
}

}  // namespace msgfind
