// Every way of reading an export (the exact reader alone, and the fast
// scanner with each kernel, the exact reader behind it) must give the same
// records and the same full error text: on the reader's case table at every
// read size and several buffer sizes, and against the exact reader on
// random inputs. A kernel this CPU cannot run is skipped.
#include "search/read/read_csv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "kernels.h"
#include "reader_cases.h"
#include "reader_driver.h"
#include "search/read/export_reader.h"
#include "search/scan/scan_function.h"
#include "temp_export.h"

namespace msgfind {
namespace {

using reader_driver::Outcome;

// The source gives at most `piece` bytes a call (0: as many as asked).
Outcome ScanAll(std::string_view input, const Kernel* kernel, size_t buffer, size_t piece, const std::string& wanted) {
  return reader_driver::Scan(input, wanted, kernel, buffer, {piece == 0 ? input.size() + 1 : piece});
}

// The case table's records as an outcome, result lines included.
Outcome Expected(const reader_cases::ReaderOutcome& table) {
  Outcome whole;
  whole.error = table.error;
  for (const auto& record : table.records) reader_driver::AddRecord(whole, record);
  return whole;
}

// Pulls every piece; the failure text, or "" at the end.
std::string PullAll(ExportReader& reader) {
  for (;;) {
    switch (reader.Next()) {
      case ExportReader::Pulled::Failed: return reader.failure();
      case ExportReader::Pulled::End: return "";
      default: break;
    }
  }
}

void ExpectSame(const Outcome& got, const Outcome& expected) {
  EXPECT_EQ(got.error, expected.error);
  EXPECT_EQ(got.records, expected.records);
  EXPECT_EQ(got.rows, expected.rows);
}

constexpr size_t kBufferSizes[] = {1, 64, 100, 128, 4096, 256 * 1024};

class Kernels : public ::testing::TestWithParam<std::tuple<const Kernel*, reader_cases::ReaderCase>> {};

// Each case is searched for each first field its records hold and for one
// they do not: the kernel must give exactly the records with that first field.
TEST_P(Kernels, Table) {
  const auto& [kernel, c] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  std::set<std::string> wanted_values = {"absent"};
  for (const auto& record : c.expected.records) wanted_values.insert(record[0]);
  for (const std::string& wanted : wanted_values) {
    const Outcome expected = reader_driver::Filtered(Expected(c.expected), wanted);
    for (size_t buffer : kBufferSizes) {
      for (size_t piece : reader_cases::kPieceSizes) {
        SCOPED_TRACE("wanted " + wanted + ", buffer " + std::to_string(buffer) + ", piece " + std::to_string(piece));
        ExpectSame(ScanAll(c.input, kernel, buffer, piece, wanted), expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, Kernels,
                         ::testing::Combine(::testing::ValuesIn(ExactAndEachKernel()),
                                            ::testing::ValuesIn(reader_cases::Cases())),
                         [](const auto& param_info) {
                           return KernelName(std::get<0>(param_info.param)) + "_" +
                                  std::string(std::get<1>(param_info.param).name);
                         });

// Random exports built from the pieces that matter to the dialect: mostly
// well-formed records with quoted and unquoted fields, doubled quotes, line
// breaks in quotes and CRLF, now and then a stray quote, CR or comma, and
// records long enough to cross blocks and buffers.
// With `regular`, many records and no CRLF, empty line or stray byte but
// now and then a field more: blocks the fast scanner checks whole.
std::string RandomExport(std::mt19937_64& rng, bool regular = false) {
  static const char* const kFields[] = {
      "1", "a", "\"1\"", "\"a\"", "", "\"\"", "xyz", "\"x,y\"", "\"q\"\"q\"", "\"l\nl\"", "\"c\r\nc\"", "\"\"\"\"",
      "\"1\"\"\"", "1 ", "\xc3\xa9", "\"\xc3\xa9\"",
      // long ids, their prefixes and one byte more, and an id with a comma
      "1234567", "12345678", "123456789", "\"12345678\"", "123456789012345678", "\"123456789012345678\"",
      "12345678901234567", "1234567890123456789", "123456789012345679", "\"a,b\"", "\"a,b\"\"\"",
      // the 18-byte id with its first and last eight bytes, but not its ninth
      "123456780012345678"};
  static const char* const kStray[] = {"\"", "\r", ",", "\n", "\r\n", "x\"", "\"\"x"};
  std::string out;
  const size_t records = regular ? rng() % 200 : rng() % 40;
  const size_t fields = 1 + rng() % 7;
  for (size_t r = 0; r < records; ++r) {
    if (!regular && rng() % 8 == 0) out += rng() % 2 ? "\n" : "\r\n";  // an empty line
    for (size_t f = 0; f < fields; ++f) {
      if (f > 0) out += ',';
      if (rng() % 16 == 0) {
        // long enough to cross blocks, quoted or not; a quoted one may hold,
        // in any of its blocks, a byte its row must keep in quotes
        static const char* const kInside[] = {",", "\"\"", "\n", "\r\n"};
        std::string inside(rng() % 300, 'z');
        if (rng() % 2 && !inside.empty()) inside.insert(rng() % inside.size(), kInside[rng() % std::size(kInside)]);
        out += rng() % 2 ? "\"" + inside + "\"" : std::string(rng() % 300, 'y');
      } else {
        out += kFields[rng() % std::size(kFields)];
      }
      if (!regular && rng() % 60 == 0) out += kStray[rng() % std::size(kStray)];
    }
    if (rng() % (regular ? 300 : 40) == 0) out += ",extra";
    out += !regular && rng() % 3 == 0 ? "\r\n" : "\n";
  }
  if (!out.empty() && rng() % 4 == 0) out.pop_back();  // no line end, or a CR alone, at the end
  return out;
}

class KernelDifferential : public ::testing::TestWithParam<const Kernel*> {};

TEST_P(KernelDifferential, SameAsExactReader) {
  const Kernel* const kernel = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  std::mt19937_64 rng(20240601);
  for (int round = 0; round < 4000; ++round) {
    const std::string input = RandomExport(rng, round >= 3000);
    static const char* const kWanted[] = {"1", "a", "", "12345678", "123456789012345678", "a,b"};
    const std::string wanted = kWanted[rng() % std::size(kWanted)];
    const size_t buffer = 1 + rng() % 2048;
    const size_t piece = rng() % 700;
    const Outcome expected = ScanAll(input, nullptr, 4096, 0, wanted);
    const Outcome got = ScanAll(input, kernel, buffer, piece, wanted);
    ASSERT_EQ(got.error, expected.error) << "input: " << ::testing::PrintToString(input);
    ASSERT_EQ(got.records, expected.records) << "input: " << ::testing::PrintToString(input);
    ASSERT_EQ(got.rows, expected.rows) << "input: " << ::testing::PrintToString(input);
    if (expected.error.empty()) {
      ASSERT_EQ(got.end.first_record_line, expected.end.first_record_line);
      ASSERT_EQ(got.end.fields_per_record, expected.end.fields_per_record);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, KernelDifferential, ::testing::ValuesIn(ExactAndEachKernel()),
                         [](const auto& param_info) { return KernelName(param_info.param); });

// The scanner lists a bounded number of candidates at a time and stops
// after the last one it can hold; on exports where most records match, every
// kernel must still give every record, and the error after them.
struct Tail {
  const char* name;
  const char* bytes;  // after three lists' worth of records, most of them matching
};

void PrintTo(const Tail& tail, std::ostream* os) { *os << tail.name; }

class ManyMatches : public ::testing::TestWithParam<std::tuple<const Kernel*, Tail>> {};

TEST_P(ManyMatches, AsExactReader) {
  const auto& [kernel, tail] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  std::string input;
  for (size_t r = 0; r < 3 * ScanMatches::kMax; ++r) {
    input += r % 7 == 0 ? "2,b\n" : r % 3 == 0 ? "\"1\",\"x\r\ny\"\r\n" : "1,a\n";
  }
  input += tail.bytes;
  const Outcome expected = ScanAll(input, nullptr, 4096, 0, "1");
  // the input is as meant: many candidates, and an error with a tail
  EXPECT_EQ(expected.error.empty(), *tail.bytes == '\0');
  if (*tail.bytes == '\0') {
    EXPECT_GT(expected.records.size(), 2 * ScanMatches::kMax) << "the list fills at least twice";
  }
  for (size_t buffer : {size_t{64}, size_t{100}, size_t{4096}, size_t{256 * 1024}}) {
    SCOPED_TRACE("buffer " + std::to_string(buffer));
    ExpectSame(ScanAll(input, kernel, buffer, 0, "1"), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, ManyMatches,
                         ::testing::Combine(::testing::ValuesIn(ExactAndEachKernel()),
                                            ::testing::Values(Tail{"no_tail", ""}, Tail{"extra_field", "1,a,extra\n"},
                                                              Tail{"bad_quote", "\"1\"x,a\n"})),
                         [](const auto& param_info) {
                           return KernelName(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
                         });

// The bytes of one read are checked before the next read: a fault in them
// is reported, not the failure of a read that follows (or a pipe that stays
// open), on every kernel and whatever the buffer's size.
struct FirstRead {
  const char* name;
  std::string bytes;
  std::string error;
};

void PrintTo(const FirstRead& row, std::ostream* os) { *os << row.name; }

class EarlyFault : public ::testing::TestWithParam<std::tuple<const Kernel*, FirstRead>> {};

TEST_P(EarlyFault, Found) {
  const auto& [kernel, row] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  for (size_t buffer : {size_t{64}, size_t{4096}, size_t{256 * 1024}}) {
    std::string_view left = row.bytes;
    const ExportSource source{[&](char* to, size_t size) {
                                if (left.empty()) return sys::ReadResult{0, EIO};
                                const size_t n = std::min(size, left.size());
                                std::memcpy(to, left.data(), n);
                                left.remove_prefix(n);
                                return sys::ReadResult{n, 0};
                              },
                              "fifo"};
    ExportReader reader(source, "K", kernel != nullptr ? kernel->scan : nullptr, buffer, 5);
    EXPECT_EQ(PullAll(reader), row.error) << "buffer " << buffer;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, EarlyFault,
    ::testing::Combine(
        ::testing::ValuesIn(ExactAndEachKernel()),
        ::testing::Values(FirstRead{"bad_quote", "K,\"x\"y,c,d,e\n",
                                    "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
                          FirstRead{"wrong_field_count", "a,b,c,d,e\nf,g\n",
                                    "record on line 2: wrong number of fields"},
                          FirstRead{"bare_quote_long_field", "a,b,c,d,e\n" + std::string(500, 'x') + "\"",
                                    "parse error on line 2, column 501: bare \" in non-quoted-field"})),
    [](const auto& param_info) {
      return KernelName(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
    });

TEST(ExportReader, ReadFailureHasItsText) {
  const ExportSource source{[](char*, size_t) { return sys::ReadResult{0, EISDIR}; }, "dir.csv"};
  ExportReader reader(source, "1", BestKernel().scan, 4096, 5);
  EXPECT_EQ(PullAll(reader), "read dir.csv: is a directory");
  EXPECT_EQ(reader.Next(), ExportReader::Pulled::Failed) << "a failed reader stays failed";
}

// Reads the export at `path` for 7, records of at least 5 fields, into
// `file`; the records handed out, one a line, as "checked: BYTES" or
// "read: FIELD|FIELD|...", go to `handed`. Returns the failure text.
std::optional<std::string> ReadHanding(const std::string& path, ExportFile& file, std::string& handed) {
  MatchReading reading(path, file, BestKernel().scan, "7", 5);
  for (MatchReading::Pulled pulled; (pulled = reading.Next()) != MatchReading::Pulled::End;) {
    if (pulled == MatchReading::Pulled::Failed) return reading.failure();
    if (pulled == MatchReading::Pulled::Checked) {
      const CheckedRun run = reading.checked();
      for (const RecordSpan& record : run.records)
        handed += "checked: " + std::string(run.base + record.begin, record.size);
      continue;
    }
    const CsvRecord& record = reading.record();
    EXPECT_GE(record.size(), size_t{5});
    handed += "read: ";
    for (size_t i = 0; i < record.size(); ++i) handed.append(record[i]).append("|");
    handed += "\n";
  }
  return std::nullopt;
}

// Reading as the search pulls it: the matching records handed out
// in file order, checked runs and exact records alike, each of at least the
// fields asked for; the file left open after a whole reading (the records
// kept by place are read again from it), and closed after every failure.
class ReadCsvFile : public testing::Test {
 protected:
  // Reads `bytes` as the export e.csv for 7; the records handed over, one
  // a line, as "checked: BYTES" or "read: FIELD|FIELD|...".
  std::optional<std::string> Read(const std::string& bytes, std::string& handed, ExportFile& file) const {
    export_.Write(bytes);
    return ReadHanding(path_, file, handed);
  }
  TempExport export_;
  const std::string& path_ = export_.path();
};

TEST_F(ReadCsvFile, HandsMatchingRecordsInFileOrderAndStaysOpen) {
  std::string handed;
  ExportFile file;
  std::string bytes = "7,a,b,c,d\n8,x,x,x,x\n7,cr\rdata,b,c,d\n";
  for (int i = 0; i < 8; ++i) bytes += "8,past the exact reader's piece,x,x,x\n";
  bytes += "\"7\",a,b,c,d\n";
  ASSERT_EQ(Read(bytes, handed, file), std::nullopt);
  EXPECT_EQ(handed, "checked: 7,a,b,c,d\nread: 7|cr\rdata|b|c|d|\nchecked: \"7\",a,b,c,d\n");
  char first[2] = {};
  EXPECT_EQ(file.ReadAt(first, 2, 0), std::nullopt) << "open for the reading again";
  EXPECT_EQ(std::string(first, 2), "7,");
}

TEST_F(ReadCsvFile, FailureTextsCloseTheFile) {
  const struct {
    const char* name;
    std::string bytes;  // empty: no file
    std::string failure;
  } cases[] = {
      {"missing", "", "open " + path_ + ": no such file or directory"},
      {"too_few_fields", "7,a,b,c\n", "record on line 1: 4 fields, need at least 5"},
      {"malformed_after_a_match", "7,a,b,c,d\n7,a\"b,c,d,e\n",
       "parse error on line 2, column 4: bare \" in non-quoted-field"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(path_.c_str());
    std::string handed;
    ExportFile file;
    const std::optional<std::string> failure =
        c.bytes.empty() ? ReadHanding(path_, file, handed) : Read(c.bytes, handed, file);
    EXPECT_EQ(failure, c.failure);
    char byte = 0;
    EXPECT_EQ(file.ReadAt(&byte, 1, 0), "read " + path_ + ": bad file descriptor") << "closed";
  }
}

}  // namespace
}  // namespace msgfind
