// A record read again is trusted only when its checksum is the one taken
// when it was validated: every byte it holds must count, with each
// kernel's checksum.
#include "search/scan/record_checksum.h"

#include <gtest/gtest.h>

#include <string>

#include "kernels.h"

namespace msgfind {
namespace {

class RecordChecksums : public testing::TestWithParam<const Kernel*> {};

// Every single byte changed, at every place of records of every length up
// to a few lanes' worth, and the record cut short by one byte.
TEST_P(RecordChecksums, EveryByteCounts) {
  SKIP_UNLESS_RUNS(GetParam());
  const auto checksum = GetParam()->checksum;
  for (size_t size = 1; size <= 100; ++size) {
    std::string record;
    for (size_t i = 0; i < size; ++i) record += static_cast<char>('a' + i % 26);
    const uint64_t validated = checksum(record);
    EXPECT_EQ(checksum(std::string(record)), validated);
    EXPECT_NE(checksum(std::string_view(record).substr(0, size - 1)), validated) << size;
    for (size_t at = 0; at < size; ++at) {
      for (const char other : {'\0', 'A', static_cast<char>(record[at] ^ 1)}) {
        std::string changed = record;
        changed[at] = other;
        EXPECT_NE(checksum(changed), validated) << "size " << size << ", byte " << at;
      }
    }
  }
}

// The id of a message rewritten in place with the same size.
TEST_P(RecordChecksums, RewrittenIdIsNoticed) {
  SKIP_UNLESS_RUNS(GetParam());
  const auto checksum = GetParam()->checksum;
  const std::string record = "284915274617389056,maple#0420,2024-03-02T18:04:11.512+00:00,anyone up for ranked?,,x\n";
  std::string rewritten = record;
  rewritten.replace(7, 11, "20000000000");
  EXPECT_NE(checksum(rewritten), checksum(record));
}

INSTANTIATE_TEST_SUITE_P(Keep, RecordChecksums, testing::ValuesIn(EachKernel()),
                         [](const testing::TestParamInfo<const Kernel*>& row) { return KernelName(row.param); });

}  // namespace
}  // namespace msgfind
