// Exports past the 32-bit limits, made on the fly: a field of more than
// 2 GiB and a line of more than 2^32 bytes (sparse files: their NUL bytes
// are data in an unquoted field and take no disk), and an export of more
// than 2^32 lines (fed through a FIFO), and more result lines than are kept
// in memory. Labelled slow: each reads gigabytes, or writes hundreds of MiB.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "case.h"
#include "expected_text.h"
#include "sandbox.h"
#include "scale_support.h"

namespace msgfind::e2e {
namespace {

constexpr uint64_t k2To31 = uint64_t{1} << 31;
constexpr uint64_t k2To32 = uint64_t{1} << 32;

// A record whose fourth field holds 2^31 + 7 bytes, then a match: the huge
// field is checked but, not matching, never kept.
TEST(SlowScale, FieldPast2GiB) {
  Sandbox box;
  WriteSparse(box, "big.csv", "8,a,d,", k2To31 + 7, ",\n7,a,d,after,\n");
  Check(box, {.args = {"-id", "7", "-i", "big.csv"}, .err = "7,a,d,after,,big.csv\n"});
}

// The quote ends a line of 6 + 2^32 + 1 bytes before it: its column is
// 2^32 + 8, past what 32 bits hold, signed or not.
TEST(SlowScale, LinePast2To32BytesEndingInABareQuote) {
  Sandbox box;
  WriteSparse(box, "long.csv", "7,a,b,c,d\n8,a,d,", k2To32 + 1, "\"\n");
  Check(box, {.args = {"-id", "7", "-i", "long.csv"},
              .status = 2,
              .err = ExportAbort(
                  "parse error on line 2, column " + std::to_string(k2To32 + 8) + ": bare \" in non-quoted-field",
                  "long.csv")});
}

// A record, 2^32 empty lines, and a closing quote followed by a stray byte
// on line 2^32 + 2.
TEST(SlowScale, ExportPast2To32Lines) {
  Sandbox box;
  box.MakeFifo("lines.csv");
  bool fed = false;
  RunSettings settings;
  settings.while_running = [&] {
    fed = FeedFifo(box.dir() + "/lines.csv", "7,a,d,x,y\n", "\n", k2To32, "7,b,d,\"x\"y,\n");
  };
  Check(box, {.args = {"-id", "7", "-i", "lines.csv"},
              .settings = settings,
              .status = 2,
              .err = ExportAbort("parse error on line " + std::to_string(k2To32 + 2) +
                                     ", column 9: extraneous or missing \" in quoted-field",
                                 "lines.csv")});
  EXPECT_TRUE(fed);
}

// An export of many.csv whose result lines pass the 120 MiB kept in memory,
// and those lines.
std::pair<std::string, std::string> PastTheMemoryBound() {
  const std::string content(100, 'x');
  std::string records, lines;
  for (int i = 0; i < 1'100'000; ++i) {
    records += "7,a,d," + content + std::to_string(i) + ",\n";
    lines += "7,a,d," + content + std::to_string(i) + ",,many.csv\n";
  }
  return {records, lines};
}

// More result lines than are kept in memory: a regular export keeps the
// places of the records past 4 MiB of these dense rows and reads them
// again; a pipe, which cannot be read again, sends the lines past 120 MiB to an unlinked
// file in TMPDIR, or keeps them in memory when no spill file can be made
// there (the run does not depend on that folder). Either way they come back
// byte for byte, also when every call is interrupted, with memory bounded:
// every row gives every line of many.csv, on standard error and in the
// result file. The pipe is pipe/many.csv, fed by the test.
class PastBound : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    box_.Write("many.csv", Many().first);
    box_.MakeDir("pipe");
    box_.MakeFifo("pipe/many.csv");
    box_.MakeDir("tmp", 0777);
    box_.MakeDir("locked", 0555);
    box_.Write("a-file", "");
  }
  static const std::pair<std::string, std::string>& Many() {
    static const auto many = PastTheMemoryBound();
    return many;
  }
  // Feeds the pipe while the case runs, when the case reads it.
  void FeedPipe(Case& c, bool& fed) const {
    if (c.args[3] != "pipe/many.csv") return;
    c.settings.while_running = [this, &fed] { fed = FeedFifo(box_.dir() + "/pipe/many.csv", Many().first, "", 0, ""); };
  }
  Sandbox box_;
};

TEST_P(PastBound, AllLinesBack) {
  const std::string& lines = Many().second;
  ASSERT_GT(lines.size(), size_t{120} << 20);
  Case c = GetParam();
  bool fed = true;
  FeedPipe(c, fed);
  c.err = lines;
  if (!c.file.empty()) c.file_bytes = kResultHeader + lines;
  Check(box_, c);
  EXPECT_TRUE(fed);
}

// Memory stays bounded: what is kept in memory and the program's own,
// never a second copy of the kept lines.
constexpr long kBoundedMemory = kAddressSpaceCanBeLimited ? 224L << 20 : 0;

// TMPDIR is taken from the sandbox's folder, where msgfind runs.
INSTANTIATE_TEST_SUITE_P(
    Slow, PastBound,
    testing::Values(
        Case{.name = "read_again_by_place",
             .args = {"-id", "7", "-i", "many.csv", "-o", "found.csv"},
             .settings = {.max_address_space = kBoundedMemory, .env = {"TMPDIR=tmp"}},
             .file = "found.csv"},
        Case{.name = "read_again_all_interrupted",
             .args = {"-id", "7", "-i", "many.csv", "-o", "found.csv"},
             .settings = {.max_address_space = kBoundedMemory,
                          .faults = {.rules = "read@*=eintr;pread@*=eintr;write@*=eintr;open@*=eintr;close@*=eintr"},
                          .env = {"TMPDIR=tmp"}},
             .file = "found.csv"},
        // The export stays open while its rows go out: one descriptor for
        // it and one for the result file are all a run needs.
        Case{.name = "read_again_with_two_descriptors",
             .args = {"-id", "7", "-i", "many.csv", "-o", "found.csv"},
             .settings = {.faults = {.max_open_files = 5},
                          .env = {"TMPDIR=tmp", "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}},
             .file = "found.csv"},
        Case{.name = "spilled",
             .args = {"-id", "7", "-i", "pipe/many.csv", "-o", "found.csv"},
             .settings = {.max_address_space = kBoundedMemory, .env = {"TMPDIR=tmp"}},
             .file = "found.csv"},
        Case{.name = "spilled_every_call_interrupted",
             .args = {"-id", "7", "-i", "pipe/many.csv", "-o", "found.csv"},
             .settings = {.max_address_space = kBoundedMemory,
                          .faults = {.rules = "read@*=eintr;pread@*=eintr;write@*=eintr;open@*=eintr;close@*=eintr"},
                          .env = {"TMPDIR=tmp"}},
             .file = "found.csv"},
        Case{.name = "tmpdir_not_writable",
             .args = {"-id", "7", "-i", "pipe/many.csv"},
             .settings = {.unprivileged = true, .env = {"TMPDIR=locked"}}},
        Case{.name = "tmpdir_missing",
             .args = {"-id", "7", "-i", "pipe/many.csv"},
             .settings = {.env = {"TMPDIR=nonexistent"}}},
        Case{.name = "tmpdir_a_file",
             .args = {"-id", "7", "-i", "pipe/many.csv"},
             .settings = {.env = {"TMPDIR=a-file"}}},
        Case{.name = "file_size_limit",
             .args = {"-id", "7", "-i", "pipe/many.csv"},
             .settings = {.env = {"TMPDIR=."}, .max_file_size = 1 << 20}}),
    CaseName());

// With one descriptor for the export and none more, the rows of an export
// kept by place, which stays open while they go out, all reach standard
// error; the result file's open then fails with its own text, as for an
// export whose rows are in memory and whose search left no descriptor.
TEST(SlowScale, ReadAgainAtTheDescriptorLimit) {
  SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  Sandbox box;
  const auto [records, lines] = PastTheMemoryBound();
  box.Write("many.csv", records);
  RunSettings settings{.faults = {.max_open_files = 4},
                       .env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};
  const RunResult r = box.Run({"-id", "7", "-i", "many.csv", "-o", "found.csv"}, settings);
  EXPECT_EQ(r.status, 2);
  const std::string report =
      AbortReport("open found.csv: too many open files",
                  {"AppendRows(\"found.csv\")", "process(\"many.csv\")", "SearchRun(\"many.csv\")", "main()"});
  EXPECT_TRUE(r.err == lines + report) << "standard error: " << r.err.size() << " bytes, its end: "
                                       << r.err.substr(r.err.size() - std::min(r.err.size(), report.size()));
  EXPECT_TRUE(box.Read("found.csv") == kResultHeader);
}

// The spill file of a pipe's rows fails to read back after its first batch
// went out: the rows written are whole, and the report starts on a line of
// its own.
TEST(SlowScale, SpillReadBackFails) {
  SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  Sandbox box;
  const auto [records, lines] = PastTheMemoryBound();
  box.MakeDir("pipe");
  box.MakeFifo("pipe/many.csv");
  box.MakeDir("tmp", 0777);
  RunSettings settings;
  settings.faults.rules = "pread@2=eio";
  settings.env.push_back("TMPDIR=" + box.dir() + "/tmp");
  bool fed = false;
  settings.while_running = [&] { fed = FeedFifo(box.dir() + "/pipe/many.csv", records, "", 0, ""); };
  RunResult r = box.Run({"-id", "7", "-i", "pipe/many.csv", "-o", "found.csv"}, settings);
  EXPECT_TRUE(fed);
  EXPECT_EQ(r.status, 2);
  const std::string report = ExportAbort("read " + box.dir() + "/tmp: input/output error", "pipe/many.csv");
  ASSERT_GT(r.err.size(), report.size());
  const std::string written = r.err.substr(0, r.err.size() - report.size());
  EXPECT_EQ(r.err.substr(written.size()), report);
  EXPECT_FALSE(written.empty());
  EXPECT_TRUE(lines.compare(0, written.size(), written) == 0 && written.back() == '\n')
      << "rows written before the report are not whole rows of the export: " << written.size() << " bytes";
  EXPECT_TRUE(box.Read("found.csv") == kResultHeader + written);
}

// Memory runs out while a pipe's rows are kept and the temporary folder
// cannot take them: the abort says both, from inside the search, whether
// the scanner checked the records or the exact reader read them (a CR as
// data turns every record of the second export over to it). No row of the
// export goes out.
class OutOfMemory : public testing::TestWithParam<bool> {};

TEST_P(OutOfMemory, NamesSpillFailure) {
  const bool exact = GetParam();
  std::string records;
  const std::string content(120, exact ? '\r' : 'c');
  for (int i = 0; i < 900'000; ++i) records += "7,a,d,x" + content + std::to_string(i) + ",\n";
  Sandbox box;
  box.MakeFifo("many.csv");
  bool fed = true;
  RunSettings settings{.max_address_space = kAddressSpaceCanBeLimited ? 96L << 20 : 0, .env = {"TMPDIR=nonexistent"}};
  settings.while_running = [&] { fed = FeedFifo(box.dir() + "/many.csv", records, "", 0, ""); };
  Check(box, {.args = {"-id", "7", "-i", "many.csv"},
              .settings = settings,
              .status = 2,
              .err = ExportAbort("out of memory, and the temporary folder cannot take the spill: open nonexistent: no "
                                 "such file or directory",
                                 "many.csv")});
  (void)fed;  // msgfind stops reading once memory has run out
}

INSTANTIATE_TEST_SUITE_P(Slow, OutOfMemory, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
  return row.param ? "read_by_the_exact_reader" : "checked_by_the_scanner";
});

// Memory runs short somewhere in the search of a dense regular export, its
// records read again by place past the dense rows' bound and its records
// longer than a buffer kept as the exact reader read them: the run writes
// every row, or none of them and the abort, whatever the limit. No row goes
// out before the memory the rows after it need is had.
TEST(SlowScale, DenseExportAllRowsOrNone) {
  if (!kAddressSpaceCanBeLimited) GTEST_SKIP() << "the address space cannot be limited here";
  std::string records, lines;
  for (int i = 0; i < 120'000; ++i) {
    const std::string content =
        i % 12'000 == 5 ? std::string(1'200'000, 'l') : "m" + std::to_string(i) + std::string(150, 'm');
    records += "7,a,d," + content + ",\n";
    lines += "7,a,d," + content + ",,dense.csv\n";
  }
  Sandbox box;
  box.Write("dense.csv", records);
  for (const long mib : {24, 28, 32, 40, 48, 64, 96}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
    box.Write("found.csv", "");
    const RunResult r = box.Run({"-id", "7", "-i", "dense.csv", "-o", "found.csv"}, {.max_address_space = mib << 20});
    if (r.status == 0) {
      EXPECT_TRUE(box.Read("found.csv") == kResultHeader + lines) << "every row";
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(box.Read("found.csv"), kResultHeader) << "no row";
      EXPECT_EQ(r.err, ExportAbort("out of memory", "dense.csv"));
    }
  }
}

}  // namespace
}  // namespace msgfind::e2e
