// Matching records come back as the same rows in file order, whether they
// were kept as rows or by their place in the export and read again, spilled
// or not; an export that changes before it is read again is not trusted.
#include "search/keep/kept_matches.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernels.h"
#include "pulled_batches.h"
#include "search/keep/read_again.h"
#include "search/keep/record_checksum.h"
#include "search/process_steps.h"
#include "temp_export.h"

// Bytes read again that differ from the bytes first read while the file
// keeps its size and times: a write within the same tick of the clock, say.
// While `flip_read_again` is set, this binary's pread flips one bit in the
// middle of what it reads; while `flip_export_byte` is not negative, it
// flips one bit of the export's byte at that offset, when it reads it.
// While `fail_read_again` holds an error number,
// it fails with it; while `read_again_at_most` is set, it reads no more than
// that many bytes. While `interrupt_read_again` is set, every other pread
// and fstat is interrupted before it does anything, counted in
// `interrupted_preads` and `interrupted_fstats`.
namespace {
std::atomic<bool> flip_read_again{false};
std::atomic<int64_t> flip_export_byte{-1};
std::atomic<int> fail_read_again{0};
std::atomic<size_t> read_again_at_most{0};
std::atomic<bool> interrupt_read_again{false};
std::atomic<int> interrupted_preads{0}, interrupted_fstats{0};

// Whether this call is interrupted; every other one is while interrupting.
bool Interrupted(std::atomic<int>& interrupted, int& calls) {
  if (!interrupt_read_again || ++calls % 2 == 0) return false;
  ++interrupted;
  errno = EINTR;
  return true;
}
}  // namespace

extern "C" int fstat(int fd, struct stat* info) noexcept {
  using Fstat = int (*)(int, struct stat*);
  static const Fstat real = reinterpret_cast<Fstat>(dlsym(RTLD_NEXT, "fstat"));
  static int calls = 0;
  if (Interrupted(interrupted_fstats, calls)) return -1;
  return real(fd, info);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  using Pread = ssize_t (*)(int, void*, size_t, off_t);
  static const Pread real = reinterpret_cast<Pread>(dlsym(RTLD_NEXT, "pread64"));
  static int calls = 0;
  if (Interrupted(interrupted_preads, calls)) return -1;
  if (const int err = fail_read_again) {
    errno = err;
    return -1;
  }
  if (const size_t most = read_again_at_most; most != 0 && size > most) size = most;
  const ssize_t got = real(fd, buffer, size, offset);
  if (got > 0 && flip_read_again) static_cast<char*>(buffer)[got / 2] ^= 1;
  if (const int64_t at = flip_export_byte; at >= offset && at < offset + got)
    static_cast<char*>(buffer)[at - offset] ^= 1;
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

// The rows of the records the scanner hands over before the exact reader
// reads d5: one run, kept as one unit.
const std::string kRowsOfTheFirstRun = kRows.substr(0, kRows.find("7,ann,d5"));

// A bound of the rows kept in memory that an empty queue of rows is under
// and the queue with its first unit is past: the first run is kept as
// rows, every record after it by place.
const size_t kPastAnEmptyQueue = SpillQueue().memory_bytes() + 1;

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
    KeptMatches kept(file, kernel, "7", "e.csv", rows_in_memory, places_in_memory);
    EXPECT_EQ(ReadAndKeep(path_, file, kernel, "7", kept), std::nullopt);
    EXPECT_EQ(kept.failure(), std::nullopt);
    between();
    std::string rows;
    failure = PullAll([&] { return kept.NextBatch(); },
                      [&](std::string_view batch) {
                        EXPECT_EQ(batch.back(), '\n') << "a batch of whole rows";
                        rows += batch;
                        return true;
                      });
    return rows;
  }
  // Runs `check` with the bound of the rows kept in memory at which the
  // records are kept by place from the first record on, and from the first
  // record after the first run kept as rows (kRowsOfTheFirstRun).
  static void ByPlaceFromTheFirstOrLater(const std::function<void(size_t rows_in_memory)>& check) {
    for (size_t rows_in_memory : {size_t{0}, kPastAnEmptyQueue}) {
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
                                         Shape{"places_spilled", 0, 1},
                                         Shape{"rows_then_places", kPastAnEmptyQueue, 1}),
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
  bytes += "8,bob,d," + std::string(kGap + 1000, 'g') + ",,x\n";                 // a gap wider than stretches span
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

// A stretch grows across the scanner's hand-overs while the bytes it checked
// follow on: past a full list of candidates, across refills of the buffer.
// Its checksum then covers the bytes between two runs' records (a flip in
// a record between them is caught), and a stretch ends where the exact
// reader takes over (a record it reads lies in no stretch, which a scan
// again could not pass) and starts again after it.
struct StretchCase {
  const char* name;
  std::string bytes;          // the export
  std::string rows;           // its rows
  std::string flipped_after;  // a bit of the byte after this text is flipped when read again
  bool caught;                // then the rows do not go out
};

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

StretchCase Stretch(const char* name, const std::string& between, const std::string& flipped_after, bool caught) {
  // 400 matching records, 8 of bob's after each: more than a list of
  // candidates, past a refill of the buffer; `between` right after the 200th.
  StretchCase c{name, "id,name,date,content,att,more\n", "", flipped_after, caught};
  for (int i = 0; i < 400; ++i) {
    const std::string content = "m" + std::to_string(i);
    c.bytes += "7,ann,d," + content + ",,x\n";
    c.rows += "7,ann,d," + content + ",,e.csv\n";
    if (i == 199) c.bytes += between;
    for (int j = 0; j < 8; ++j) c.bytes += "8,bob,d," + std::string(100, 'b') + std::to_string(i) + ",,x\n";
  }
  return c;
}

const std::string kCrRecord = "8,bob,d,cr\rdata" + std::string(45, 'c') + ",,x\n";

class Stretches : public KeptMatchesTest<StretchCase> {};

TEST_P(Stretches, RowsOrChange) {
  const StretchCase& c = GetParam();
  Rewrite(c.bytes);
  ASSERT_GT(c.bytes.size(), size_t{300} << 10) << "more than the reader's buffer";
  ASSERT_EQ(kCrRecord.size(), 64u);
  for (const Kernel* kernel : EachKernel()) {
    if (!Runs(kernel)) continue;
    SCOPED_TRACE(KernelName(kernel));
    std::optional<std::string> failure;
    const std::string rows = Search(
        0, KeptMatches::kPlacesInMemory,
        [&] {
          if (!c.flipped_after.empty()) {
            flip_export_byte = static_cast<int64_t>(c.bytes.find(c.flipped_after) + c.flipped_after.size());
          }
        },
        failure, *kernel);
    flip_export_byte = -1;
    if (c.caught) {
      EXPECT_EQ(rows, "");
      EXPECT_EQ(failure, "read " + path_ + ": the export changed while it was searched");
    } else {
      EXPECT_EQ(rows, c.rows);
      EXPECT_EQ(failure, std::nullopt);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KeptMatches, Stretches,
                         testing::Values(Stretch("across_runs", "", "", false),
                                         // The bob records after the 128th matching one, handed in the next run.
                                         Stretch("between_runs_flipped", "", "7,ann,d,m127,,x\n8,bob,d,b", true),
                                         Stretch("near_the_end_flipped", "",
                                                 "8,bob,d," + std::string(100, 'b') + "398,", true),
                                         // A CR in a field outside quotes: the exact reader reads that
                                         // record, 64 bytes, and hands over again after it.
                                         Stretch("exact_reader_between", kCrRecord, "", false),
                                         Stretch("exact_bytes_flipped", kCrRecord, "8,bob,d,cr", false)),
                         [](const testing::TestParamInfo<StretchCase>& row) { return row.param.name; });

// A stretch read again is scanned again from its start: it must hold as
// many matching records as were found, the first at its start and the last
// ending it, in records of the export's number of fields; what lies past
// its end, a record that matches or one that is irregular, is not its own.
struct HeadCase {
  const char* name;
  std::string after;  // the export's bytes past the stretch
  int64_t count;      // the head's count, less the stretch's matching records
  int64_t begin;      // where the head starts, less the stretch's start
  bool changed;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class FoundAgain : public testing::TestWithParam<HeadCase> {};

TEST_P(FoundAgain, OnlyItsOwn) {
  const HeadCase& c = GetParam();
  const std::string before = "8,b,c,d,e\n", tail = "7,z,c,d,e\n";
  std::string stretch;
  for (int i = 0; i < 300; ++i) stretch += i % 3 == 1 ? "8,bob,d,e,f\n" : "7,a" + std::to_string(i) + ",c,d,e\n";
  const uint32_t matching = 200;
  // A stretch of one record after it, in the same window: the bytes past
  // the first stretch are read with it.
  const std::string bytes = before + stretch + c.after + tail;
  const TempExport written;
  written.Write(bytes);
  ExportFile file;
  ASSERT_EQ(file.Open(written.path()), std::nullopt);
  const std::string changed = "read " + written.path() + ": the export changed while it was searched";
  const RecordChecksum& checksum = BestRecordChecksum();
  const auto head = [&](uint64_t offset, uint64_t size, uint32_t count) {
    return StretchHead{offset, ChecksumOf(checksum, std::string_view(bytes).substr(offset, size)), size, count, 0};
  };
  for (const Kernel* kernel : EachKernel()) {
    if (!Runs(kernel)) continue;
    SCOPED_TRACE(KernelName(kernel));
    std::string rows;
    RowBatches batches;
    const RowSuffix suffix("e.csv");
    RereadWindow window(file, *kernel, checksum, "7", suffix, batches);
    const uint64_t offset = before.size() + static_cast<uint64_t>(c.begin);
    window.Add(head(offset, before.size() + stretch.size() - offset, static_cast<uint32_t>(matching + c.count)));
    window.Add(head(bytes.size() - tail.size(), tail.size(), 1));
    window.Write();
    batches.Seal();
    while (batches.sealed()) rows += batches.Take();
    EXPECT_EQ(window.failure(), c.changed ? std::optional<std::string>(changed) : std::nullopt);
    if (c.changed) {
      EXPECT_EQ(rows, "");
    } else {
      EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), matching + 1);
      EXPECT_EQ(rows.substr(0, 17), "7,a0,c,d,e,e.csv\n");
      EXPECT_EQ(rows.substr(rows.size() - 16), "7,z,c,d,e,e.csv\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(KeptMatches, FoundAgain,
                         testing::Values(HeadCase{"export_ends", "", 0, 0, false},
                                         HeadCase{"match_after", "7,a,c,d,e\n", 0, 0, false},
                                         HeadCase{"match_no_line_end_after", "7,a,c,d,e", 0, 0, false},
                                         HeadCase{"irregular_after", "7,\"a\"b,c,d,e\n", 0, 0, false},
                                         HeadCase{"other_field_count_after", "7,a\n", 0, 0, false},
                                         HeadCase{"quote_opened_after", "\"7,a,c,d,e\n", 0, 0, false},
                                         HeadCase{"one_more_than_found", "", 1, 0, true},
                                         HeadCase{"one_fewer", "", -1, 0, true},
                                         HeadCase{"before_first_match", "", 0, -10, true}),
                         [](const testing::TestParamInfo<HeadCase>& row) { return row.param.name; });

// A row longer than a batch, among rows read again: the exact reader reads
// its record (longer than the buffer), and the row goes out alone, whole.
class LongRow : public KeptMatchesTest<Shape> {};

TEST_F(LongRow, GoesOutAloneBetweenRowsReadAgain) {
  const std::string content(SpillQueue::kBatchSize + 100, 'c');
  Rewrite("id,name,date,content,att,more\n7,ann,d1,a,,x\n7,ann,d2," + content + ",,x\n7,ann,d3,b,,x\n");
  ExportFile file;
  KeptMatches kept(file, BestKernel(), "7", "e.csv", 0, KeptMatches::kPlacesInMemory);
  ASSERT_EQ(ReadAndKeep(path_, file, BestKernel(), "7", kept), std::nullopt);
  std::vector<std::string> batches;
  EXPECT_EQ(PullAll([&] { return kept.NextBatch(); },
                    [&](std::string_view batch) {
                      batches.emplace_back(batch);
                      return true;
                    }),
            std::nullopt);
  const std::vector<std::string> expected = {"7,ann,d1,a,,e.csv\n", "7,ann,d2," + content + ",,e.csv\n",
                                             "7,ann,d3,b,,e.csv\n"};
  EXPECT_EQ(batches, expected);
}

// Rows as dense as two fifths of the bytes checked go by place past their
// own, smaller bound; sparser rows stay in memory up to the rows' bound.
struct Density {
  const char* name;
  int every;  // one record in this many matches
  bool by_place;
};

void PrintTo(const Density& density, std::ostream* os) { *os << density.name; }

class DenseRows : public KeptMatchesTest<Density> {};

TEST_P(DenseRows, ByPlaceSooner) {
  const Density& density = GetParam();
  std::string bytes = "id,name,date,content,att,more\n", rows;
  for (int i = 0; i < 50000; ++i) {
    const std::string content = "message " + std::to_string(i);
    if (i % density.every == 0) {
      bytes += "7,ann,d," + content + ",,x\n";
      rows += "7,ann,d," + content + ",,e.csv\n";
    } else {
      bytes += "8,bob,d," + content + ",,x\n";
    }
  }
  Rewrite(bytes);
  ExportFile file;
  KeptMatches kept(file, BestKernel(), "7", "e.csv", KeptMatches::kRowsInMemory, KeptMatches::kPlacesInMemory,
                   size_t{16} << 10);
  ASSERT_EQ(ReadAndKeep(path_, file, BestKernel(), "7", kept), std::nullopt);
  EXPECT_EQ(kept.kept_by_place(), density.by_place);
  std::string out;
  EXPECT_EQ(PullAll([&] { return kept.NextBatch(); },
                    [&](std::string_view batch) {
                      out += batch;
                      return true;
                    }),
            std::nullopt);
  EXPECT_EQ(out, rows);
}

INSTANTIATE_TEST_SUITE_P(Kept, DenseRows,
                         testing::Values(Density{"every_record", 1, true}, Density{"half", 2, true},
                                         Density{"one_in_ten", 10, false}),
                         [](const testing::TestParamInfo<Density>& row) { return row.param.name; });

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
  ByPlaceFromTheFirstOrLater([&](size_t rows_in_memory) {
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
  bool interrupted;  // every other pread and fstat interrupted
  bool fails;        // with "read PATH: input/output error"; else all rows go out
};

void PrintTo(const ReadAgainFault& fault, std::ostream* os) { *os << fault.name; }

class ReadAgainFails : public KeptMatchesTest<ReadAgainFault> {};

TEST_P(ReadAgainFails, AsReadFailure) {
  const ReadAgainFault& fault = GetParam();
  ByPlaceFromTheFirstOrLater([&](size_t rows_in_memory) {
    std::optional<std::string> failure;
    interrupted_preads = interrupted_fstats = 0;
    const std::string rows = Search(
        rows_in_memory, KeptMatches::kPlacesInMemory,
        [&] {
          fail_read_again = fault.err;
          read_again_at_most = fault.at_most;
          interrupt_read_again = fault.interrupted;
        },
        failure);
    fail_read_again = 0;
    read_again_at_most = 0;
    interrupt_read_again = false;
    if (fault.fails) {
      EXPECT_EQ(failure, "read " + path_ + ": input/output error");
      // Rows kept in memory before the places went out first, and only they.
      EXPECT_EQ(rows, rows_in_memory == 0 ? "" : kRowsOfTheFirstRun);
    } else {
      EXPECT_EQ(failure, std::nullopt);
      EXPECT_EQ(rows, kRows);
    }
    if (fault.interrupted) {
      // The check of the export before the rows and with the window, and
      // the window's read.
      EXPECT_GE(interrupted_fstats, 2);
      EXPECT_GE(interrupted_preads, 1);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Kept, ReadAgainFails,
                         testing::Values(ReadAgainFault{"io_error", EIO, 0, false, true},
                                         ReadAgainFault{"five_bytes_at_a_time", 0, 5, false, false},
                                         ReadAgainFault{"interrupted", 0, 0, true, false}),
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
    KeptMatches kept(file, BestKernel(), "7", "e.csv", rows_in_memory, KeptMatches::kPlacesInMemory);
    ASSERT_EQ(ReadAndKeep(path_, file, BestKernel(), "7", kept), std::nullopt);
    std::string out;
    const std::optional<std::string> failure = PullAll(
        [&] { return kept.NextBatch(); },
        [&](std::string_view batch) {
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
