// Nothing saved is lost: under a memory limit, a file-size limit, a signal
// in the middle of an append, a write that fails part-way, a failing
// standard error, and with a result file that is the export or ends inside
// a row, every row that was written is whole, the result file gets every row
// it should, and each failure has its text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case.h"
#include "expected_text.h"
#include "export_a.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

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

const Matching kTwoMiB = AllMatching(20'000, 90);

class SavedOutput : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { MakeExports(box_); }
  Sandbox box_;
};

TEST_P(SavedOutput, Run) { Check(box_, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Output, SavedOutput,
    testing::Values(
        Case{.name = "memory_limit_under_kept_rows",
             .arrange = [](const Sandbox& box) { box.Write("all.csv", kTwoMiB.records); },
             .args = {"-id", "7", "-i", "all.csv", "-o", "found.csv"},
             .settings = {.max_address_space = 64L << 20},
             .err = kTwoMiB.lines,
             .file = "found.csv",
             .file_bytes = kResultHeader + kTwoMiB.lines},
        Case{
            .name = "allocation_failure_is_an_abort",
            .arrange = [](const Sandbox& box) { box.Write("huge.csv", "7,a,d," + std::string(40 << 20, 'h') + ",\n"); },
            .args = {"-id", "7", "-i", "huge.csv", "-o", "found.csv"},
            .settings = {.max_address_space = 64L << 20},
            .status = 2,
            .err = ExportAbort("out of memory", "huge.csv"),
            .file = "found.csv",
            .file_bytes = kResultHeader},
        // Only a regular file can be changed by the rows: a device named
        // twice is searched and written as usual.
        Case{.name = "result_file_is_the_same_device", .args = {"-id", "7", "-i", "/dev/null", "-o", "/dev/null"}},
        Case{.name = "result_file_is_the_export",
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "ex/a.csv"},
             .status = 2,
             .err = AbortReport("result file ex/a.csv is the export being searched: ex/a.csv",
                                {"SearchRun(\"ex/a.csv\")", "main()"}),
             .file = "ex/a.csv",
             .file_bytes = kExportA},
        Case{
            .name = "result_file_links_to_the_export",
            .arrange = [](const Sandbox& box) { ASSERT_EQ(symlink("ex/a.csv", (box.dir() + "/link.csv").c_str()), 0); },
            .args = {"-id", "7", "-i", "ex/a.csv", "-o", "link.csv"},
            .status = 2,
            .err = AbortReport("result file link.csv is the export being searched: ex/a.csv",
                               {"SearchRun(\"ex/a.csv\")", "main()"}),
            .file = "ex/a.csv",
            .file_bytes = kExportA},
        // The rows' first write to the result file moves one byte; SIGTERM
        // arrives at the second, and acts once the rows are in.
        Case{.name = "terminated_while_rows_are_appended",
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .settings = {.faults = {.rules = "write@3=short1;write@4=term"}},
             .status = 128 + SIGTERM,
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA},
        Case{.name = "header_after_a_row_cut_short",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", kResultHeader + "7,maple,d1,\"hi"); },
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = kResultHeader + "7,maple,d1,\"hi\n" + kResultHeader + kLinesA},
        Case{.name = "header_after_whole_rows",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", kResultHeader + kLinesA); },
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA + kResultHeader + kLinesA},
        // A result file that cannot be read (write-only to the user, or no
        // descriptor left for a second open): its last byte is read through
        // the descriptor the header goes in by, or, where that cannot read,
        // taken for inside a line, so an empty line comes before the header
        // rather than a header joined to a row.
        Case{.name = "header_after_cut_row_write_only",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", "7,maple,d1,\"hi", 0222); },
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .settings = {.unprivileged = true},
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = "7,maple,d1,\"hi\n" + kResultHeader + kLinesA},
        Case{.name = "header_after_rows_write_only",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", kResultHeader + kLinesA, 0222); },
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .settings = {.unprivileged = true},
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA + "\n" + kResultHeader + kLinesA},
        Case{.name = "header_into_empty_write_only_file",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", "", 0222); },
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .settings = {.unprivileged = true},
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA},
        Case{.name = "header_after_cut_row_one_fd_left",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", "abc"); },
             .args = {"-i", "missing", "-o", "found.csv"},
             .settings = {.faults = {.descriptors_left = 1}},
             .status = 1,
             .err = "stat missing: no such file or directory\n<time> stat missing: no such file or directory\n",
             .file = "found.csv",
             .file_bytes = "abc\n" + kResultHeader},
        Case{.name = "header_into_an_empty_file",
             .arrange = [](const Sandbox& box) { box.Write("found.csv", ""); },
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .err = kLinesA,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA},
        Case{.name = "stderr_closed_rows_still_saved",
             .args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
             .settings = {.close_stderr = true},
             .status = 2,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA + kLinesB + kLinesC},
        Case{.name = "stderr_reader_gone_rows_saved",
             .args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
             .settings = {.stderr_reader_gone = true},
             .status = 2,
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA + kLinesB + kLinesC},
        Case{.name = "stderr_reader_gone_no_result_file",
             .args = {"-id", "7", "-i", "ex"},
             .settings = {.stderr_reader_gone = true},
             .status = 128 + SIGPIPE,
             .file = "found.csv"},
        // The header and the first row fit under the limit, the second row
        // does not: the batch of both is taken back.
        Case{.name = "file_size_limit",
             .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
             .settings = {.max_file_size = static_cast<long>(kResultHeader.size() + kLinesA.find('\n') + 5)},
             .status = 2,
             .err = kLinesA + AbortReport("write found.csv: file too large",
                                          {"AppendRows(\"found.csv\")", "process(\"ex/a.csv\")",
                                           "SearchRun(\"ex/a.csv\")", "main()"}),
             .file = "found.csv",
             .file_bytes = kResultHeader},
        // Standard error goes to a file of the folder being searched.
        Case{.name = "stderr_file_in_the_searched_folder",
             .args = {"-id", "7", "-i", "ex/"},
             .settings = {.stderr_path = "ex/b-stderr.csv"},
             .file = "ex/b-stderr.csv",
             .file_bytes = kLinesA + kLinesB + kLinesC}),
    CaseName());

// Every signal that can be held waits while a batch goes into the result
// file, and acts once the batch is in: the batch's first write to the file
// moves five bytes, and the signal is sent at its second.
std::vector<Case> SignalsWhileAppending() {
  const std::pair<const char*, int> kSignals[] = {{"sigint", SIGINT},       {"sigterm", SIGTERM}, {"sighup", SIGHUP},
                                                  {"sigusr1", SIGUSR1},     {"sigusr2", SIGUSR2}, {"sigalrm", SIGALRM},
                                                  {"sigvtalrm", SIGVTALRM}, {"sigprof", SIGPROF}, {"sigxcpu", SIGXCPU}};
  std::vector<Case> cases;
  for (const auto& [name, signal] : kSignals) {
    cases.push_back({.name = std::string("rows_") + name,
                     .arrange = MakeExports,
                     .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                     .settings = {.faults = {.rules = "write@3=short5;write@4=signal" + std::to_string(signal)}},
                     .status = 128 + signal,
                     .err = kLinesA,
                     .file = "found.csv",
                     .file_bytes = kResultHeader + kLinesA});
  }
  // The header is the run's first write; the signal acts before any row.
  cases.push_back({.name = "header_sigalrm",
                   .arrange = MakeExports,
                   .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                   .settings = {.faults = {.rules = "write@1=short5;write@2=signal" + std::to_string(SIGALRM)}},
                   .status = 128 + SIGALRM,
                   .file = "found.csv",
                   .file_bytes = kResultHeader});
  return cases;
}

class Appending : public testing::TestWithParam<Case> {};

TEST_P(Appending, Run) { Check(Sandbox(), GetParam()); }

INSTANTIATE_TEST_SUITE_P(SignalWhileAppending, Appending, testing::ValuesIn(SignalsWhileAppending()), CaseName());

// The rows' trace, and the header's, of a run on ex/a.csv.
const std::vector<std::string> kRowsTrace = {"AppendRows(\"found.csv\")", "process(\"ex/a.csv\")",
                                             "SearchRun(\"ex/a.csv\")", "main()"};
const std::vector<std::string> kHeaderTrace = {"AppendHeader(\"found.csv\")", "SearchRun(\"ex/a.csv\")", "main()"};

// A write to the result file that fails after part of its batch went in
// takes that part back: the file ends where the batch began, and the abort
// is the write's own. found.csv starts as "kept\n".
Case TakenBack(const char* name, const RunSettings& settings, const std::string& failure, bool in_header) {
  return {.name = name,
          .arrange =
              [](const Sandbox& box) {
                MakeExports(box);
                box.Write("found.csv", "kept\n");
              },
          .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
          .settings = settings,
          .status = 2,
          .err = in_header ? AbortReport(failure, kHeaderTrace) : kLinesA + AbortReport(failure, kRowsTrace),
          .file = "found.csv",
          .file_bytes = in_header ? "kept\n" : "kept\n" + kResultHeader};
}

// The limit falls inside the header, or inside the quoted field of the first row.
const long kLimitInHeader = 5 + 10;
const long kLimitInRow = static_cast<long>(5 + kResultHeader.size() + kLinesA.find("hi"));

INSTANTIATE_TEST_SUITE_P(
    AppendTakenBack, Appending,
    testing::Values(
        TakenBack("rows_enospc", {.faults = {.rules = "write@3=short5;write@4=enospc"}},
                  "write found.csv: no space left on device", false),
        TakenBack("rows_eio", {.faults = {.rules = "write@3=short5;write@4=eio"}},
                  "write found.csv: input/output error", false),
        TakenBack("header_enospc", {.faults = {.rules = "write@1=short5;write@2=enospc"}},
                  "write found.csv: no space left on device", true),
        TakenBack("rows_file_size_limit", {.max_file_size = kLimitInRow}, "write found.csv: file too large", false),
        TakenBack("header_file_size_limit", {.max_file_size = kLimitInHeader}, "write found.csv: file too large", true),
        // Only the batch that failed is taken back: a.csv's rows stay.
        Case{.name = "second_export_size_limit",
             .arrange = MakeExports,
             .args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
             .settings = {.max_file_size = static_cast<long>(kResultHeader.size() + kLinesA.size() + 3)},
             .status = 2,
             .err = kLinesA + kLinesB +
                    AbortReport("write found.csv: file too large",
                                {"AppendRows(\"found.csv\")", "process(\"ex/b.csv\")", "SearchFolder(\"ex\")",
                                 "SearchRun(\"ex\")", "main()"}),
             .file = "found.csv",
             .file_bytes = kResultHeader + kLinesA}),
    CaseName());

// Standard error appended to the single export being searched (2>>a.csv,
// or through a link to it): refused before it is read, as a result file
// that is the export is, so only the refusal lands in the export, and no
// result file is touched.
TEST(SavedOutput, StandardErrorIsTheExport) {
  for (const bool with_result_file : {false, true}) {
    Sandbox box;
    MakeExports(box);
    ASSERT_EQ(symlink("ex/a.csv", (box.dir() + "/link.csv").c_str()), 0);
    for (const std::string stderr_to : {"ex/a.csv", "link.csv"}) {
      SCOPED_TRACE(stderr_to + (with_result_file ? " with -o" : ""));
      const std::string before = box.Read("ex/a.csv");
      const int err = ::open((box.dir() + "/" + stderr_to).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(err, 0);
      RunSettings settings;
      settings.stderr_fd = err;
      std::vector<std::string> args = {"-id", "7", "-i", "ex/a.csv"};
      if (with_result_file) args.insert(args.end(), {"-o", "found.csv"});
      const RunResult r = box.Run(args, settings);
      ::close(err);
      EXPECT_EQ(r.status, 2);
      ExpectBytes("the export", box.Read("ex/a.csv"),
                  before + AbortReport("standard error is the export being searched: ex/a.csv",
                                       {"SearchRun(\"ex/a.csv\")", "main()"}));
      EXPECT_FALSE(box.Exists("found.csv"));
    }
  }
}

// Standard error opened on the export being searched without appending
// (2<>a.csv): any text would go over its first records, so the refusal
// writes nothing, and the exit status alone tells it; so also when the
// result file is the export as well.
TEST(SavedOutput, StandardErrorOverTheExportGetsNothing) {
  for (const int flags : {O_RDWR, O_WRONLY}) {
    for (const char* output : {"", "found.csv", "ex/a.csv"}) {
      SCOPED_TRACE(std::string(flags == O_RDWR ? "read-write" : "write-only") + " -o " + output);
      Sandbox box;
      MakeExports(box);
      const int err = ::open((box.dir() + "/ex/a.csv").c_str(), flags | O_CLOEXEC);
      ASSERT_GE(err, 0);
      RunSettings settings;
      settings.stderr_fd = err;
      std::vector<std::string> args = {"-id", "7", "-i", "ex/a.csv"};
      if (*output != '\0') args.insert(args.end(), {"-o", output});
      const RunResult r = box.Run(args, settings);
      ::close(err);
      EXPECT_EQ(r.status, 2);
      ExpectBytes("standard output", r.out, "");
      ExpectBytes("the export", box.Read("ex/a.csv"), kExportA);
      EXPECT_FALSE(box.Exists("found.csv"));
    }
  }
}

// A run cut off by a file-size limit inside a quoted field leaves the file
// at a row's end, so the next run's header and rows are read as such, not
// as the rest of that field.
TEST(SavedOutput, NextRunAfterALimitStartsClean) {
  Sandbox box;
  MakeExports(box);
  Check(box, {.args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
              .settings = {.max_file_size = static_cast<long>(kResultHeader.size() + kLinesA.find("hi"))},
              .status = 2,
              .err = kLinesA + AbortReport("write found.csv: file too large", kRowsTrace),
              .file = "found.csv",
              .file_bytes = kResultHeader});
  Check(box, {.args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
              .err = kLinesA,
              .file = "found.csv",
              .file_bytes = kResultHeader + kResultHeader + kLinesA});
}

// Each write to the result file and to standard error ends at the end of a
// row, a row longer than a batch (1 MiB) included.
TEST(SavedOutput, EveryWriteHoldsWholeRows) {
  SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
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
