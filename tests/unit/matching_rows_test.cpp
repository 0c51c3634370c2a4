// The rows of the records found again in a stretch (put_matching_rows),
// against the rows of the same records built a run at a time (put_rows),
// on stretches of every density and shape, walked a record at a time or,
// where lines are short, a block at a time, their room exactly what the
// reading again reserves (the sanitizers see a write past it).
#include "search/rows/matching_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "kernels.h"
#include "search/rows/row_suffix.h"

namespace msgfind {
namespace {

struct Shape {
  const char* name;
  std::string wanted;
  unsigned percent;     // of the records that match
  size_t fields;        // in every record
  size_t most_bytes;    // of a field past the first
  bool crlf = false;    // line ends
  bool quotes = false;  // some fields quoted, with commas, quotes and line ends inside
  bool empty_lines = false;
  bool some_long = false;  // one record in eight with a last field of 100 bytes
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

struct Stretch {
  std::string bytes;
  std::vector<RecordSpan> matching;
};

std::string Field(std::mt19937& random, const Shape& shape) {
  std::string field(random() % (shape.most_bytes + 1), 'a');
  for (char& c : field) c = static_cast<char>('a' + random() % 26);
  if (!shape.quotes || random() % 3 != 0) return field;
  static const char* const kInside[] = {",", "\"\"", "\r\n", "\n"};
  return "\"" + field + kInside[random() % 4] + field + "\"";
}

// A stretch that starts and ends with a matching record, as a kept one does.
Stretch MakeStretch(const Shape& shape, unsigned seed) {
  std::mt19937 random(seed);
  const std::string other = std::string(std::max<size_t>(shape.wanted.size(), 1), '7');
  const char* const line_end = shape.crlf ? "\r\n" : "\n";
  Stretch stretch;
  constexpr size_t kRecords = 400;
  for (size_t r = 0; r < kRecords; ++r) {
    if (shape.empty_lines && r != 0 && random() % 5 == 0) stretch.bytes += line_end;
    const bool match = r == 0 || r + 1 == kRecords || random() % 100 < shape.percent;
    std::string record = match ? shape.wanted : other;
    if (shape.quotes && random() % 4 == 0) record = "\"" + record + "\"";
    for (size_t f = 1; f < shape.fields; ++f) {
      const bool long_field = shape.some_long && f + 1 == shape.fields && random() % 8 == 0;
      record += "," + (long_field ? std::string(100, 'x') : Field(random, shape));
    }
    record += line_end;
    if (match)
      stretch.matching.push_back({static_cast<uint32_t>(stretch.bytes.size()), static_cast<uint32_t>(record.size())});
    stretch.bytes += record;
  }
  return stretch;
}

const Shape kShapes[] = {
    {"dense_short", "284915274617389056", 95, 5, 14},
    {"half_short", "284915274617389056", 50, 5, 14},
    {"sparse_short", "284915274617389056", 2, 5, 14},
    {"half_crlf", "284915274617389056", 50, 5, 14, true},
    {"half_quoted", "284915274617389056", 50, 6, 30, false, true},
    {"dense_quoted_crlf", "284915274617389056", 90, 5, 20, true, true},
    {"half_long", "284915274617389056", 50, 5, 120},
    {"half_four_fields", "284915274617389056", 50, 4, 14},
    {"half_empty_lines", "284915274617389056", 50, 5, 14, true, false, true},
    {"dense_short_id", "31337", 90, 5, 14},
    {"dense_long_id", std::string(60, '9'), 90, 5, 14},
    {"empty_id_empty_lines", "", 50, 5, 14, true, false, true},
    {"empty_id_record_walk", "", 50, 5, 30, false, false, true},  // lines too long for a block walk
    {"half_six_fields", "284915274617389056", 50, 6, 14},
    {"half_five_quoted", "284915274617389056", 50, 5, 14, false, true},
    // Lines short enough for the walk a block at a time.
    {"dense_tiny", "31337", 90, 5, 1},
    {"half_tiny", "31337", 50, 5, 1},
    {"sparse_tiny", "31337", 2, 5, 1},
    {"half_tiny_quoted", "31337", 50, 5, 2, false, true},
    {"half_tiny_empty_lines", "31337", 50, 5, 1, true, false, true},
    {"half_tiny_one_byte_id", "1", 50, 5, 1},
    {"half_tiny_seven_fields", "31337", 50, 7, 1},
    {"half_tiny_long", "31337", 50, 5, 1, false, false, false, true},
    {"half_tiny_long_crlf", "31337", 50, 5, 1, true, false, false, true},
    {"dense_tiny_long_id", "284915274617389056", 90, 5, 0},
};

class Matching : public ::testing::TestWithParam<std::tuple<const Kernel*, Shape>> {};

TEST_P(Matching, AsRunRows) {
  const auto& [kernel, shape] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  const RowSuffix suffix("export.csv");
  for (unsigned seed = 0; seed < 8; ++seed) {
    Stretch stretch = MakeStretch(shape, seed);
    const size_t size = stretch.bytes.size();
    // Past the stretch, the bytes readable there are more records of the
    // wanted one's: none of them is the stretch's.
    std::vector<char> bytes(stretch.bytes.begin(), stretch.bytes.end());
    const std::string past = shape.wanted + ",a,b,c,d\n";
    while (bytes.size() < size + kReadPast) bytes.insert(bytes.end(), past.begin(), past.end());
    bytes.resize(size + kReadPast);
    const CheckedRun run{bytes.data(), 0, stretch.matching};
    std::string expected(RowsRoom(run, suffix.bytes()), '\0');
    expected.resize(static_cast<size_t>(kernel->put_rows(run, suffix.bytes(), expected.data()) - expected.data()));

    // Whatever the share of the stretches before.
    for (const bool mixed_share : {false, true}) {
      std::vector<char> room(MatchingRowsRoom(size, stretch.matching.size(), suffix.bytes()));
      const MatchingRows rows = kernel->put_matching_rows[mixed_share](
          std::string_view(bytes.data(), size), WantedField(shape.wanted), suffix.bytes(), room.data());
      const std::string at = "seed " + std::to_string(seed) + (mixed_share ? ", mixed share" : "");
      EXPECT_EQ(std::string(room.data(), rows.end), expected) << at;
      EXPECT_EQ(rows.count, stretch.matching.size()) << at;
      EXPECT_EQ(rows.first, 0u) << at;
      EXPECT_EQ(rows.last_end, size) << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Matching,
                         ::testing::Combine(::testing::ValuesIn(EachKernel()), ::testing::ValuesIn(kShapes)),
                         [](const auto& param_info) {
                           return KernelName(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace msgfind
