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

#include "sandbox.h"
#include "scale_support.h"

namespace msgfind::e2e {
namespace {

constexpr uint64_t k2To31 = uint64_t{1} << 31;
constexpr uint64_t k2To32 = uint64_t{1} << 32;

std::string Panic(const std::string& text, const std::string& path) {
  return "panic: " + text + "\n\nprocess(\"" + path + "\")\nSearchRun(\"" + path + "\")\nmain()\n";
}

const std::string kHeader = "UID, Author, Date, Content, Attachments, Found in\n";

// With the fault shim preloaded (see tests/faults/shim.cpp), when `faults` is set.
RunSettings Faults(const std::string& faults) {
  RunSettings settings;
  if (faults.empty()) return settings;
  settings.preload = MSGFIND_SHIM;
  settings.env = {"MSGFIND_FAULTS=" + faults};
  return settings;
}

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
            Panic("parse error on line 2, column " + std::to_string(k2To32 + 8) + ": bare \" in non-quoted-field",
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
  EXPECT_EQ(r.err, Panic("parse error on line " + std::to_string(k2To32 + 2) +
                             ", column 9: extraneous or missing \" in quoted-field",
                         "lines.csv"));
}

// More result lines than are kept in memory (64 MiB): they go to an
// unlinked file in TMPDIR and come back byte for byte, also when every call
// is interrupted, with memory bounded; when no spill file can be made they
// stay in memory.
TEST(SlowScale, KeptLinesPastTheMemoryBound) {
  Sandbox box;
  const std::string content(100, 'x');
  std::string records, lines;
  for (int i = 0; i < 700'000; ++i) {
    records += "7,a,d," + content + std::to_string(i) + ",\n";
    lines += "7,a,d," + content + std::to_string(i) + ",,many.csv\n";
  }
  ASSERT_GT(lines.size(), size_t{64} << 20);
  box.Write("many.csv", records);
  box.MakeDir("tmp", 0777);
  const std::vector<std::string> args = {"-id", "7", "-i", "many.csv", "-o", "found.csv"};
  for (const char* faults : {"", "read@*=eintr;write@*=eintr;open@*=eintr;close@*=eintr"}) {
    SCOPED_TRACE(faults);
    std::remove((box.dir() + "/found.csv").c_str());
    RunSettings settings = Faults(faults);
    settings.env.push_back("TMPDIR=" + box.dir() + "/tmp");
#if !defined(__SANITIZE_ADDRESS__)
    // Memory stays bounded: the 64 MiB of kept lines and the program's own,
    // never a second copy of the kept lines (a sanitizer build reserves far
    // more address space of its own).
    settings.max_address_space = 128L << 20;
#endif
    RunResult r = box.Run(args, settings);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.err == lines) << "standard error: " << r.err.size() << " bytes, want " << lines.size();
    EXPECT_TRUE(box.Read("found.csv") == kHeader + lines);
  }

  if (geteuid() != 0 && access("/", W_OK) == 0) return;  // cannot drop the right to write
  box.MakeDir("locked", 0555);
  RunSettings nobody;
  nobody.unprivileged = true;
  const std::string locked = box.dir() + "/locked";
  nobody.env = {"TMPDIR=" + locked};
  RunResult r = box.Run({"-id", "7", "-i", "many.csv"}, nobody);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.err == lines) << "standard error: " << r.err.size() << " bytes, want " << lines.size();
}

}  // namespace
}  // namespace msgfind::e2e
