#include "search/read_csv.h"

#include <fcntl.h>

#include <memory>
#include <string_view>

#include "common/failure_text.h"
#include "common/sys.h"

namespace msgfind {
namespace {

constexpr size_t kBufferSize = 256 * 1024;

// Runs the reader over the open descriptor to the end of the input.
std::optional<std::string> ReadRecords(int fd, const std::string& filename, CsvReader& reader,
                                       const std::function<void(const CsvRecord&)>& matched) {
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (;;) {
    sys::ReadResult got = sys::Read(fd, buffer.get(), kBufferSize);
    if (got.err != 0) return FailureText("read", filename, got.err);
    std::string_view input(buffer.get(), got.count);
    CsvReader::Status status;
    do {
      status = got.count == 0 ? reader.Finish() : reader.Feed(input);
      if (status == CsvReader::Status::Record) matched(reader.record());
      if (status == CsvReader::Status::Error) return FormatCsvError(reader.error());
    } while (status == CsvReader::Status::Record);
    if (status == CsvReader::Status::Done) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> ReadCsv(const std::string& filename, const std::string& first_field,
                                   const std::function<void(const CsvRecord&)>& matched, ExportShape& shape) {
  sys::Opened file = sys::Open(filename, O_RDONLY);
  if (file.fd < 0) return FailureText("open", filename, file.err);
  CsvReader reader(first_field);
  std::optional<std::string> failure = ReadRecords(file.fd, filename, reader, matched);
  (void)sys::Close(file.fd);  // read-only: nothing can be lost at close
  shape = {reader.first_record_line(), reader.fields_per_record()};
  return failure;
}

}  // namespace msgfind
