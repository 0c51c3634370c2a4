#include "search/result_line.h"

#include "common/sys.h"

namespace msgfind {
namespace {

void AppendField(std::string& line, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    line.append(field);
    return;
  }
  line += '"';
  for (char c : field) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

DiscordCSV ToDiscordCSV(const CsvRecord& record) { return {record[0], record[1], record[2], record[3], record[4]}; }

std::string ResultLine(const DiscordCSV& message, std::string_view found_in) {
  std::string line;
  line.reserve(message.UserID.size() + message.Author.size() + message.Date.size() + message.Content.size() +
               message.Attachments.size() + found_in.size() + 16);
  for (std::string_view field : {message.UserID, message.Author, message.Date, message.Content, message.Attachments}) {
    AppendField(line, field);
    line += ',';
  }
  AppendField(line, found_in);
  return line;
}

int WriteLines(int fd, const std::vector<std::string>& lines) {
  constexpr size_t kBatch = 1 << 20;
  std::string batch;
  for (const std::string& line : lines) {
    if (!batch.empty() && batch.size() + line.size() + 1 > kBatch) {
      if (int err = sys::WriteAll(fd, batch)) return err;
      batch.clear();
    }
    batch.append(line).append("\n");
  }
  return batch.empty() ? 0 : sys::WriteAll(fd, batch);
}

}  // namespace msgfind
