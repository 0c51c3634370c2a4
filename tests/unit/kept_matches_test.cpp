// Matching records come back as the same rows in file order, whether they
// were kept as rows or by their place in the export and read again, spilled
// or not; an export that changes before it is read again is not trusted.
#include "search/keep/kept_matches.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels.h"
#include "search/process_steps.h"
#include "temp_export.h"

// Bytes read again that differ from the bytes first read while the file
// keeps its size and times: a write within the same tick of the clock, say.
// While `flip_read_again` is set, this binary's pread flips one bit in the
// middle of what it reads. While `fail_read_again` holds an error number,
// it fails with it; while `read_again_at_most` is set, it reads no more than
// that many bytes.
namespace {
std::atomic<bool> flip_read_again{false};
std::atomic<int> fail_read_again{0};
std::atomic<size_t> read_again_at_most{0};
}  // namespace

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
  if (const int err = fail_read_again) {
    errno = err;
    return -1;
  }
  if (const size_t most = read_again_at_most; most != 0 && size > most) size = most;
  const ssize_t got = real(fd, buffer, size, offset);
  if (got > 0 && flip_read_again) static_cast<char*>(buffer)[got / 2] ^= 1;
  return got;
}
extern "C" ssize_t pread(int fd, void* buffer, size_t size, off_t offset) { return pread64(fd, buffer, size, offset); }

namespace msgfind {
namespace {

// Checked records of several shapes, then a CR outside quotes that only the
// exact reader reads, so rows of both kinds are kept, then checked ones again.
const std::string kExport =
    "id,name,date,content,att,more\n"
    "7,ann,d1,plain,,x\n"
    "\"7\",\"ann\",\"d2\",\"a, comma\",\"\",\"x\"\r\n"
    "8,bob,d3,not ours,,x\n"
    "7,ann,d4,\"two\r\nlines \"\"q\"\"\",f.png,x\n"
    "7,ann,d5,cr\rdata,,x\n" +
    std::string(200, '\n') + "\"7\",ann,d6,\"last\",,\n";
const std::string kRows =
    "7,ann,d1,plain,,e.csv\n"
    "7,ann,d2,\"a, comma\",,e.csv\n"
    "7,ann,d4,\"two\nlines \"\"q\"\"\",f.png,e.csv\n"
    "7,ann,d5,\"cr\rdata\",,e.csv\n"
    "7,ann,d6,last,,e.csv\n";

template <class Row>
class KeptMatchesTest : public testing::TestWithParam<Row> {
 protected:
  void SetUp() override { Rewrite(kExport); }
  void Rewrite(const std::string& bytes, int flags = O_TRUNC) const { export_.Write(bytes, flags); }
  // Searches the export for 7, runs `between` after the reading, then
  // writes the rows out; returns them, and the failure text in `failure`.
  std::string Search(size_t rows_in_memory, size_t places_in_memory, const std::function<void()>& between,
                     std::optional<std::string>& failure, const Kernel& kernel = BestKernel()) const {
    ExportFile file;
    const ExportAgain again = ReadAgainFrom(file);
    KeptMatches kept(again, kernel, "7", "e.csv", rows_in_memory, places_in_memory);
    EXPECT_EQ(ReadAndKeep(path_, file, kernel, "7", kept), std::nullopt);
    EXPECT_EQ(kept.failure(), std::nullopt);
    between();
    std::string rows;
    failure = kept.WriteTo([&](std::string_view batch) {
      EXPECT_EQ(batch.back(), '\n') << "a batch of whole rows";
      rows += batch;
      return true;
    });
    return rows;
  }
  // Runs `check` with the bound of the rows kept in memory at which the
  // records are kept by place from the first record on, and from the second.
  static void ByPlaceFromTheFirstOrTheSecond(const std::function<void(size_t rows_in_memory)>& check) {
    for (size_t rows_in_memory : {size_t{0}, size_t{1}}) {
      SCOPED_TRACE("rows in memory: " + std::to_string(rows_in_memory));
      check(rows_in_memory);
    }
  }
  TempExport export_;
  const std::string& path_ = export_.path();
};

struct Shape {
  const char* name;
  size_t rows_in_memory, places_in_memory;
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

class SameRowsHoweverKept : public KeptMatchesTest<Shape> {};

TEST_P(SameRowsHoweverKept, Rows) {
  const Shape& shape = GetParam();
  for (const Kernel* kernel : EachKernel()) {
    if (!Runs(kernel)) continue;
    SCOPED_TRACE(KernelName(kernel));
    std::optional<std::string> failure;
    EXPECT_EQ(Search(
                  shape.rows_in_memory, shape.places_in_memory, [] {}, failure, *kernel),
              kRows);
    EXPECT_EQ(failure, std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Kept, SameRowsHoweverKept,
                         testing::Values(Shape{"rows", KeptMatches::kRowsInMemory, KeptMatches::kPlacesInMemory},
                                         Shape{"places", 0, KeptMatches::kPlacesInMemory},
                                         Shape{"places_spilled", 0, 1}, Shape{"rows_then_places", 1, 1}),
                         [](const testing::TestParamInfo<Shape>& row) { return row.param.name; });

// Records kept by place go in stretches of nearby records, cut where
// records lie far apart or a stretch grows long: long records in a row,
// one far from the others, and short ones, come back whole and in order.
TEST_F(SameRowsHoweverKept, StretchesCutWhereRecordsLieApart) {
  std::string bytes = "id,name,date,content,att,more\n", rows;
  const auto add = [&](const std::string& content) {
    bytes += "7,ann,d,\"" + content + "\",,x\n";
    rows += "7,ann,d," + content + ",,e.csv\n";
  };
  for (int i = 0; i < 40; ++i) add(std::to_string(i) + std::string(3000, 'l'));  // more than a stretch
  bytes += "8,bob,d," + std::string(40000, 'g') + ",,x\n";                       // a gap wider than stretches span
  add("far");
  for (int i = 0; i < 100; ++i) add("short " + std::to_string(i));
  Rewrite(bytes);
  for (size_t places_in_memory : {KeptMatches::kPlacesInMemory, size_t{1}}) {
    std::optional<std::string> failure;
    EXPECT_EQ(Search(
                  0, places_in_memory, [] {}, failure),
              rows)
        << "places in memory: " << places_in_memory;
    EXPECT_EQ(failure, std::nullopt);
  }
}

// A row longer than a batch, among rows read again: the exact reader reads
// its record (longer than the buffer), and the row goes out alone, whole.
class LongRow : public KeptMatchesTest<Shape> {};

TEST_F(LongRow, GoesOutAloneBetweenRowsReadAgain) {
  const std::string content(SpillQueue::kBatchSize + 100, 'c');
  Rewrite("id,name,date,content,att,more\n7,ann,d1,a,,x\n7,ann,d2," + content + ",,x\n7,ann,d3,b,,x\n");
  ExportFile file;
  const ExportAgain again = ReadAgainFrom(file);
  KeptMatches kept(again, BestKernel(), "7", "e.csv", 0, KeptMatches::kPlacesInMemory);
  ASSERT_EQ(ReadAndKeep(path_, file, BestKernel(), "7", kept), std::nullopt);
  std::vector<std::string> batches;
  EXPECT_EQ(kept.WriteTo([&](std::string_view batch) {
    batches.emplace_back(batch);
    return true;
  }),
            std::nullopt);
  const std::vector<std::string> expected = {"7,ann,d1,a,,e.csv\n", "7,ann,d2," + content + ",,e.csv\n",
                                             "7,ann,d3,b,,e.csv\n"};
  EXPECT_EQ(batches, expected);
}

// Changed between the reading and the reading again: grown, rewritten in
// place with the same size, or cut short. No row of it reaches the output,
// not even those kept as rows.
struct Change {
  const char* name;
  std::string bytes;  // written over the export
  int flags;          // of the open that writes them
};

void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

class ChangedExportIsNotReadAgain : public KeptMatchesTest<Change> {};

TEST_P(ChangedExportIsNotReadAgain, NoRows) {
  const Change& change = GetParam();
  ByPlaceFromTheFirstOrTheSecond([&](size_t rows_in_memory) {
    Rewrite(kExport);
    std::optional<std::string> failure;
    EXPECT_EQ(Search(
                  rows_in_memory, KeptMatches::kPlacesInMemory, [&] { Rewrite(change.bytes, change.flags); }, failure),
              "");
    EXPECT_EQ(failure, "read " + path_ + ": the export changed while it was searched");
  });
}

std::string SameSize() {
  std::string same_size = kExport;
  same_size[same_size.find("plain")] = 'P';
  return same_size;
}

INSTANTIATE_TEST_SUITE_P(Kept, ChangedExportIsNotReadAgain,
                         testing::Values(Change{"grown", "7,ann,d9,new,,x\n", O_APPEND},
                                         Change{"rewritten", SameSize(), O_TRUNC},
                                         Change{"cut_short", kExport.substr(0, 40), O_TRUNC}),
                         [](const testing::TestParamInfo<Change>& row) { return row.param.name; });

// A change that no size or time shows is caught by the checksum of the
// records read again: none of their rows goes out.
class ChangeNoTimeShows : public KeptMatchesTest<Shape> {};

TEST_F(ChangeNoTimeShows, NoRowsReadAgain) {
  std::optional<std::string> failure;
  flip_read_again = true;
  const std::string rows = Search(
      0, KeptMatches::kPlacesInMemory, [] {}, failure);
  flip_read_again = false;
  EXPECT_EQ(rows, "");
  EXPECT_EQ(failure, "read " + path_ + ": the export changed while it was searched");
}

// The reading again fails, or gives a few bytes at a time: a failure is
// the export's own read failure, before any row of the window goes out; a
// short read is read on until the window is whole, and its rows are all
// there.
struct ReadAgainFault {
  const char* name;
  int err;           // the error of every pread, or 0
  size_t at_most;    // the most bytes each pread gives, or 0
  const char* rows;  // the rows that go out
  bool fails;        // with "read PATH: input/output error"
};

void PrintTo(const ReadAgainFault& fault, std::ostream* os) { *os << fault.name; }

class ReadAgainFails : public KeptMatchesTest<ReadAgainFault> {};

TEST_P(ReadAgainFails, AsReadFailure) {
  const ReadAgainFault& fault = GetParam();
  ByPlaceFromTheFirstOrTheSecond([&](size_t rows_in_memory) {
    std::optional<std::string> failure;
    const std::string rows = Search(
        rows_in_memory, KeptMatches::kPlacesInMemory,
        [&] {
          fail_read_again = fault.err;
          read_again_at_most = fault.at_most;
        },
        failure);
    fail_read_again = 0;
    read_again_at_most = 0;
    if (fault.fails) {
      EXPECT_EQ(failure, "read " + path_ + ": input/output error");
      // Rows kept in memory before the places went out first, and only they.
      EXPECT_EQ(rows, kRows.substr(0, rows.size()));
      EXPECT_LT(rows.size(), kRows.size());
    } else {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(rows, fault.rows);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Kept, ReadAgainFails,
                         testing::Values(ReadAgainFault{"io_error", EIO, 0, "", true},
                                         ReadAgainFault{"five_bytes_at_a_time", 0, 5, kRows.c_str(), false}),
                         [](const testing::TestParamInfo<ReadAgainFault>& row) { return row.param.name; });

// Changed while its rows go out: cut short, or a later matching record's id
// rewritten with the same size. What went out is the rows before the change,
// whole; nothing after it, and no row of a record the export did not hold.
class ChangedWhileRowsGoOut : public KeptMatchesTest<Change> {};

TEST_P(ChangedWhileRowsGoOut, StopsAfterWholeRows) {
  const Change& change = GetParam();
  std::string bytes = "id,name,date,content,att,more\n", rows;
  for (int i = 0; i < 40000; ++i) {
    const std::string content = "message " + std::to_string(i) + std::string(40, 'm');
    bytes += "7,ann,d,\"" + content + "\",,x\n8,bob,d,other,,x\n";
    rows += "7,ann,d," + content + ",,e.csv\n";
  }
  Rewrite(bytes);
  for (size_t rows_in_memory : {size_t{0}, size_t{64} << 10}) {
    SCOPED_TRACE("rows in memory: " + std::to_string(rows_in_memory));
    ExportFile file;
    const ExportAgain again = ReadAgainFrom(file);
    KeptMatches kept(again, BestKernel(), "7", "e.csv", rows_in_memory, KeptMatches::kPlacesInMemory);
    ASSERT_EQ(ReadAndKeep(path_, file, BestKernel(), "7", kept), std::nullopt);
    std::string out;
    const std::optional<std::string> failure = kept.WriteTo([&](std::string_view batch) {
      if (out.empty()) {
        std::string changed = bytes.substr(0, bytes.size() / 2);
        if (change.flags == O_TRUNC && !change.bytes.empty()) {  // the same size, the last record's id rewritten
          changed = bytes;
          changed[bytes.rfind("\n7,") + 1] = '9';
        }
        Rewrite(changed);
      }
      out += batch;
      return true;
    });
    EXPECT_EQ(failure, "read " + path_ + ": the export changed while it was searched");
    EXPECT_FALSE(out.empty());
    EXPECT_LT(out.size(), rows.size() / 2);
    EXPECT_EQ(out, rows.substr(0, out.size())) << "whole rows of the export as it was read";
    EXPECT_EQ(out.back(), '\n');
    Rewrite(bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Kept, ChangedWhileRowsGoOut,
                         testing::Values(Change{"cut_short", "", O_TRUNC}, Change{"rewritten", "id", O_TRUNC}),
                         [](const testing::TestParamInfo<Change>& row) { return row.param.name; });

}  // namespace
}  // namespace msgfind
