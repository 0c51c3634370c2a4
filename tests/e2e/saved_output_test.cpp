// Nothing saved is lost: under a memory limit, a file-size limit, a
// termination signal, a failing standard error, and with a result file that
// is the export or ends inside a row, every row that was written is whole,
// the result file gets every row it should, and each failure has its text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

const std::string kExportA =
    "AuthorID,Author,Date,Content,Attachments\n7,maple,d1,\"hi, all\",\n8,rin,d2,x,\n"
    "7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png\n";
const std::string kLinesA = "7,maple,d1,\"hi, all\",,a.csv\n7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png,a.csv\n";
const std::string kLinesB = "7,b,d4,second,,b.csv\n";
const std::string kLinesC = "7,c,d5,third,,c.csv\n";

// ex/ holds a.csv, b.csv and c.csv, each with rows for user 7.
void MakeExports(const Sandbox& box) {
  box.MakeDir("ex");
  box.Write("ex/a.csv", kExportA);
  box.Write("ex/b.csv", "7,b,d4,second,\n");
  box.Write("ex/c.csv", "7,c,d5,third,\n");
}

// An export of `records` records that all match, and its result lines.
struct Matching {
  std::string records;
  std::string lines;
};
Matching AllMatching(size_t records, size_t content_bytes) {
  Matching m;
  for (size_t i = 0; i < records; ++i) {
    const std::string content = std::string(content_bytes, 'x') + std::to_string(i);
    m.records += "7,a,d," + content + ",\n";
    m.lines += "7,a,d," + content + ",,all.csv\n";
  }
  return m;
}

RunSettings Settings(const std::function<void(RunSettings&)>& change) {
  RunSettings settings;
  change(settings);
  return settings;
}

RunSettings WithShim(const std::string& rules) {
  RunSettings settings;
  settings.faults.rules = rules;
  return settings;
}

struct OutputCase {
  const char* name;
  std::function<void(const Sandbox&)> setup;  // after MakeExports
  std::vector<std::string> args;
  RunSettings settings;
  int status;
  std::string err;
  std::string checked_file;      // the file whose bytes are checked
  std::string file_bytes;        // its expected bytes
  bool needs_rlimit_as = false;  // a sanitizer build reserves far more address space
};

void Nothing(const Sandbox&) {}

const Matching kTwoMiB = AllMatching(20'000, 90);

const std::vector<OutputCase> kCases = {
    {"memory_limit_under_the_kept_rows_bound",
     [](const Sandbox& box) { box.Write("all.csv", kTwoMiB.records); },
     {"-id", "7", "-i", "all.csv", "-o", "found.csv"},
     Settings([](RunSettings& s) { s.max_address_space = 64L << 20; }),
     0,
     kTwoMiB.lines,
     "found.csv",
     kResultHeader + kTwoMiB.lines,
     true},
    {"allocation_failure_is_an_abort",
     [](const Sandbox& box) { box.Write("huge.csv", "7,a,d," + std::string(40 << 20, 'h') + ",\n"); },
     {"-id", "7", "-i", "huge.csv", "-o", "found.csv"},
     Settings([](RunSettings& s) { s.max_address_space = 64L << 20; }),
     2,
     AbortReport("out of memory", {"main()"}),
     "found.csv",
     kResultHeader,
     true},
    {"result_file_is_the_export",
     Nothing,
     {"-id", "7", "-i", "ex/a.csv", "-o", "ex/a.csv"},
     {},
     2,
     AbortReport("result file ex/a.csv is the export being searched: ex/a.csv", {"SearchRun(\"ex/a.csv\")", "main()"}),
     "ex/a.csv",
     kExportA},
    {"result_file_is_a_link_to_the_export",
     [](const Sandbox& box) { ASSERT_EQ(symlink("ex/a.csv", (box.dir() + "/link.csv").c_str()), 0); },
     {"-id", "7", "-i", "ex/a.csv", "-o", "link.csv"},
     {},
     2,
     AbortReport("result file link.csv is the export being searched: ex/a.csv", {"SearchRun(\"ex/a.csv\")", "main()"}),
     "ex/a.csv",
     kExportA},
    // The rows' first write to the result file moves one byte; SIGTERM
    // arrives at the second, and acts once the rows are in.
    {"terminated_while_rows_are_appended",
     Nothing,
     {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
     WithShim("write@3=short1;write@4=term"),
     128 + SIGTERM,
     kLinesA,
     "found.csv",
     kResultHeader + kLinesA},
    {"header_after_a_row_cut_short",
     [](const Sandbox& box) { box.Write("found.csv", kResultHeader + "7,maple,d1,\"hi"); },
     {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
     {},
     0,
     kLinesA,
     "found.csv",
     kResultHeader + "7,maple,d1,\"hi\n" + kResultHeader + kLinesA},
    {"header_after_whole_rows",
     [](const Sandbox& box) { box.Write("found.csv", kResultHeader + kLinesA); },
     {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
     {},
     0,
     kLinesA,
     "found.csv",
     kResultHeader + kLinesA + kResultHeader + kLinesA},
    {"header_into_an_empty_file",
     [](const Sandbox& box) { box.Write("found.csv", ""); },
     {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
     {},
     0,
     kLinesA,
     "found.csv",
     kResultHeader + kLinesA},
    {"stderr_closed_rows_still_saved",
     Nothing,
     {"-id", "7", "-i", "ex", "-o", "found.csv"},
     Settings([](RunSettings& s) { s.close_stderr = true; }),
     2,
     "",
     "found.csv",
     kResultHeader + kLinesA + kLinesB + kLinesC},
    {"stderr_reader_gone_rows_still_saved",
     Nothing,
     {"-id", "7", "-i", "ex", "-o", "found.csv"},
     Settings([](RunSettings& s) { s.stderr_reader_gone = true; }),
     2,
     "",
     "found.csv",
     kResultHeader + kLinesA + kLinesB + kLinesC},
    {"stderr_reader_gone_without_result_file",
     Nothing,
     {"-id", "7", "-i", "ex"},
     Settings([](RunSettings& s) { s.stderr_reader_gone = true; }),
     128 + SIGPIPE,
     "",
     "found.csv",
     "<none>"},
    // The header and the first row fit under the limit, the second row does not.
    {"file_size_limit",
     Nothing,
     {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
     Settings(
         [](RunSettings& s) { s.max_file_size = static_cast<long>(kResultHeader.size() + kLinesA.find('\n') + 5); }),
     2,
     kLinesA + AbortReport("write found.csv: file too large",
                           {"AppendRows(\"found.csv\")", "process(\"ex/a.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
     "found.csv",
     (kResultHeader + kLinesA).substr(0, kResultHeader.size() + kLinesA.find('\n') + 5)},
    // Standard error goes to a file of the folder being searched.
    {"stderr_file_in_the_searched_folder",
     Nothing,
     {"-id", "7", "-i", "ex/"},
     {},
     0,
     "",
     "ex/b-stderr.csv",
     kLinesA + kLinesB + kLinesC},
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class SavedOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(SavedOutput, Case) {
  const OutputCase& c = GetParam();
  if (c.needs_rlimit_as && !kAddressSpaceCanBeLimited) {
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
  }
  Sandbox box;
  MakeExports(box);
  c.setup(box);
  RunSettings settings = c.settings;
  if (c.checked_file == "ex/b-stderr.csv") settings.stderr_path = box.dir() + "/" + c.checked_file;
  RunResult r = box.Run(c.args, settings);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(r.err == c.err) << "standard error, want:\n" << c.err << "\ngot:\n" << r.err;
  EXPECT_EQ(r.out, "");
  const std::string file = box.Exists(c.checked_file) ? box.Read(c.checked_file) : "<none>";
  EXPECT_TRUE(file == c.file_bytes) << c.checked_file << ", want:\n" << c.file_bytes << "\ngot:\n" << file;
}

INSTANTIATE_TEST_SUITE_P(Output, SavedOutput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OutputCase>& row) { return row.param.name; });

// Each write to the result file and to standard error ends at the end of a
// row, a row longer than a batch (1 MiB) included.
TEST(SavedOutput, EveryWriteHoldsWholeRows) {
  Sandbox box;
  const Matching many = AllMatching(30'000, 100);
  box.Write("all.csv", many.records + "7,a,d," + std::string(3 << 20, 'L') + ",\n" + many.records);
  RunSettings settings;
  settings.faults.log = box.dir() + "/../calls.log";
  RunResult r = box.Run({"-id", "7", "-i", "all.csv", "-o", "found.csv"}, settings);
  ASSERT_EQ(r.status, 0);
  std::istringstream log(box.Read("../calls.log"));
  size_t writes = 0;
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("write ", 0) != 0) continue;
    ++writes;
    EXPECT_EQ(line.substr(line.size() - 3), " lf") << line;
  }
  EXPECT_GT(writes, 6u);  // the rows took several writes to each
}

}  // namespace
}  // namespace msgfind::e2e
