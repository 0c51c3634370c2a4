// Kept result lines come back byte for byte, in order and as often as asked,
// whether they stayed in memory or went to the spill file; a spill that
// cannot be made reports its failure text.
#include "search/kept_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace msgfind {
namespace {

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// What WriteTo writes, read back from a temporary file.
std::string Written(const KeptLines& kept) {
  std::FILE* file = std::tmpfile();
  EXPECT_NE(file, nullptr);
  KeptLines::Written written = kept.WriteTo(fileno(file));
  EXPECT_EQ(written.write_err, 0);
  EXPECT_EQ(written.spill_failure, std::nullopt);
  std::string bytes;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
  std::fclose(file);
  return bytes;
}

TEST(KeptLines, SameBytesInMemoryAndSpilled) {
  std::vector<std::string> lines = {"1,a,d,\"x,y\",,e.csv", "", "1,a,d,\"two\nlines\",,e.csv", std::string(5000, 'z')};
  for (int i = 0; i < 300; ++i) lines.push_back("1,author,date,message " + std::to_string(i) + ",,e.csv");
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  for (size_t bound : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}, KeptLines::kMemoryBound}) {
    SCOPED_TRACE("bound " + std::to_string(bound));
    KeptLines kept(bound, TempDir());
    for (const std::string& line : lines) ASSERT_EQ(kept.Add(line), std::nullopt);
    EXPECT_EQ(kept.spilled(), bound < expected.size());
    EXPECT_EQ(Written(kept), expected);
    EXPECT_EQ(Written(kept), expected);  // once for standard error, once for the result file
  }
}

TEST(KeptLines, FailedSpillHasItsText) {
  std::string file = TempDir() + "/msgfind-kept-lines-test-" + std::to_string(getpid());
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  struct Row {
    std::string dir;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"/nonexistent-msgfind-dir", "open /nonexistent-msgfind-dir: no such file or directory"},
      {file, "open " + file + ": not a directory"},
  };
  for (const Row& row : rows) {
    KeptLines kept(8, row.dir);
    EXPECT_EQ(kept.Add("short"), std::nullopt);
    EXPECT_EQ(kept.Add("over the bound"), row.expected);
  }
  std::remove(file.c_str());
}

}  // namespace
}  // namespace msgfind
