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
  RunResult r = box.Run({"-id", "7", "-i", "big.csv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "7,a,d,after,,big.csv\n");
}

// The quote ends a line of 6 + 2^32 + 1 bytes before it: its column is
// 2^32 + 8, past what 32 bits hold, signed or not.
TEST(SlowScale, LinePast2To32BytesEndingInABareQuote) {
  Sandbox box;
  WriteSparse(box, "long.csv", "7,a,b,c,d\n8,a,d,", k2To32 + 1, "\"\n");
  RunResult r = box.Run({"-id", "7", "-i", "long.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            ExportAbort("parse error on line 2, column " + std::to_string(k2To32 + 8) + ": bare \" in non-quoted-field",
                        "long.csv"));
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
  RunResult r = box.Run({"-id", "7", "-i", "lines.csv"}, settings);
  EXPECT_TRUE(fed);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, ExportAbort("parse error on line " + std::to_string(k2To32 + 2) +
                                   ", column 9: extraneous or missing \" in quoted-field",
                               "lines.csv"));
}

// An export of many.csv whose result lines pass the 64 MiB kept in memory,
// and those lines.
std::pair<std::string, std::string> PastTheMemoryBound() {
  const std::string content(100, 'x');
  std::string records, lines;
  for (int i = 0; i < 700'000; ++i) {
    records += "7,a,d," + content + std::to_string(i) + ",\n";
    lines += "7,a,d," + content + std::to_string(i) + ",,many.csv\n";
  }
  return {records, lines};
}

// More result lines than are kept in memory (64 MiB): they go to an
// unlinked file in TMPDIR and come back byte for byte, also when every call
// is interrupted, with memory bounded; when no spill file can be made they
// stay in memory.
TEST(SlowScale, KeptLinesPastTheMemoryBound) {
  Sandbox box;
  const auto [records, lines] = PastTheMemoryBound();
  ASSERT_GT(lines.size(), size_t{64} << 20);
  box.Write("many.csv", records);
  box.MakeDir("tmp", 0777);
  const std::vector<std::string> args = {"-id", "7", "-i", "many.csv", "-o", "found.csv"};
  for (const char* faults : {"", "read@*=eintr;write@*=eintr;open@*=eintr;close@*=eintr"}) {
    SCOPED_TRACE(faults);
    std::remove((box.dir() + "/found.csv").c_str());
    RunSettings settings;
    settings.faults.rules = faults;
    settings.env.push_back("TMPDIR=" + box.dir() + "/tmp");
    // Memory stays bounded: the 64 MiB of kept lines and the program's own,
    // never a second copy of the kept lines.
    if (kAddressSpaceCanBeLimited) settings.max_address_space = 128L << 20;
    RunResult r = box.Run(args, settings);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err == lines) << "standard error: " << r.err.size() << " bytes, want " << lines.size();
    EXPECT_TRUE(box.Read("found.csv") == kResultHeader + lines);
  }

  if (!UnprivilegedRunsPossible()) return;  // cannot drop the right to write
  box.MakeDir("locked", 0555);
  RunSettings nobody;
  nobody.unprivileged = true;
  const std::string locked = box.dir() + "/locked";
  nobody.env = {"TMPDIR=" + locked};
  RunResult r = box.Run({"-id", "7", "-i", "many.csv"}, nobody);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err == lines) << "standard error: " << r.err.size() << " bytes, want " << lines.size();
}

// Kept lines past the memory bound with a temporary folder that cannot take
// them stay in memory: the run does not depend on that folder.
TEST(SlowScale, KeptLinesWithoutATemporaryFolder) {
  Sandbox box;
  const auto [records, lines] = PastTheMemoryBound();
  box.Write("many.csv", records);
  box.Write("a-file", "");
  struct Row {
    const char* name;
    std::string tmpdir;
    long max_file_size;
  };
  for (const Row& row : {Row{"missing", box.dir() + "/nonexistent", 0}, Row{"a_file", box.dir() + "/a-file", 0},
                         Row{"file_size_limit", box.dir(), 1 << 20}}) {
    SCOPED_TRACE(row.name);
    RunSettings settings;
    settings.env = {"TMPDIR=" + row.tmpdir};
    settings.max_file_size = row.max_file_size;
    RunResult r = box.Run({"-id", "7", "-i", "many.csv"}, settings);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err == lines) << "standard error: " << r.err.size() << " bytes, want " << lines.size();
  }
}

// The spill file fails to read back after its first batch went out: the
// rows written are whole, and the report starts on a line of its own.
TEST(SlowScale, SpillReadBackFails) {
  Sandbox box;
  const auto [records, lines] = PastTheMemoryBound();
  box.Write("many.csv", records);
  box.MakeDir("tmp", 0777);
  RunSettings settings;
  settings.faults.rules = "pread@2=eio";
  settings.env.push_back("TMPDIR=" + box.dir() + "/tmp");
  RunResult r = box.Run({"-id", "7", "-i", "many.csv", "-o", "found.csv"}, settings);
  EXPECT_EQ(r.status, 2);
  const std::string report = ExportAbort("read " + box.dir() + "/tmp: input/output error", "many.csv");
  ASSERT_GT(r.err.size(), report.size());
  const std::string written = r.err.substr(0, r.err.size() - report.size());
  EXPECT_EQ(r.err.substr(written.size()), report);
  EXPECT_FALSE(written.empty());
  EXPECT_TRUE(lines.compare(0, written.size(), written) == 0 && written.back() == '\n')
      << "rows written before the report are not whole rows of the export: " << written.size() << " bytes";
  EXPECT_TRUE(box.Read("found.csv") == kResultHeader + written);
}

}  // namespace
}  // namespace msgfind::e2e
