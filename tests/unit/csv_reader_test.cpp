// The exact reader against a table of inputs, each fed whole and in pieces of
// several sizes: every feeding must give the same records or the same error.
#include "search/csv/csv_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "reader_cases.h"
#include "reader_driver.h"

namespace msgfind {
namespace {

using reader_cases::ReaderCase;

// Feeds `input` to `reader` in pieces of `piece` bytes (0: whole) and
// returns the records it gave, or its full error text.
reader_cases::ReaderOutcome ReadAll(std::string_view input, size_t piece, CsvReader& reader) {
  reader_driver::Outcome out = reader_driver::Drive(reader, input, {piece == 0 ? input.size() + 1 : piece});
  return {out.records, out.error};
}

class Cases : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Cases, AtEachPieceSize) {
  const ReaderCase& c = GetParam();
  for (size_t piece : reader_cases::kPieceSizes) {
    CsvReader reader;
    reader_cases::ReaderOutcome got = ReadAll(c.input, piece, reader);
    SCOPED_TRACE("piece size " + std::to_string(piece));
    EXPECT_EQ(got.error, c.expected.error);
    EXPECT_EQ(got.records, c.expected.records);
  }
}

INSTANTIATE_TEST_SUITE_P(Reader, Cases, ::testing::ValuesIn(reader_cases::Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Positions past 2^32 need 64-bit counters; checking the formatter alone is
// enough here, the counting itself is the same code at every size.
TEST(ReaderErrorText, LargePositions) {
  EXPECT_EQ(
      FormatCsvError({CsvError::Kind::BareQuote, 5000000000, 5000000001, 4294967297}),
      "record on line 5000000000; parse error on line 5000000001, column 4294967297: bare \" in non-quoted-field");
}

// Filtering by the first field gives exactly the matching records of the
// unfiltered read, still checks the rest, and fixes the field count from
// the first record even when that one is not given.
struct FilterRow {
  std::string_view name;
  std::string input;
  std::string wanted;
  reader_cases::ReaderOutcome expected;
};

void PrintTo(const FilterRow& row, std::ostream* os) { *os << row.name; }

class Filter : public ::testing::TestWithParam<FilterRow> {};

TEST_P(Filter, AtEachPieceSize) {
  const FilterRow& row = GetParam();
  for (size_t piece : reader_cases::kPieceSizes) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    CsvReader reader(row.wanted);
    reader_cases::ReaderOutcome got = ReadAll(row.input, piece, reader);
    EXPECT_EQ(got.error, row.expected.error);
    EXPECT_EQ(got.records, row.expected.records);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Filter,
    ::testing::Values(
        FilterRow{"exact_first_quoted_or_not",
                  "a,1\nb,2\na,3\nab,4\n\"a\",5\n",
                  "a",
                  {{{"a", "1"}, {"a", "3"}, {"a", "5"}}, ""}},
        FilterRow{"first_record_given", "x,1\nb,2\n", "x", {{{"x", "1"}}, ""}},
        FilterRow{"last_line_without_lf", "a,1\nb,2", "a", {{{"a", "1"}}, ""}},
        FilterRow{"count_fixed_by_unwanted", "b,1\na,2,3\n", "a", {{}, "record on line 2: wrong number of fields"}},
        FilterRow{"parse_error_in_unwanted",
                  "b,1\nc,\"2\"x\n",
                  "a",
                  {{}, "parse error on line 2, column 5: extraneous or missing \" in quoted-field"}},
        FilterRow{"empty_first_field", ",1\na,2\n", "", {{{"", "1"}}, ""}},
        FilterRow{"longer_first_field_unwanted", "aa,1\na,2\n", "a", {{{"a", "2"}}, ""}}),
    [](const auto& row) { return std::string(row.param.name); });

// A reader keeping the first fields of a record counts the others all the
// same: the field count is still checked.
TEST(ReaderFirstFields, KeepsOnlyTheFirstFields) {
  for (size_t piece : reader_cases::kPieceSizes) {
    CsvReader reader("a", 2);
    EXPECT_EQ(ReadAll("a,1,\"2\",3\nb,1,2,3\na,x,y,z\n", piece, reader).records,
              (std::vector<std::vector<std::string>>{{"a", "1"}, {"a", "x"}}));
    CsvReader counting("a", 2);
    EXPECT_EQ(ReadAll("a,1,2,3\na,1,2\n", piece, counting).error, "record on line 2: wrong number of fields");
  }
}

TEST(ReaderEnd, FirstRecordFixesLineAndFieldCount) {
  CsvReader reader;
  ReadAll("\n\na,b,c\n", 0, reader);
  EXPECT_EQ(reader.record_start().first_record_line, 3u);
  EXPECT_EQ(reader.record_start().fields_per_record, 3u);
  EXPECT_EQ(reader.record_start().line, 4u);
}

}  // namespace
}  // namespace msgfind
