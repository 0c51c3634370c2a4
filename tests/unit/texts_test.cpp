// Failure texts, fatal-log timestamps, abort reports and result lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

#include "common/endings.h"
#include "common/failure_text.h"
#include "result_line_text.h"

namespace msgfind {
namespace {

TEST(FailureText, OperationPathAndReason) {
  // An empty path keeps its separating space, so the text reads "stat :" rather than "stat:".
  EXPECT_EQ(FailureText("stat", "", ENOENT), "stat : no such file or directory");
  EXPECT_EQ(FailureText("open", "a b.csv", EACCES), "open a b.csv: permission denied");
  EXPECT_EQ(FailureText("read", "d", EISDIR), "read d: is a directory");
  EXPECT_EQ(ErrnoReason(ENOSPC), "no space left on device");
  EXPECT_EQ(ErrnoReason(EMFILE), "too many open files");
  EXPECT_EQ(ErrnoReason(EIO), "input/output error");
  EXPECT_EQ(ErrnoReason(132), "operation not possible due to RF-kill");
  // Numbers without a text of their own, negative ones included, come out as "errno " and the
  // decimal value: -1 gives "errno -1".
  for (int n : {41, 58, 133, 134, 4095, -1}) EXPECT_EQ(ErrnoReason(n), "errno " + std::to_string(n));
}

struct TzRow {
  const char* name;
  const char* tz;
  std::time_t when;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows a failing row by its name.
void PrintTo(const TzRow& row, std::ostream* os) { *os << row.name; }

// Sets TZ for one test and puts back what it was.
class FatalLogTimestamp : public testing::TestWithParam<TzRow> {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("TZ");
    // Copied because a later setenv may invalidate getenv's pointer; nullopt keeps an unset TZ
    // apart from an empty one, so TearDown can restore either.
    saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
  }
  std::optional<std::string> saved_;
};

TEST_P(FatalLogTimestamp, FollowsTz) {
  const TzRow& row = GetParam();
  setenv("TZ", row.tz, 1);
  // When the rows share one process, LocalTimestamp has to notice each change of TZ, not keep the
  // first zone it saw.
  EXPECT_EQ(LocalTimestamp(row.when), row.expected);
}

// POSIX TZ offsets count westward, so "XYZ-9" is nine hours ahead of UTC: 22:13:20 becomes
// 07:13:20 the next day. The last two rows are one second apart, across the step to a five-digit
// year.
INSTANTIATE_TEST_SUITE_P(FatalLog, FatalLogTimestamp,
                         testing::Values(TzRow{"utc_epoch", "UTC", 0, "1970/01/01 00:00:00"},
                                         TzRow{"empty_is_utc", "", 1700000000, "2023/11/14 22:13:20"},
                                         TzRow{"east_of_utc", "XYZ-9", 1700000000, "2023/11/15 07:13:20"},
                                         TzRow{"west_of_utc", "ABC+5", 1700000000, "2023/11/14 17:13:20"},
                                         TzRow{"last_four_digit_year", "UTC", 253402300799, "9999/12/31 23:59:59"},
                                         TzRow{"five_digit_year", "UTC", 253402300800, "10000/01/01 00:00:00"}),
                         [](const testing::TestParamInfo<TzRow>& row) { return row.param.name; });

TEST(AbortReport, NamesTheActiveCallsInnermostFirst) {
  const Frame outer{"main", {}, nullptr};
  const Frame inner{"process", "exports/a.csv", &outer};
  EXPECT_EQ(AbortReportOf(AbortEnding("open exports/a.csv: permission denied", inner)),
            "panic: open exports/a.csv: permission denied\n\nprocess(\"exports/a.csv\")\nmain()\n");
}

TEST(ResultLine, QuotesOnlyFieldsThatNeedIt) {
  EXPECT_EQ(ResultLine({"1", "ann", "2024", "hi", ""}, "a.csv"), "1,ann,2024,hi,,a.csv");
  // A comma, quote, line feed or carriage return forces quoting, in the file name too.
  EXPECT_EQ(ResultLine({"1", "a,b", "d", "say \"hi\"\nok", "x\ry"}, "my,file.csv"),
            "1,\"a,b\",d,\"say \"\"hi\"\"\nok\",\"x\ry\",\"my,file.csv\"");
  // Spaces and a byte order mark don't; a lone quote is doubled and enclosed, giving four.
  EXPECT_EQ(ResultLine({"1", " spaced ", "\xef\xbb\xbf", "", "\""}, "f"), "1, spaced ,\xef\xbb\xbf,,\"\"\"\",f");
}

}  // namespace
}  // namespace msgfind
