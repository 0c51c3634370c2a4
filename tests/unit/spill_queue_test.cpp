// Kept units come back byte for byte, in order, in batches of whole units
// and as often as asked, whether they stayed in memory or went to the spill
// file; memory stays near its bound; a spill folder that cannot take them
// leaves them in memory.
#include "search/keep/spill_queue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pulled_batches.h"

namespace msgfind {
namespace {

// Units of every kind: empty, holding line feeds, far longer than a batch.
std::vector<std::string> Units() {
  std::vector<std::string> units = {"1,a,d,\"x,y\",,e.csv\n", "", "1,a,d,\"two\nlines\",,e.csv\n",
                                    std::string(5000, 'z') + "\n"};
  for (int i = 0; i < 300; ++i) units.push_back("1,author,date,message " + std::to_string(i) + ",,e.csv\n");
  units.push_back(std::string(20000, 'y'));
  units.push_back("after the long one\n");
  return units;
}

struct Shape {
  const char* name;
  size_t memory_bound;
  size_t batch_size;
  std::string spill_dir;  // empty for the temporary folder
};

class Shapes : public testing::TestWithParam<Shape> {};

TEST_P(Shapes, BackInOrder) {
  const Shape& shape = GetParam();
  SpillQueue kept(shape.memory_bound, shape.spill_dir.empty() ? SpillQueue::TemporaryFolder() : shape.spill_dir,
                  shape.batch_size);
  EXPECT_TRUE(kept.empty());
  const std::vector<std::string> units = Units();
  std::string expected;
  std::vector<size_t> unit_ends;  // where each unit ends in `expected`
  size_t longest = 0;
  for (const std::string& unit : units) {
    ASSERT_EQ(kept.Keep(unit.size(), [&](std::string& batch) { batch += unit; }), std::nullopt);
    expected += unit;
    unit_ends.push_back(expected.size());
    longest = std::max(longest, unit.size());
  }
  EXPECT_FALSE(kept.empty());
  for (int pass = 0; pass < 2; ++pass) {  // once for standard error, once for the result file
    SCOPED_TRACE("pass " + std::to_string(pass));
    std::string got;
    ASSERT_EQ(PullAll([cursor = SpillQueue::Cursor(kept)]() mutable { return cursor.Next(); },
                      [&](std::string_view batch) {
                        EXPECT_FALSE(batch.empty());
                        const size_t start = got.size();
                        got.append(batch);
                        // Each batch ends at the end of a unit ...
                        EXPECT_TRUE(std::binary_search(unit_ends.begin(), unit_ends.end(), got.size()))
                            << "batch ends at " << got.size();
                        // ... and one longer than the batch size holds one unit alone.
                        if (batch.size() > shape.batch_size + shape.batch_size / 2) {
                          auto first_end = std::upper_bound(unit_ends.begin(), unit_ends.end(), start);
                          EXPECT_EQ(*first_end, got.size())
                              << "batch of " << batch.size() << " bytes holds several units";
                        }
                      }),
              std::nullopt);
    EXPECT_TRUE(got == expected) << got.size() << " bytes, want " << expected.size();
  }
}

INSTANTIATE_TEST_SUITE_P(SpillQueue, Shapes,
                         testing::Values(Shape{"in_memory", SpillQueue::kMemoryBound, SpillQueue::kBatchSize},
                                         Shape{"in_memory_small_batches", SpillQueue::kMemoryBound, 64},
                                         Shape{"batches_of_one_byte", SpillQueue::kMemoryBound, 1},
                                         Shape{"all_spilled", 0, 64}, Shape{"spilled_past_4_KiB", 4096, 256},
                                         Shape{"spilled_in_large_batches", 0, 4096},
                                         Shape{"spill_folder_missing", 0, 64, "/nonexistent-msgfind-dir"},
                                         Shape{"spill_folder_is_a_file", 0, 64, "/dev/null"}),
                         [](const testing::TestParamInfo<Shape>& row) { return row.param.name; });

constexpr size_t kBound = 64 << 10, kBatch = 4 << 10, kUnits = 10000, kUnitSize = 100;

// The most memory kept units took while kUnits units were added, spilling
// to `dir`.
size_t MostMemory(const std::string& dir) {
  const std::string unit(kUnitSize, 'u');
  SpillQueue kept(kBound, dir, kBatch);
  size_t most = 0;
  for (size_t i = 0; i < kUnits; ++i) {
    EXPECT_EQ(kept.Keep(unit.size(), [&](std::string& batch) { batch += unit; }), std::nullopt);
    most = std::max(most, kept.memory_bytes());
  }
  return most;
}

// Memory is taken a batch at a time and stays within the bound and the
// batch being filled ...
TEST(SpillQueue, MemoryStaysNearItsBound) { EXPECT_LE(MostMemory(SpillQueue::TemporaryFolder()), kBound + 2 * kBatch); }

// ... and without a spill folder it grows past the bound.
TEST(SpillQueue, MemoryGrowsWithoutASpillFolder) {
  EXPECT_GT(MostMemory("/nonexistent-msgfind-dir"), kUnits * kUnitSize);
}

}  // namespace
}  // namespace msgfind
