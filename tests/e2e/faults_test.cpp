// Faults of the system, on the real binary: interrupted and short system
// calls (through the preload shim tests/faults/shim.cpp), read errors,
// resource limits, a closed pipe, a pipe that stalls or is non-blocking,
// permissions, and files changing under the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "case.h"
#include "expected_text.h"
#include "export_a.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

// The result lines of the other exports for user 7.
const std::string kLinesB = "7,m,d4,\"crlf\nin quotes\",,b.csv\n";
const std::string kLinesC = "7,m,d6," + std::string(300, 'z') + ",,c.csv\n";

// The calls active while `path`, an entry of the folder `folder`, is searched.
std::vector<std::string> InFolder(const std::string& path, const std::string& folder) {
  return {"process(\"" + path + "\")", "SearchFolder(\"" + folder + "\")", "SearchRun(\"" + folder + "\")", "main()"};
}

// ex/: three exports with matches, quoted line breaks, CRLF and a record
// long enough to need several reads and writes when they fall short, and a
// subfolder.
class WithExports {
 protected:
  WithExports() {
    box_.MakeDir("ex");
    box_.Write("ex/a.csv", kExportA);
    box_.Write("ex/b.csv", "\"7\",\"m\",\"d4\",\"crlf\r\nin quotes\",\"\"\r\n\"9\",\"n\",\"d5\",\"y\",\"\"\r\n");
    box_.Write("ex/c.csv", "7,m,d6," + std::string(300, 'z') + ",\n");
    box_.MakeDir("ex/sub");
  }
  Sandbox box_;
};

class Faults : public testing::TestWithParam<Case>, protected WithExports {};

TEST_P(Faults, Run) { Check(box_, GetParam()); }

// A folder whose second export is malformed: the third is never searched.
void MakeBadFolder(const Sandbox& box) {
  box.MakeDir("bad");
  box.Write("bad/a.csv", "7,a,d,first,\n");
  box.Write("bad/b.csv", "7,b,d,second,\n8,b,d,\"open\n");
  box.Write("bad/c.csv", "7,c,d,never searched,\n");
}

// Runs whose outcome no interruption or short count may change.
const Case kUndisturbed[] = {
    {.name = "folder_and_result",
     .args = {"-id", "7", "-i", "ex/", "-o", "found.csv"},
     .err = kLinesA + kLinesB + kLinesC,
     .file = "found.csv",
     .file_bytes = kResultHeader + kLinesA + kLinesB + kLinesC},
    {.name = "single_export", .args = {"-id", "7", "-i", "ex/a.csv"}, .err = kLinesA},
    {.name = "malformed_aborts",
     .arrange = MakeBadFolder,
     .args = {"-id", "7", "-i", "bad/", "-o", "found.csv"},
     .status = 2,
     .err = "7,a,d,first,,a.csv\n" +
            AbortReport("parse error on line 2, column 13: extraneous or missing \" in quoted-field",
                        InFolder("bad/b.csv", "bad/")),
     .file = "found.csv",
     .file_bytes = kResultHeader + "7,a,d,first,,a.csv\n"},
    {.name = "missing_input",
     .args = {"-id", "7", "-i", "nope", "-o", "found.csv"},
     .status = 1,
     .err = "stat nope: no such file or directory\n<time> stat nope: no such file or directory\n",
     .file = "found.csv",
     .file_bytes = kResultHeader},
};

struct Disturbance {
  const char* name;
  std::string rules;  // the fault shim's
};

const Disturbance kDisturbances[] = {
    {"none", ""},
    {"read_eintr", "read@*=eintr"},
    {"write_eintr", "write@*=eintr"},
    {"open_eintr", "open@*=eintr"},
    {"stat_eintr", "stat@*=eintr"},
    {"lstat_eintr", "lstat@*=eintr"},
    {"getdents_eintr", "getdents@*=eintr"},
    {"close_eintr", "close@*=eintr"},
    {"read_short", "read@*=short"},
    {"read_short7", "read@*=short7"},
    {"write_short", "write@*=short"},
    {"write_short5", "write@*=short5"},
    {"getdents_short", "getdents@*=short"},
    {"all_eintr", "read@*=eintr;write@*=eintr;open@*=eintr;stat@*=eintr;lstat@*=eintr;getdents@*=eintr;close@*=eintr"},
};

void PrintTo(const Disturbance& d, std::ostream* os) { *os << d.name; }

class Disturbed : public testing::TestWithParam<std::tuple<Case, Disturbance>>, protected WithExports {};

// An interruption or a short count is repeated or continued, and never
// reported: the same status, standard error and result file as undisturbed.
TEST_P(Disturbed, Same) {
  Case c = std::get<0>(GetParam());
  c.settings.faults.rules = std::get<1>(GetParam()).rules;
  Check(box_, c);
}

INSTANTIATE_TEST_SUITE_P(Calls, Disturbed,
                         testing::Combine(testing::ValuesIn(kUndisturbed), testing::ValuesIn(kDisturbances)),
                         [](const testing::TestParamInfo<std::tuple<Case, Disturbance>>& row) {
                           return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
                         });

// close is never repeated: with every close reporting an interruption, each
// opened descriptor is still closed exactly once (a second close would meet
// a descriptor that is gone).
class CallLog : public testing::Test, protected WithExports {};

TEST_F(CallLog, CloseIsNeverRepeated) {
  SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  const Sandbox& box = box_;
  RunSettings settings;
  settings.faults = {.rules = "close@*=eintr", .log = box.dir() + "/../calls.log"};
  RunResult r = box.Run({"-id", "7", "-i", "ex", "-o", "found.csv"}, settings);
  EXPECT_EQ(r.status, 0);
  std::string calls = box.Read("../calls.log");
  size_t opens = 0, closes = 0;
  for (size_t at = 0; (at = calls.find("open ", at)) != std::string::npos; ++at) ++opens;
  for (size_t at = 0; (at = calls.find("close ", at)) != std::string::npos; ++at) ++closes;
  // The header, the folder, three exports and three row appends.
  EXPECT_EQ(opens, 8u) << calls;
  EXPECT_EQ(closes, opens) << calls;
  EXPECT_EQ(calls.find("EBADF"), std::string::npos) << calls;
}

// A read that fails mid-file ends the run with the read's failure text; no
// result line of that export is written, those of earlier exports stay.
INSTANTIATE_TEST_SUITE_P(
    ReadErrorMidFile, Faults,
    testing::Values(Case{.name = "first_read_of_the_export",
                         .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                         .settings = {.faults = {.rules = "read@1=eio"}},
                         .status = 2,
                         .err = ExportAbort("read ex/a.csv: input/output error", "ex/a.csv"),
                         .file = "found.csv",
                         .file_bytes = kResultHeader},
                    // Short reads of 16 bytes: the 4th read is well inside a.csv.
                    Case{.name = "mid_file",
                         .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                         .settings = {.faults = {.rules = "read@4=eio;read@*=short16"}},
                         .status = 2,
                         .err = ExportAbort("read ex/a.csv: input/output error", "ex/a.csv"),
                         .file = "found.csv",
                         .file_bytes = kResultHeader},
                    // a.csv takes 9 reads of 16 bytes and one at its end; the 12th is in b.csv.
                    Case{.name = "second_export_of_a_folder",
                         .args = {"-id", "7", "-i", "ex/", "-o", "found.csv"},
                         .settings = {.faults = {.rules = "read@12=eio;read@*=short16"}},
                         .status = 2,
                         .err = kLinesA + AbortReport("read ex/b.csv: input/output error", InFolder("ex/b.csv", "ex/")),
                         .file = "found.csv",
                         .file_bytes = kResultHeader + kLinesA},
                    // The bytes of the first read are checked before the second.
                    Case{.name = "fault_before_a_failing_read",
                         .arrange = [](const Sandbox& box) { box.Write("x.csv", "K,\"x\"y,c,d,e\n"); },
                         .args = {"-id", "K", "-i", "x.csv"},
                         .settings = {.faults = {.rules = "read@2=eio"}},
                         .status = 2,
                         .err = ExportAbort("parse error on line 1, column 5: extraneous or "
                                            "missing \" in quoted-field",
                                            "x.csv")}),
    CaseName());

// Standard error takes part of a row, then fails: the rows still go to the
// result file, and the report of a later export starts on a line of its own.
// The writes: the header, the first 5 bytes of a.csv's row, the failure,
// a line feed after the part, a.csv's row in the result file, the report.
INSTANTIATE_TEST_SUITE_P(StandardErrorFailsMidRow, Faults,
                         testing::Values(Case{.name = "report_on_own_line",
                                              .arrange = MakeBadFolder,
                                              .args = {"-id", "7", "-i", "bad/", "-o", "found.csv"},
                                              .settings = {.faults = {.rules = "write@2=short5;write@3=eio"}},
                                              .status = 2,
                                              .err = "7,a,d\n" + AbortReport("parse error on line 2, column 13: "
                                                                             "extraneous or missing \" in quoted-field",
                                                                             InFolder("bad/b.csv", "bad/")),
                                              .file = "found.csv",
                                              .file_bytes = kResultHeader + "7,a,d,first,,a.csv\n"}),
                         CaseName());

// A FIFO export whose writer sends a bad line and keeps the pipe open: the
// fault is reported while the writer waits, not when it closes. The writer
// sees msgfind close its end (POLLERR) before it closes its own.
TEST(Faults, FifoFaultReportedWhileTheWriterWaits) {
  Sandbox box;
  box.MakeFifo("live.csv");
  bool reader_left_first = false;
  RunSettings settings;
  settings.while_running = [&] {
    const int fd = OpenFifoWriter(box.dir() + "/live.csv");
    ASSERT_GE(fd, 0);
    const std::string bad = "7,a,d,\"x\"y,\n";
    ASSERT_EQ(write(fd, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    pollfd writer{fd, 0, 0};
    reader_left_first = poll(&writer, 1, 60'000) == 1 && (writer.revents & POLLERR) != 0;
    close(fd);
  };
  Check(box,
        {.args = {"-id", "7", "-i", "live.csv"},
         .settings = settings,
         .status = 2,
         .err = ExportAbort("parse error on line 1, column 9: extraneous or missing \" in quoted-field", "live.csv")});
  EXPECT_TRUE(reader_left_first);
}

// A close of the result file that reports an error (a full disk or a quota
// can show only there) aborts: the rows may not have reached the disk. The
// closes of a run: the header's, the rows', the export's (open until its
// rows are out, since they may be read from it again).
INSTANTIATE_TEST_SUITE_P(
    ResultFileCloseFails, Faults,
    testing::Values(Case{.name = "header",
                         .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                         .settings = {.faults = {.rules = "close@1=eio"}},
                         .status = 2,
                         .err = AbortReport("close found.csv: input/output error",
                                            {"AppendHeader(\"found.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
                         .file = "found.csv",
                         .file_bytes = kResultHeader},
                    Case{.name = "rows",
                         .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                         .settings = {.faults = {.rules = "close@3=eio"}},  // after the header's and the export's
                         .status = 2,
                         .err = kLinesA + AbortReport("close found.csv: input/output error",
                                                      {"AppendRows(\"found.csv\")", "process(\"ex/a.csv\")",
                                                       "SearchRun(\"ex/a.csv\")", "main()"}),
                         .file = "found.csv",
                         .file_bytes = kResultHeader + kLinesA}),
    CaseName());

// Standard input, output and error only: set by the shim once msgfind is
// loaded, since the loader itself needs a descriptor. The leak checker of a
// sanitizer build needs descriptors at exit too.
const RunSettings kThreeDescriptors = {.faults = {.max_open_files = 3},
                                       .env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};

// Descriptor limits: the first open that meets the limit ends the run with
// its failure text.
INSTANTIATE_TEST_SUITE_P(DescriptorLimit, Faults,
                         testing::Values(Case{.name = "export",
                                              .args = {"-id", "7", "-i", "ex/a.csv"},
                                              .settings = kThreeDescriptors,
                                              .status = 2,
                                              .err = ExportAbort("open ex/a.csv: too many open files", "ex/a.csv"),
                                              .file = "found.csv"},
                                         Case{.name = "folder",
                                              .args = {"-id", "7", "-i", "ex"},
                                              .settings = kThreeDescriptors,
                                              .status = 1,
                                              .err = "<time> open ex: too many open files\n",
                                              .file = "found.csv"},
                                         Case{.name = "result_file",
                                              .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                                              .settings = kThreeDescriptors,
                                              .status = 2,
                                              .err = AbortReport("open found.csv: too many open files",
                                                                 {"AppendHeader(\"found.csv\")",
                                                                  "SearchRun(\"ex/a.csv\")", "main()"}),
                                              .file = "found.csv"}),
                         CaseName());

// One descriptor more is enough for a whole run: the export is closed
// before its rows go out, so the result file can take its place, for one
// export and for each of a folder's.
const RunSettings kFourDescriptors = {.faults = {.max_open_files = 4},
                                      .env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"}};
INSTANTIATE_TEST_SUITE_P(OneDescriptorMore, Faults,
                         testing::Values(Case{.name = "export",
                                              .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                                              .settings = kFourDescriptors,
                                              .err = kLinesA,
                                              .file = "found.csv",
                                              .file_bytes = kResultHeader + kLinesA},
                                         Case{.name = "folder",
                                              .args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
                                              .settings = kFourDescriptors,
                                              .err = kLinesA + kLinesB + kLinesC,
                                              .file = "found.csv",
                                              .file_bytes = kResultHeader + kLinesA + kLinesB + kLinesC}),
                         CaseName());

// An export written over while it is read, grown, cut short or rewritten
// in place behind the reader: whatever was read is not one version of it,
// so none of its rows goes out, whether the reader met a fault or not.
const std::string kChangedA = ExportAbort("read ex/a.csv: the export changed while it was searched", "ex/a.csv");
INSTANTIATE_TEST_SUITE_P(ExportChanging, Faults,
                         testing::Values(
                             // a.csv shrinks to its first two lines after the first 32 bytes were read.
                             Case{.name = "shrinks_at_a_line_end",
                                  .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                                  .settings = {.faults = {.rules = "read@1=short32;read@2=truncate" +
                                                                   std::to_string(kExportA.find("8,rin"))}},
                                  .status = 2,
                                  .err = kChangedA,
                                  .file = "found.csv",
                                  .file_bytes = kResultHeader},
                             // ... or to the middle of the quoted field that spans two lines:
                             // the fault the reader meets there is the change's doing.
                             Case{.name = "shrinks_inside_quotes",
                                  .args = {"-id", "7", "-i", "ex/a.csv"},
                                  .settings = {.faults = {.rules = "read@1=short32;read@2=truncate" +
                                                                   std::to_string(kExportA.find("lines") + 3)}},
                                  .status = 2,
                                  .err = kChangedA},
                             Case{.name = "shrinks_to_nothing",
                                  .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                                  .settings = {.faults = {.rules = "read@1=truncate0"}},
                                  .status = 2,
                                  .err = kChangedA,
                                  .file = "found.csv",
                                  .file_bytes = kResultHeader},
                             Case{.name = "grows",
                                  .args = {"-id", "7", "-i", "ex/a.csv"},
                                  .settings = {.faults = {.rules = "read@1=short32;read@2=append",
                                                          .append = "7,new,d9,grown,\n"}},
                                  .status = 2,
                                  .err = kChangedA},
                             // The first message's id rewritten with the same size once the
                             // reader has passed it: its row would be for a user that no
                             // version of the export holds there.
                             Case{.name = "rewritten_behind_the_reader",
                                  .args = {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                                  .settings = {.faults = {.rules = "read@1=short64;read@2=overwrite" +
                                                                   std::to_string(kExportA.find("7,maple")),
                                                          .append = "8"}},
                                  .status = 2,
                                  .err = kChangedA,
                                  .file = "found.csv",
                                  .file_bytes = kResultHeader}),
                         CaseName());

// Entries that vanish: before they are examined they are left out silently;
// after, their open fails and the run aborts.
INSTANTIATE_TEST_SUITE_P(
    EntryRemoved, Faults,
    testing::Values(Case{.name = "before_examination",
                         .arrange =
                             [](const Sandbox& box) {
                               box.MakeDir("one");
                               box.Write("one/a.csv", kExportA);
                             },
                         .args = {"-id", "7", "-i", "one"},
                         .settings = {.faults = {.rules = "lstat@1=unlink"}},
                         .file = "one/a.csv"},
                    Case{.name = "every_entry_before_examination",
                         .args = {"-id", "7", "-i", "ex"},
                         .settings = {.faults = {.rules = "lstat@*=unlink"}},
                         .file = "ex/c.csv"},
                    Case{.name = "after_examination",
                         .args = {"-id", "7", "-i", "ex"},
                         .settings = {.faults = {.rules = "open@2=unlink"}},  // the folder, then a.csv
                         .status = 2,
                         .err = AbortReport("open ex/a.csv: no such file or directory", InFolder("ex/a.csv", "ex")),
                         .file = "ex/a.csv"}),
    CaseName());

// Permissions, as an unprivileged user (unreadable exports and unlistable
// folders are covered with the single export and folder tests).
INSTANTIATE_TEST_SUITE_P(Permissions, Faults,
                         testing::Values(Case{
                             .name = "result_file_not_writable",
                             .arrange = [](const Sandbox& box) { box.Write("found.csv", "kept\n", 0444); },
                             .args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
                             .settings = {.unprivileged = true},
                             .status = 2,
                             .err = AbortReport("open found.csv: permission denied",
                                                {"AppendHeader(\"found.csv\")", "SearchRun(\"ex\")", "main()"}),
                             .file = "found.csv",
                             .file_bytes = "kept\n"}),
                         CaseName());

// Standard error into a pipe whose reader goes away after the first line
// (msgfind ... 2>&1 | head -n 1): the run ends as any filter does, killed
// by SIGPIPE, or, when SIGPIPE is ignored, with status 2; never with 0.
class ClosedPipe : public testing::TestWithParam<bool> {};

TEST_P(ClosedPipe, EndsTheRun) {
  const bool ignored = GetParam();
  Sandbox box;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "7,a,d,message number " + std::to_string(i) + ",\n";
  box.Write("big.csv", many);  // far more result lines than a pipe holds
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  RunSettings settings;
  settings.stderr_fd = fds[1];
  settings.ignore_sigpipe = ignored;
  std::string first;
  settings.while_running = [&] {
    ::close(fds[1]);
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(fds[0]);
  };
  RunResult r = box.Run({"-id", "7", "-i", "big.csv"}, settings);
  EXPECT_EQ(first, "7,a,d,message number 0,,big.csv");
  EXPECT_EQ(r.status, ignored ? 2 : 128 + SIGPIPE);
}

INSTANTIATE_TEST_SUITE_P(Faults, ClosedPipe, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
  return row.param ? "sigpipe_ignored" : "sigpipe_default";
});

// An export whose rows (about 170 KiB, one batch) are more than a pipe
// holds, and its result lines.
struct PipeFilling {
  std::string records;
  std::string lines;
};
PipeFilling MakePipeFilling(const Sandbox& box) {
  PipeFilling m;
  for (int i = 0; i < 5000; ++i) {
    const std::string content = "message number " + std::to_string(i);
    m.records += "7,a,d," + content + ",\n";
    m.lines += "7,a,d," + content + ",,big.csv\n";
  }
  box.Write("big.csv", m.records);
  return m;
}

// Whether the pipe read through `reader` is full, but for at most a page
// (a write that is not a page's multiple may leave part of one unused): a
// writer with more than a page still to write then waits.
bool PipeFull(int reader) {
  int held = 0;
  return ioctl(reader, FIONREAD, &held) == 0 && held >= fcntl(reader, F_GETPIPE_SZ) - 4096;
}

// Reads `reader`, non-blocking, until the run `pid` has ended and nothing is left.
std::string ReadToTheEnd(int reader, pid_t pid) {
  std::string got;
  char buffer[65536];
  for (;;) {
    const bool ended = HasEnded(pid);  // before the read, so nothing written before the end is missed
    ssize_t n = 0;
    while ((n = ::read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    if (ended) return got;
    pollfd wait{reader, POLLIN, 0};
    (void)poll(&wait, 1, 10);
  }
}

// A FIFO result file whose reader stops reading once the pipe is full, so
// msgfind's append waits for it. A signal that ends the run acts at once
// during that wait (the pipe then holds a prefix of the rows); a reader that
// reads on gets every row.
struct StalledReader {
  const char* name;
  int signal;  // sent once the pipe is full; 0: the reader reads on instead
};

void PrintTo(const StalledReader& r, std::ostream* os) { *os << r.name; }

class StalledResultFifo : public testing::TestWithParam<StalledReader> {};

TEST_P(StalledResultFifo, Run) {
  const StalledReader& c = GetParam();
  Sandbox box;
  const PipeFilling rows = MakePipeFilling(box);
  box.MakeFifo("found.csv");
  std::string got;
  bool stalled = false, ended = false;
  RunSettings settings;
  settings.with_process = [&](pid_t pid) {
    // Opened non-blocking, so it does not wait for msgfind's own open.
    const int reader = ::open((box.dir() + "/found.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    stalled = WaitUntil([&] { return PipeFull(reader) || HasEnded(pid); }, 60) && !HasEnded(pid);
    if (c.signal != 0) {
      ::kill(pid, c.signal);
      // Generous: the run only has to notice the signal while it waits.
      ended = WaitUntil([&] { return HasEnded(pid); }, 10);
      if (!ended) ::kill(pid, SIGKILL);
    }
    got = ReadToTheEnd(reader, pid);
    ::close(reader);
  };
  Check(box, {.args = {"-id", "7", "-i", "big.csv", "-o", "found.csv"},
              .settings = settings,
              .status = c.signal != 0 ? 128 + c.signal : 0,
              .err = rows.lines});
  EXPECT_TRUE(stalled) << "the run did not wait for the reader";
  const std::string all = kResultHeader + rows.lines;
  if (c.signal != 0) {
    EXPECT_TRUE(ended) << "still running 10 s after the signal";
    ExpectBytes("the rows read from the FIFO", got, all.substr(0, got.size()));
  } else {
    ExpectBytes("the rows read from the FIFO", got, all);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StalledResultFifo,
                         testing::Values(StalledReader{"sigint_ends_the_run", SIGINT},
                                         StalledReader{"sigterm_ends_the_run", SIGTERM},
                                         StalledReader{"sighup_ends_the_run", SIGHUP},
                                         StalledReader{"reader_reads_on", 0}),
                         [](const testing::TestParamInfo<StalledReader>& row) { return row.param.name; });

// A run stopped by Ctrl-Z (SIGTSTP) while its rows wait for a stalled FIFO
// reader, under the FIFO's lock, stops only once its batch is in and the
// lock released: another run writes the FIFO meanwhile, after it, and every
// row stays whole.
TEST(Faults, RunStoppedWhileItsReaderStallsHoldsNoLock) {
  Sandbox box;
  const PipeFilling rows = MakePipeFilling(box);
  box.Write("b.csv", "7,b,d,other,\n");
  box.MakeFifo("found.csv");
  std::string got;
  bool stopped = false, other_ended = false;
  int other_status = -1;
  RunSettings settings{.stderr_path = "/dev/null", .own_process_group = true};
  settings.with_process = [&](pid_t pid) {
    const int reader = ::open((box.dir() + "/found.csv").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    auto take_what_is_there = [&] {
      char buffer[65536];
      ssize_t n = 0;
      while ((n = ::read(reader, buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    };
    ASSERT_TRUE(WaitUntil([&] { return PipeFull(reader) || HasEnded(pid); }, 60) && !HasEnded(pid));
    ::kill(pid, SIGTSTP);
    stopped = WaitUntil(
                  [&] {
                    take_what_is_there();
                    return IsStopped(pid) || HasEnded(pid);
                  },
                  60) &&
              IsStopped(pid);
    RunSettings other = {.stderr_path = "/dev/null"};
    other.with_process = [&](pid_t other_pid) {
      other_ended = WaitUntil(
          [&] {
            take_what_is_there();
            return HasEnded(other_pid);
          },
          10);
      if (!other_ended) ::kill(other_pid, SIGKILL);  // waiting for the stopped run's lock
    };
    other_status = box.Run({"-id", "7", "-i", "b.csv", "-o", "found.csv"}, other).status;
    ::kill(pid, SIGCONT);
    got += ReadToTheEnd(reader, pid);
    ::close(reader);
  };
  Check(box, {.args = {"-id", "7", "-i", "big.csv", "-o", "found.csv"}, .settings = settings});
  EXPECT_TRUE(stopped) << "the run did not stop";
  EXPECT_TRUE(other_ended) << "the other run still waited 10 s after the first one stopped";
  EXPECT_EQ(other_status, 0);
  ExpectBytes("the FIFO", got, kResultHeader + rows.lines + kResultHeader + "7,b,d,other,,b.csv\n");
}

// Searches big.csv for user 7 with `settings`, and with a result file when
// asked, which must then hold the header and `lines`.
void SearchBig(const Sandbox& box, const RunSettings& settings, bool with_result_file, const std::string& lines) {
  std::vector<std::string> args = {"-id", "7", "-i", "big.csv"};
  if (with_result_file) args.insert(args.end(), {"-o", "found.csv"});
  Check(box, {.args = args,
              .settings = settings,
              .file = "found.csv",
              .file_bytes = with_result_file ? std::optional<std::string>(kResultHeader + lines) : std::nullopt});
}

// Standard error on a pipe whose open file description is non-blocking, as
// some supervisors leave it: while the pipe is full, msgfind waits for its
// reader instead of taking standard error for lost.
class NonBlockingStderr : public testing::TestWithParam<bool> {};

TEST_P(NonBlockingStderr, WaitsForReader) {
  const bool with_result_file = GetParam();
  Sandbox box;
  const PipeFilling rows = MakePipeFilling(box);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::string got;
  bool filled = false;
  RunSettings settings;
  settings.stderr_fd = fds[1];
  settings.with_process = [&](pid_t pid) {
    ::close(fds[1]);
    filled = WaitUntil([&] { return PipeFull(fds[0]) || HasEnded(pid); }, 60) && !HasEnded(pid);
    got = ReadToTheEnd(fds[0], pid);
    ::close(fds[0]);
  };
  SearchBig(box, settings, with_result_file, rows.lines);
  EXPECT_TRUE(filled) << "the run did not wait for the reader";
  ExpectBytes("standard error", got, rows.lines);
}

INSTANTIATE_TEST_SUITE_P(Faults, NonBlockingStderr, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
  return row.param ? "with_result_file" : "no_result_file";
});

// Standard error on a socket of messages (SOCK_SEQPACKET), which takes no
// message longer than its send buffer (about 208 KiB): batches of rows
// longer than that go in pieces of whole rows, and a row longer than that
// in the largest pieces the socket takes. Every row comes out, on the
// socket and in the result file alike.
class SeqpacketStderr : public testing::TestWithParam<bool> {};

TEST_P(SeqpacketStderr, EveryRow) {
  const bool with_result_file = GetParam();
  Sandbox box;
  PipeFilling rows = MakePipeFilling(box);  // 170 KiB of rows
  const std::string long_content(300'000, 'L');
  box.Write("big.csv", rows.records + "7,a,d," + long_content + ",\n" + rows.records);
  rows.lines += "7,a,d," + long_content + ",,big.csv\n" + rows.lines;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
  std::string got;
  int cut_elsewhere = 0;  // messages that end inside a row other than the long one
  RunSettings settings;
  settings.stderr_fd = fds[1];
  settings.with_process = [&](pid_t) {
    ::close(fds[1]);
    std::string message(1 << 20, '\0');
    ssize_t n = 0;
    while ((n = ::recv(fds[0], message.data(), message.size(), 0)) > 0) {
      got.append(message, 0, static_cast<size_t>(n));
      cut_elsewhere += got.back() != '\n' && got.back() != 'L';  // only the long row is cut
    }
    ::close(fds[0]);
  };
  SearchBig(box, settings, with_result_file, rows.lines);
  ExpectBytes("standard error", got, rows.lines);
  EXPECT_EQ(cut_elsewhere, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, SeqpacketStderr, testing::Bool(), [](const testing::TestParamInfo<bool>& row) {
  return row.param ? "with_result_file" : "no_result_file";
});

}  // namespace
}  // namespace msgfind::e2e
