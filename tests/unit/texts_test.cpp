// Failure texts, fatal-log timestamps, abort reports and result lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "common/endings.h"
#include "common/failure_text.h"
#include "search/result_line.h"

namespace msgfind {
namespace {

TEST(FailureText, OperationPathAndReason) {
  EXPECT_EQ(FailureText("stat", "", ENOENT), "stat : no such file or directory");
  EXPECT_EQ(FailureText("open", "a b.csv", EACCES), "open a b.csv: permission denied");
  EXPECT_EQ(FailureText("read", "d", EISDIR), "read d: is a directory");
  EXPECT_EQ(ErrnoReason(ENOSPC), "no space left on device");
  EXPECT_EQ(ErrnoReason(EMFILE), "too many open files");
  EXPECT_EQ(ErrnoReason(EIO), "input/output error");
  EXPECT_EQ(ErrnoReason(132), "operation not possible due to RF-kill");
  for (int n : {41, 58, 133, 134, 4095, -1}) EXPECT_EQ(ErrnoReason(n), "errno " + std::to_string(n));
}

TEST(FatalLog, TimestampFollowsTz) {
  struct Row {
    const char* tz;  // nullptr: unset
    std::time_t when;
    const char* expected;
  };
  const Row rows[] = {
      {"UTC", 0, "1970/01/01 00:00:00"},
      {"", 1700000000, "2023/11/14 22:13:20"},  // set but empty: UTC
      {"XYZ-9", 1700000000, "2023/11/15 07:13:20"},
      {"ABC+5", 1700000000, "2023/11/14 17:13:20"},
      {"UTC", 253402300799, "9999/12/31 23:59:59"},
      {"UTC", 253402300800, "10000/01/01 00:00:00"},
  };
  const char* saved = std::getenv("TZ");
  std::string restore = saved ? saved : "";
  for (const Row& row : rows) {
    setenv("TZ", row.tz, 1);
    EXPECT_EQ(LocalTimestamp(row.when), row.expected) << "TZ=" << row.tz;
  }
  if (saved)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
}

TEST(AbortReport, NamesTheActiveCallsInnermostFirst) {
  const Frame outer{"main", {}, nullptr};
  const Frame inner{"process", "exports/a.csv", &outer};
  EXPECT_EQ(AbortReport("open exports/a.csv: permission denied", inner),
            "panic: open exports/a.csv: permission denied\n\nprocess(\"exports/a.csv\")\nmain()\n");
}

TEST(ResultLine, QuotesOnlyFieldsThatNeedIt) {
  EXPECT_EQ(ResultLine({"1", "ann", "2024", "hi", ""}, "a.csv"), "1,ann,2024,hi,,a.csv");
  EXPECT_EQ(ResultLine({"1", "a,b", "d", "say \"hi\"\nok", "x\ry"}, "my,file.csv"),
            "1,\"a,b\",d,\"say \"\"hi\"\"\nok\",\"x\ry\",\"my,file.csv\"");
  EXPECT_EQ(ResultLine({"1", " spaced ", "\xef\xbb\xbf", "", "\""}, "f"), "1, spaced ,\xef\xbb\xbf,,\"\"\"\",f");
}

}  // namespace
}  // namespace msgfind
