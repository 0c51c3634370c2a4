#include "search/result_line.h"

#include <array>
#include <cstring>

#include "search/scan/kernels.h"
#include "search/scan/take_apart.h"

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
  const size_t bytes = message.UserID.size() + message.Author.size() + message.Date.size() + message.Content.size() +
                       message.Attachments.size() + found_in.size();
  return 2 * bytes + 6 * 2 + 5;  // each byte doubled, six pairs of quotes, five commas
}

void AppendResultLine(std::string& out, const DiscordCSV& message, std::string_view found_in) {
  out.reserve(out.size() + message.UserID.size() + message.Author.size() + message.Date.size() +
              message.Content.size() + message.Attachments.size() + found_in.size() + 16);
  for (std::string_view field : {message.UserID, message.Author, message.Date, message.Content, message.Attachments}) {
    AppendResultField(out, field);
    out += ',';
  }
  AppendResultField(out, found_in);
}

std::string ResultLine(const DiscordCSV& message, std::string_view found_in) {
  std::string line;
  AppendResultLine(line, message, found_in);
  return line;
}

char* PutCheckedRow(const Kernel& kernel, char* to, std::string_view record, std::string_view found_in_field) {
  RawField fields[5];
  const size_t count = kernel.take_apart(record, fields, 5);
  // A field that needs no quotes is copied as it stands; a quoted one that
  // does is its bytes with their quotes, once CRLF is made LF; a quoted one
  // that does not loses its quotes.
  // A field's bytes lie in the record, which is readable 63 bytes past its
  // end: they are copied whole 32-byte pieces at a time, into the slack.
  const auto put = [&to](const char* from, size_t n) {
    for (size_t i = 0; i < n; i += 32) {
      std::memcpy(to + i, from + i, 16);
      std::memcpy(to + i + 16, from + i + 16, 16);
    }
    to += n;
  };
  for (size_t i = 0; i < count; ++i) {
    const RawField& field = fields[i];
    if (!field.needs_quotes) {
      put(field.bytes.data(), field.bytes.size());
    } else if (!field.holds_cr) {
      put(field.bytes.data() - 1, field.bytes.size() + 2);  // the quoted bytes as they stand
    } else {
      std::string lf_only = "\"";
      AppendLfOnly(lf_only, field.bytes);
      lf_only += '"';
      std::memcpy(to, lf_only.data(), lf_only.size());
      to += lf_only.size();
    }
    *to++ = ',';
  }
  std::memcpy(to, found_in_field.data(), found_in_field.size());
  return to + found_in_field.size();
}

void AppendCheckedRow(const Kernel& kernel, std::string& out, std::string_view record,
                      std::string_view found_in_field) {
  const size_t start = out.size();
  out.resize(start + CheckedRowRoom(record, found_in_field));
  char* const end = PutCheckedRow(kernel, out.data() + start, record, found_in_field);
  out.resize(static_cast<size_t>(end - out.data()));
}

}  // namespace msgfind
