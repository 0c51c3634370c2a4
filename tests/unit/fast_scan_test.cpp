// Where the fast scanner stops, and why, on every instruction set this CPU
// runs: the record start it stops at with the line and field count there,
// the byte the exact reader must pass after an irregularity, and the
// records it lists: exactly those whose first field is the wanted one.
#include "search/scan/fast_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "kernels.h"
#include "search/scan/classifiers.h"
#include "search/scan/fast_scanner.h"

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

// A record of `size` bytes with `fields` fields: `first`, then empty
// fields, the last one filled with x up to the size.
std::string Rec(const std::string& first, size_t fields, size_t size) {
  return first + std::string(fields - 1, ',') + std::string(size - first.size() - fields, 'x') + "\n";
}

// `count` records of `size` bytes and 3 fields, the first field "1" every
// third record and "2" otherwise, from offset 0; and the spans of the "1"s.
std::string Thirds(size_t count, size_t size) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += Rec(i % 3 == 0 ? "1" : "2", 3, size);
  return out;
}
std::vector<std::pair<size_t, size_t>> ThirdsListed(size_t count, size_t size) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < count; i += 3) out.emplace_back(i * size, size);
  return out;
}

std::vector<StopCase> StopCases() {
  const std::string row63 = std::string(61, 'x') + ",y\n";  // 64 bytes: ends on the block's last byte
  const std::string short_ones =
      "1,a\n12,b\n123,c\n1234,d\n\"12\",e\n2,f\n\"1\",g\n" + Rec("x", 2, 25) + Rec("x", 2, 64);
  const RecordStart two_fields = {1, 2, 1};  // resumed where the field count is known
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
      {"candidates_full", Records("1,a\n", ScanMatches::kMax + 3), "1", {}, Reason::MatchesFull, 4 * ScanMatches::kMax, 0, {ScanMatches::kMax + 1, 2, 1}, Every(4, 4, ScanMatches::kMax)},
      {"wrong_field_count", "1,b\nc,d,e\n1,g\n", "1", {}, Reason::Irregular, 4, 10, {2, 2, 1}, {{0, 4}}},
      {"wrong_count_from_resume", "a,b\n", "1", {10, 3, 1}, Reason::Irregular, 0, 4, {10, 3, 1}, {}},
      {"bare_quote_in_field", "1,b\nc,x\"y\n1,g\n", "1", {}, Reason::Irregular, 4, 8, {2, 2, 1}, {{0, 4}}},
      {"byte_after_closing_quote", "a,b\n\"c\"x,d\n", "1", {}, Reason::Irregular, 4, 8, {2, 2, 1}, {}},
      {"cr_outside_quotes_alone", "a,b\n1,b\rc\n", "1", {}, Reason::Irregular, 4, 9, {2, 2, 1}, {}},
      {"cr_alone_at_block_end", "a,b\n" + std::string(57, 'x') + ",y\ra,b\n", "1", {}, Reason::Irregular, 4, 65, {2, 2, 1}, {}},
      {"irregular_in_later_block", row63 + row63 + "a\"b,c\n", "1", {}, Reason::Irregular, 128, 130, {3, 2, 1}, {}},
      // Blocks whole records run through at once where the CPU's pdep is fast.
      {"one_field_empty_lines", "\"\"\n" + Records("a\n", 30) + "\n" + "\n\"\"\n" + Records("a\n", 30), "", {1, 1, 1}, Reason::NeedBytes, 128, 0, {65, 1, 1}, {{0, 3}, {65, 3}}},
      {"one_field_crlf_empty_line", "\"\"\n" + Records("a\n", 29) + "\r\nb" + "\n" + Records("a\n", 31) + "x", "", {1, 1, 1}, Reason::NeedBytes, 127, 0, {64, 1, 1}, {{0, 3}}},
      {"one_field_crlf_split", "\"\"\n" + Records("a\n", 30) + "\r\n" + Records("a\n", 31) + "x", "", {1, 1, 1}, Reason::NeedBytes, 127, 0, {64, 1, 1}, {{0, 3}}},
      {"fields_past_64", Rec("1", 70, 140) + Rec("2", 70, 140) + Rec("1", 70, 140) + Rec("1", 70, 140) + Rec("2", 71, 140) + Rec("1", 70, 140), "1", {}, Reason::Irregular, 560, 700, {5, 70, 1}, {{0, 140}, {280, 140}, {420, 140}}},
      {"phase_across_blocks", Thirds(40, 7) + Rec("1", 3, 7), "1", {}, Reason::NeedBytes, 287, 0, {42, 3, 1}, [] { auto l = ThirdsListed(40, 7); l.emplace_back(280, 7); return l; }()},
      {"too_many_fields_in_block", Thirds(40, 7) + Rec("1", 4, 7) + Thirds(3, 7), "1", {}, Reason::Irregular, 280, 287, {41, 3, 1}, ThirdsListed(40, 7)},
      {"too_few_fields_in_block", Thirds(40, 7) + Rec("1", 2, 7) + Thirds(3, 7), "1", {}, Reason::Irregular, 280, 287, {41, 3, 1}, ThirdsListed(40, 7)},
      {"wrong_count_last_in_block", Thirds(15, 8) + Rec("2", 4, 8) + Thirds(9, 8), "1", {}, Reason::Irregular, 120, 128, {16, 3, 1}, ThirdsListed(15, 8)},
      {"too_many_fields_across_blocks", Thirds(9, 7) + Rec("2", 200, 300) + Thirds(3, 7), "1", {}, Reason::Irregular, 63, 363, {10, 3, 1}, ThirdsListed(9, 7)},
      {"empty_lines_mid_block_at_bit_0", Records("1,a\n", 7) + "\n" + Rec("2", 2, 35) + "\n" + Rec("1", 2, 63), "1", two_fields, Reason::NeedBytes, 128, 0, {12, 2, 1}, [] { auto l = Every(4, 4, 7); l.emplace_back(65, 63); return l; }()},
      {"first_four_bytes_only", "1234xxxx,a\n12345678,b\n\"1234567\",c\n1234567,d\n123456789,e\n\"12345678\",f\n" + Rec("x", 2, 59), "12345678", two_fields, Reason::NeedBytes, 128, 0, {8, 2, 1}, {{11, 11}, {56, 13}}},
      {"start_at_bit_63", "a,b\n" + Rec("a", 2, 59) + "1234,x\n" + Rec("a", 2, 58), "1234", two_fields, Reason::NeedBytes, 128, 0, {5, 2, 1}, {{63, 7}}},
      {"start_at_bit_62_quoted", "a,b\n" + Rec("a", 2, 58) + "\"1234\",x\n" + Rec("a", 2, 57), "1234", two_fields, Reason::NeedBytes, 128, 0, {5, 2, 1}, {{62, 9}}},
      {"start_at_bit_61", "a,b\n" + Rec("a", 2, 57) + "1234,x\n" + Rec("a", 2, 60), "1234", two_fields, Reason::NeedBytes, 128, 0, {5, 2, 1}, {{61, 7}}},
      {"open_match_after_record_loop", Rec("a", 2, 64) + "\n" + Rec("a", 2, 40) + Rec("1", 2, 40) + Rec("a", 2, 47), "1", two_fields, Reason::NeedBytes, 192, 0, {6, 2, 1}, {{105, 40}}},
      {"quoted_line_break_in_block", Rec("a", 2, 64) + Rec("a", 2, 32) + "\"x\ny\",z\n" + Rec("1", 2, 24) + "a,b,c\n", "1", two_fields, Reason::Irregular, 128, 134, {6, 2, 1}, {{104, 24}}},
      {"wanted_of_one_byte", short_ones, "1", two_fields, Reason::NeedBytes, 128, 0, {10, 2, 1}, {{0, 4}, {33, 6}}},
      {"wanted_of_two_bytes", short_ones, "12", two_fields, Reason::NeedBytes, 128, 0, {10, 2, 1}, {{4, 5}, {22, 7}}},
      {"wanted_of_three_bytes", short_ones, "123", two_fields, Reason::NeedBytes, 128, 0, {10, 2, 1}, {{9, 6}}},
  };
  // clang-format on
}

#if defined(__x86_64__)
// The avx2_pdep row's scan with the block path on every window, whatever
// the records' length (the row takes it where they are short).
ScanStop ScanWithBlockPath(const WantedField& wanted, std::string_view window, RecordStart& at, ScanMatches& found) {
  return ScanBlocksWith<block_classify::Avx2Pdep, true>(wanted, window, at, found);
}
#endif

// Every kernel, and the block path on its own.
std::vector<const Kernel*> ScanKernels() {
  std::vector<const Kernel*> kernels = EachKernel();
#if defined(__x86_64__)
  static const Kernel block_path = [] {
    Kernel kernel = AllKernels().back();
    for (const Kernel& row : AllKernels()) {
      if (row.name == "avx2_pdep") kernel = row;
    }
    kernel.name = "pdep_blocks";
    kernel.scan = ScanWithBlockPath;
    return kernel;
  }();
  kernels.push_back(&block_path);
#endif
  return kernels;
}

class Stops : public ::testing::TestWithParam<std::tuple<const Kernel*, StopCase>> {};

TEST_P(Stops, At) {
  const auto& [kernel, c] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  std::string window = c.input;
  window.resize((window.size() + 63) / 64 * 64, '\0');
  const FastScanner scanner(kernel->scan, c.wanted);
  RecordStart at = c.from;
  ScanMatches found;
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
                         ::testing::Combine(::testing::ValuesIn(ScanKernels()), ::testing::ValuesIn(StopCases())),
                         [](const auto& param_info) {
                           return KernelName(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
                         });

// Random windows of records with one field count, several blocks long:
// mostly plainly regular, so the block path takes whole blocks, now and
// then off the pattern (a field more or less, an empty line, a CR, a stray
// quote), with first fields that are the wanted value, share its first
// bytes, differ from it in one byte, or hold it quoted, with commas and
// line breaks in quotes. `plain`: a quote or a CR rare, as in most exports
// of short records, whose blocks then hold neither.
std::string RegularWindow(std::mt19937_64& rng, size_t fields, const std::string& wanted, bool plain) {
  const std::string near[] = {wanted,
                              "\"" + wanted + "\"",
                              wanted.substr(0, wanted.size() / 2),
                              wanted + "9",
                              "\"" + wanted + "\"\"\"",
                              wanted.substr(0, 4) + "x" + wanted.substr(std::min<size_t>(wanted.size(), 5)),
                              "2",
                              "\"\"",
                              ""};
  const char* const others[] = {"", "a", "xyz", "\"q,\nq\"", "\"\"\"\"", "\"a\r\nb\"", "1234567890"};
  const char* const off[] = {",", "\n", "\r\n", "\r", "\ra", "\"", "\n\n"};
  const bool often_off = rng() % 4 == 0;
  // Rare in a plain window: one in so many values may hold a quote or a CR.
  const size_t quoted_share = plain ? 20 : 1;
  const auto pick = [&](const auto& values) {
    for (;;) {
      const std::string value = values[rng() % std::size(values)];
      if (value.find_first_of("\"\r") == value.npos || rng() % quoted_share == 0) return value;
    }
  };
  std::string out;
  const size_t records = 1 + rng() % 90;
  for (size_t r = 0; r < records; ++r) {
    std::string first = pick(near);
    // Now and then the wanted value with one byte changed, anywhere in it.
    if (first == wanted && !wanted.empty() && rng() % 3 == 0) first[rng() % wanted.size()] = 'x';
    out += first;
    for (size_t f = 1; f < fields; ++f) {
      out += ',';
      out += rng() % 8 == 0 ? std::string(rng() % 90, 'y') : pick(others);
    }
    if (rng() % (often_off ? 20 : 400) == 0) out += pick(off);
    if (fields > 1 && rng() % (often_off ? 30 : 600) == 0) out.erase(out.rfind(','));
    out += '\n';
  }
  return out;
}

// Each stop of a scan resumed after every full list of candidates, with the
// records listed before it and where it left the scan, from the window's front.
struct Trace {
  std::vector<std::tuple<Reason, size_t, size_t, uint64_t, size_t, uint64_t>> stops;
  std::vector<std::pair<size_t, size_t>> listed;
  bool operator==(const Trace&) const = default;
};

// `dense`: each scan is told the last found matches as often as not, so
// its record loop compares first fields with no branch on their bytes.
template <class Scan>
Trace ScanThrough(Scan scan, std::string_view window, RecordStart at, bool dense = false) {
  Trace trace;
  for (size_t front = 0;;) {
    ScanMatches found;
    found.dense = dense;
    const ScanStop stop = scan(window.substr(front), at, found);
    for (size_t i = 0; i < found.count; ++i) {
      trace.listed.emplace_back(front + found.records[i].begin, found.records[i].size);
    }
    trace.stops.emplace_back(stop.reason, front + stop.checked,
                             stop.reason == Reason::Irregular ? stop.irregular_at : 0, at.line, at.fields_per_record,
                             at.first_record_line);
    if (stop.reason != Reason::MatchesFull) return trace;
    front += stop.checked;
  }
}

// Every kernel stops where the record loop stops, with the same records,
// lines and field counts, whichever way it compares first fields: the
// scalar classifier has no block path, so its scan is the record loop alone.
static_assert(!scan_detail::kBlockPath<block_classify::Scalar>);

class ScanRandom : public ::testing::TestWithParam<const Kernel*> {};

TEST_P(ScanRandom, SameAsRecordLoop) {
  const Kernel* const kernel = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  std::mt19937_64 rng(35);
  const std::string wanted_ones[] = {"1", "12", "123", "1234", "12345", "123456789012345678", ""};
  for (int round = 0; round < 3000; ++round) {
    const size_t fields = rng() % 5 == 0 ? 60 + rng() % 20 : 1 + rng() % 9;
    const std::string wanted = wanted_ones[rng() % std::size(wanted_ones)];
    std::string window = RegularWindow(rng, fields, wanted, round % 2 == 0);
    window.resize((window.size() + 63) / 64 * 64, '\0');
    RecordStart from;
    if (rng() % 2 == 0) from = {1 + rng() % 1000, rng() % 8 == 0 ? fields + 1 : fields, 1};
    const WantedField field(wanted);
    const Trace expected = ScanThrough(
        [&](std::string_view w, RecordStart& at, ScanMatches& found) {
          return ScanBlocksWith<block_classify::Scalar, false>(field, w, at, found);
        },
        window, from);
    const FastScanner scanner(kernel->scan, wanted);
    for (const bool dense : {false, true}) {
      const Trace got = ScanThrough(
          [&](std::string_view w, RecordStart& at, ScanMatches& found) { return scanner.Scan(w, at, found); }, window,
          from, dense);
      ASSERT_EQ(got, expected) << "wanted " << wanted << (dense ? ", dense" : "")
                               << ", input: " << ::testing::PrintToString(window);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanRandom, ::testing::ValuesIn(ScanKernels()),
                         [](const auto& param_info) { return KernelName(param_info.param); });

}  // namespace
}  // namespace msgfind
