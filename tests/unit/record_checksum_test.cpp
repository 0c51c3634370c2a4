// A record read again is trusted only when its checksum is the one taken
// when it was validated: every byte it holds must count, with each
// checksum of the table.
#include "search/keep/record_checksum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace msgfind {
namespace {

class RecordChecksums : public testing::TestWithParam<const RecordChecksum*> {
 protected:
  void SetUp() override {
    if (!GetParam()->supported()) GTEST_SKIP() << GetParam()->name << " is not supported on this machine";
  }
};

// Every single byte changed, at every place of records of every length up
// to a few turns of every lane, and the record cut short by one byte.
TEST_P(RecordChecksums, EveryByteCounts) {
  const auto checksum = [&](std::string_view bytes) { return ChecksumOf(*GetParam(), bytes); };
  for (size_t size = 1; size <= 300; ++size) {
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

// A stretch's checksum is taken as its bytes come, in pieces of any size:
// the sum is the same as of all of them at once.
TEST_P(RecordChecksums, SameSumHoweverTheBytesCome) {
  std::string bytes;
  for (size_t i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7 + i / 13);
  const uint64_t whole = ChecksumOf(*GetParam(), bytes);
  std::mt19937 random(7);
  for (size_t piece = 1; piece <= 80; ++piece) {
    for (const bool at_random : {false, true}) {
      Checksum checksum(*GetParam());
      for (size_t at = 0; at < bytes.size();) {
        const size_t n = std::min(bytes.size() - at, at_random ? 1 + random() % (2 * piece) : piece);
        checksum.Take(std::string_view(bytes).substr(at, n));
        at += n;
      }
      EXPECT_EQ(checksum.Sum(), whole) << "pieces of " << piece << (at_random ? " or so" : "");
    }
  }
}

// Two pieces of the same bytes swapped: side by side, a few pieces apart
// (where the lanes come round again), and further (where a row's fixed
// words come round again).
TEST_P(RecordChecksums, SwappedPiecesAreNoticed) {
  std::string bytes;
  for (size_t i = 0; i < 4096; ++i) bytes += static_cast<char>(i * 11 + i / 29);
  const uint64_t validated = ChecksumOf(*GetParam(), bytes);
  for (const size_t apart : {1u, 2u, 4u, 8u, 16u, 32u, 64u}) {
    for (const size_t first : {0u, 3u, 37u}) {
      std::string swapped = bytes;
      char* const piece = swapped.data() + first * kChecksumPiece;
      std::swap_ranges(piece, piece + kChecksumPiece, piece + apart * kChecksumPiece);
      EXPECT_NE(ChecksumOf(*GetParam(), swapped), validated) << "pieces " << first << " and " << first + apart;
    }
  }
}

// The id of a message rewritten in place with the same size.
TEST_P(RecordChecksums, RewrittenIdIsNoticed) {
  const auto checksum = [&](std::string_view bytes) { return ChecksumOf(*GetParam(), bytes); };
  const std::string record = "284915274617389056,maple#0420,2024-03-02T18:04:11.512+00:00,anyone up for ranked?,,x\n";
  std::string rewritten = record;
  rewritten.replace(7, 11, "20000000000");
  EXPECT_NE(checksum(rewritten), checksum(record));
}

std::vector<const RecordChecksum*> EachChecksum() {
  std::vector<const RecordChecksum*> rows;
  for (const RecordChecksum& row : AllRecordChecksums()) rows.push_back(&row);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Keep, RecordChecksums, testing::ValuesIn(EachChecksum()),
                         [](const testing::TestParamInfo<const RecordChecksum*>& row) {
                           return std::string(row.param->name);
                         });

}  // namespace
}  // namespace msgfind
