// Where the fast scanner stops, and why, on every instruction set this CPU
// runs: the record start it stops at with the line and field count there,
// the byte the exact reader must pass after an irregularity, and the
// records it lists: exactly those whose first field is the wanted one.
#include "search/scan/fast_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kernels.h"

namespace msgfind {
namespace {

using Reason = ScanStop::Reason;

struct StopCase {
  const char* name;
  std::string input;  // padded with NULs to whole blocks, as the reader pads the export's end
  std::string wanted;
  RecordStart from;  // where the scan starts
  Reason reason;
  size_t checked;
  size_t irregular_at;                              // Irregular only
  RecordStart at;                                   // where it stands after the stop
  std::vector<std::pair<size_t, size_t>> matching;  // {begin, size} of each record listed, in order
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::string Records(const std::string& record, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += record;
  return out;
}

std::vector<std::pair<size_t, size_t>> Every(size_t step, size_t size, size_t count) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < count; ++i) out.emplace_back(i * step, size);
  return out;
}

std::vector<StopCase> StopCases() {
  const std::string row63 = std::string(61, 'x') + ",y\n";  // 64 bytes: ends on the block's last byte
  // One row per case: name, input, wanted, start; reason, checked, irregular_at, point after; matching records.
  // clang-format off
  return {
      {"stops_at_last_record_start", "a,b\nc,d\ne,", "c", {}, Reason::NeedBytes, 8, 0, {3, 2, 1}, {{4, 4}}},
      {"first_field_compared_whole", "1,a\n12,b\n123,c\n\"12\",d\n", "12", {}, Reason::NeedBytes, 22, 0, {5, 2, 1}, {{4, 5}, {15, 7}}},
      {"empty_lines_skipped", "\n\r\na,b\n\nc,d\n", "c", {}, Reason::NeedBytes, 12, 0, {6, 2, 3}, {{8, 4}}},
      {"quoted_line_breaks_counted", "\"a\nb\",c\nd,e\n", "d", {}, Reason::NeedBytes, 12, 0, {4, 2, 1}, {{8, 4}}},
      {"crlf_records", "1,a\r\n\"x\r\ny\",b\r\n1,c\r\n", "1", {}, Reason::NeedBytes, 20, 0, {5, 2, 1}, {{0, 5}, {15, 5}}},
      {"record_ends_on_block_edge", row63 + "1,a\n", "1", {}, Reason::NeedBytes, 68, 0, {3, 2, 1}, {{64, 4}}},
      {"quoted_then_doubled_quote", "1,a\n\"1\"\"\",b\n\"1\",c\n", "1", {}, Reason::NeedBytes, 18, 0, {4, 2, 1}, {{0, 4}, {12, 6}}},
      {"comma_in_wanted_only_quoted", "a,b,c\n\"a,b\",c,d\n", "a,b", {}, Reason::NeedBytes, 16, 0, {3, 3, 1}, {{6, 10}}},
      {"long_id_middle_differs", "123456780012345678,a\n123456789012345678,b\n", "123456789012345678", {}, Reason::NeedBytes, 42, 0, {3, 2, 1}, {{21, 21}}},
      {"record_spans_blocks", "\"" + std::string(150, 'q') + "\",a\n1,b\n", "1", {}, Reason::NeedBytes, 159, 0, {3, 2, 1}, {{155, 4}}},
      {"candidates_full", Records("1,a\n", Candidates::kMax + 3), "1", {}, Reason::CandidatesFull, 4 * Candidates::kMax, 0, {Candidates::kMax + 1, 2, 1}, Every(4, 4, Candidates::kMax)},
      {"wrong_field_count", "1,b\nc,d,e\n1,g\n", "1", {}, Reason::Irregular, 4, 10, {2, 2, 1}, {{0, 4}}},
      {"wrong_count_from_resume", "a,b\n", "1", {10, 3, 1}, Reason::Irregular, 0, 4, {10, 3, 1}, {}},
      {"bare_quote_in_field", "1,b\nc,x\"y\n1,g\n", "1", {}, Reason::Irregular, 4, 8, {2, 2, 1}, {{0, 4}}},
      {"byte_after_closing_quote", "a,b\n\"c\"x,d\n", "1", {}, Reason::Irregular, 4, 8, {2, 2, 1}, {}},
      {"cr_outside_quotes_alone", "a,b\n1,b\rc\n", "1", {}, Reason::Irregular, 4, 9, {2, 2, 1}, {}},
      {"irregular_in_later_block", row63 + row63 + "a\"b,c\n", "1", {}, Reason::Irregular, 128, 130, {3, 2, 1}, {}},
  };
  // clang-format on
}

class Stops : public ::testing::TestWithParam<std::tuple<const Kernel*, StopCase>> {};

TEST_P(Stops, WhereExpected) {
  const auto& [kernel, c] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  std::string window = c.input;
  window.resize((window.size() + 63) / 64 * 64, '\0');
  const FastScanner scanner(*kernel, c.wanted);
  RecordStart at = c.from;
  Candidates found;
  const ScanStop stop = scanner.Scan(window, at, found);
  EXPECT_EQ(stop.reason, c.reason);
  EXPECT_EQ(stop.checked, c.checked);
  if (c.reason == Reason::Irregular) {
    EXPECT_EQ(stop.irregular_at, c.irregular_at);
  }
  EXPECT_EQ(at.line, c.at.line);
  EXPECT_EQ(at.fields_per_record, c.at.fields_per_record);
  EXPECT_EQ(at.first_record_line, c.at.first_record_line);
  std::vector<std::pair<size_t, size_t>> listed;
  for (size_t i = 0; i < found.count; ++i) listed.emplace_back(found.records[i].begin, found.records[i].size);
  EXPECT_EQ(listed, c.matching);
}

INSTANTIATE_TEST_SUITE_P(Scan, Stops,
                         ::testing::Combine(::testing::ValuesIn(EachKernel()), ::testing::ValuesIn(StopCases())),
                         [](const auto& param_info) {
                           return KernelName(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
                         });

}  // namespace
}  // namespace msgfind
