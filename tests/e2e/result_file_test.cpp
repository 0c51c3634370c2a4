// The result file named by -o, on the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case.h"
#include "expected_text.h"
#include "root_fixtures.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

TEST(ResultFile, HeaderOnEveryRunAndRowsInOrder) {
  Sandbox box;
  box.MakeDir("ex");
  box.Write("ex/a.csv", "7,a,d,first,\n8,b,d,no,\n7,a,d,second,\n");
  box.Write("ex/b.csv", "8,b,d,no,\n");
  box.Write("ex/c.csv", "7,c,d,third,att\n");
  const std::string lines = "7,a,d,first,,a.csv\n7,a,d,second,,a.csv\n7,c,d,third,att,c.csv\n";
  Check(box, {.args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
              .err = lines,
              .file = "found.csv",
              .file_bytes = kResultHeader + lines});
  Check(box, {.args = {"-id", "9", "-i", "ex", "-o", "found.csv"},
              .file = "found.csv",
              .file_bytes = kResultHeader + lines + kResultHeader});
}

TEST(ResultFile, HeaderEvenWhenTheInputCannotBeExamined) {
  Check(Sandbox(), {.args = {"-i", "nope", "-o", "found.csv"},
                    .status = 1,
                    .err = "stat nope: no such file or directory\n<time> stat nope: no such file or directory\n",
                    .file = "found.csv",
                    .file_bytes = kResultHeader});
}

class ResultFile : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    box_.Write("a.csv", "7,a,d,x,\n");
    box_.Write("old.csv", "", 0644);
    box_.MakeDir("out");
  }
  Sandbox box_;
};

TEST_P(ResultFile, Run) { Check(box_, GetParam()); }

// A new result file: mode 0600 less the umask; an existing one keeps its own.
Case Created(const char* name, mode_t umask, const char* file, mode_t mode) {
  return {.name = name,
          .args = {"-id", "7", "-i", "a.csv", "-o", file},
          .settings = {.umask = umask},
          .err = "7,a,d,x,,a.csv\n",
          .file = file,
          .file_bytes = kResultHeader + "7,a,d,x,,a.csv\n",
          .file_mode = mode};
}

// The file is opened again for each export's rows: one of mode 0400 takes
// them only from root.
Case UmaskLeavingReadOnly() {
  Case c = Created("umask_0277", 0277, "new0277.csv", 0400);
  c.root_only = "a file of mode 0400, opened again for the rows, takes them only from root";
  return c;
}

INSTANTIATE_TEST_SUITE_P(Mode0600LessUmask, ResultFile,
                         testing::Values(Created("umask_022", 022, "new022.csv", 0600),
                                         Created("umask_077", 077, "new077.csv", 0600), UmaskLeavingReadOnly(),
                                         Created("existing_file", 077, "old.csv", 0644)),
                         CaseName());

// Nothing is searched: the header comes first, and its failure aborts.
Case HeaderFails(const char* name, const std::string& output, const std::string& failure) {
  return {.name = name,
          .args = {"-id", "7", "-i", "a.csv", "-o", output},
          .status = 2,
          .err = AbortReport(failure, {"AppendHeader(\"" + output + "\")", "SearchRun(\"a.csv\")", "main()"})};
}

INSTANTIATE_TEST_SUITE_P(OpenAndWriteFailuresAbort, ResultFile,
                         testing::Values(HeaderFails("folder", "out", "open out: is a directory"),
                                         HeaderFails("missing_folder", "missing/found.csv",
                                                     "open missing/found.csv: no such file or directory"),
                                         HeaderFails("full_device", "/dev/full",
                                                     "write /dev/full: no space left on device")),
                         CaseName());

// The export is a FIFO, so the test acts while msgfind waits for it, after
// the header write and before the rows of the export are appended.
TEST(ResultFile, RemovedDuringTheRunIsCreatedAnewWithoutHeader) {
  Sandbox box;
  box.MakeFifo("live.csv");
  RunSettings settings;
  settings.while_running = [&] {
    // Opening the FIFO for writing waits until msgfind reads it, which is
    // after the header has been written.
    FILE* fifo = fdopen(OpenFifoWriter(box.dir() + "/live.csv"), "w");
    ASSERT_NE(fifo, nullptr);
    std::remove((box.dir() + "/found.csv").c_str());
    std::fputs("8,b,d,nothing for 7,\n", fifo);
    std::fclose(fifo);
  };
  Check(box, {.args = {"-id", "7", "-i", "live.csv", "-o", "found.csv"},
              .settings = settings,
              .file = "found.csv",
              .file_bytes = ""});
}

TEST(ResultFile, UnopenableBetweenExportsKeepsEarlierRows) {
  Sandbox box;
  box.MakeDir("ex");
  box.Write("ex/a.csv", "7,a,d,one,\n");
  box.MakeFifo("ex/b.csv");
  box.Write("ex/c.csv", "7,c,d,three,\n");
  RunSettings settings;
  settings.while_running = [&] {
    FILE* fifo = fdopen(OpenFifoWriter(box.dir() + "/ex/b.csv"), "w");
    ASSERT_NE(fifo, nullptr);
    // a.csv's rows are in the file by now; put a folder in its place.
    ASSERT_EQ(std::rename((box.dir() + "/found.csv").c_str(), (box.dir() + "/kept.csv").c_str()), 0);
    box.MakeDir("found.csv");
    std::fputs("7,b,d,two,\n", fifo);
    std::fclose(fifo);
  };
  Check(box,
        {.args = {"-id", "7", "-i", "ex", "-o", "found.csv"},
         .settings = settings,
         .status = 2,
         .err = "7,a,d,one,,a.csv\n7,b,d,two,,b.csv\n" +
                AbortReport("open found.csv: is a directory", {"AppendRows(\"found.csv\")", "process(\"ex/b.csv\")",
                                                               "SearchFolder(\"ex\")", "SearchRun(\"ex\")", "main()"}),
         .file = "kept.csv",
         .file_bytes = kResultHeader + "7,a,d,one,,a.csv\n"});
}

// Runs appending to one result file at once. The writer's batches go in 64
// bytes per write, as on a file system that takes little at a time, so the
// file mostly ends inside a row while they go in. A run whose header comes
// meanwhile waits for the batch, so it finds the file ending at a row's end
// and puts no empty line before its header. The writer's rows stay whole
// and in order, with only headers between them.
TEST(ResultFile, ConcurrentHeadersAddNoEmptyLines) {
  SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  Sandbox box;
  std::string records;
  std::vector<std::string> rows;
  for (int i = 0; i < 10'000; ++i) {  // 3 MB of rows: three batches
    const std::string content = std::to_string(i) + std::string(300, 'w');
    records += "7,w,d," + content + ",\n";
    rows.push_back("7,w,d," + content + ",,long.csv\n");
  }
  box.Write("long.csv", records);
  box.Write("none.csv", "8,b,d,no match,\n");
  const RunSettings quiet = {.stderr_path = "/dev/null"};
  int header_runs = 0;
  RunSettings writer = quiet;
  writer.faults.rules = "write@*=short64";
  writer.with_process = [&](pid_t pid) {
    const std::string found = box.dir() + "/found.csv";
    auto size = [&] {
      struct stat info {};
      return stat(found.c_str(), &info) == 0 ? info.st_size : 0;
    };
    // The header runs start once the writer's rows are going in.
    WaitUntil([&] { return size() > static_cast<off_t>(kResultHeader.size()) || HasEnded(pid); }, 60);
    while (!HasEnded(pid)) {
      EXPECT_EQ(box.Run({"-id", "7", "-i", "none.csv", "-o", "found.csv"}, quiet).status, 0);
      ++header_runs;
    }
  };
  ASSERT_EQ(box.Run({"-id", "7", "-i", "long.csv", "-o", "found.csv"}, writer).status, 0);
  const std::string file = box.Read("found.csv");
  size_t at = 0, row = 0, headers = 0;
  while (at < file.size()) {
    if (file.compare(at, kResultHeader.size(), kResultHeader) == 0) {
      at += kResultHeader.size();
      ++headers;
    } else if (row < rows.size() && file.compare(at, rows[row].size(), rows[row]) == 0) {
      at += rows[row++].size();
    } else {
      ADD_FAILURE() << "neither a header nor row " << row << " at byte " << at << ": "
                    << testing::PrintToString(file.substr(at, 80));
      break;
    }
  }
  EXPECT_EQ(row, rows.size());
  EXPECT_EQ(headers, 1u + static_cast<size_t>(header_runs));
  EXPECT_GT(header_runs, 0);
}

// A row cut short in the result file while a run is past its header: the
// run's rows then start on a line of their own. The cut is a fragment
// appended to the file, or the row of another run killed by SIGKILL inside
// its append, the file's lock held (the kernel releases it). The export is
// a FIFO, fed once the run has written its header and the cut is made.
struct CutRow {
  const char* name;
  bool killed_holder;  // false: a fragment without a line feed appended by the test
};

void PrintTo(const CutRow& c, std::ostream* os) { *os << c.name; }

class AfterCutRow : public testing::TestWithParam<CutRow> {};

TEST_P(AfterCutRow, OnOwnLine) {
  const CutRow& c = GetParam();
  if (c.killed_holder) SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  Sandbox box;
  box.MakeFifo("live.csv");
  box.Write("a.csv", "7,a,d,killed inside this row,\n");
  const std::string rows = "7,b,d,first,,live.csv\n7,b,d,second,,live.csv\n";
  std::string before_rows;  // the file once the cut is made
  int holder_status = -1;
  RunSettings settings{.stderr_path = "/dev/null"};
  settings.while_running = [&] {
    // Opening the FIFO waits until the run reads it, after its header.
    FILE* fifo = fdopen(OpenFifoWriter(box.dir() + "/live.csv"), "w");
    ASSERT_NE(fifo, nullptr);
    if (c.killed_holder) {
      // The holder's rows go in 5 bytes at a time; SIGKILL comes at their
      // second write.
      RunSettings holder{.stderr_path = "/dev/null", .faults = {.rules = "write@3=short5;write@4=signal9"}};
      holder_status = box.Run({"-id", "7", "-i", "a.csv", "-o", "found.csv"}, holder).status;
    } else {
      std::ofstream(box.dir() + "/found.csv", std::ios::app) << "7,x,d,\"cut inside a quoted";
    }
    before_rows = box.Read("found.csv");
    std::fputs("7,b,d,first,\n7,b,d,second,\n", fifo);
    std::fclose(fifo);
  };
  ASSERT_EQ(box.Run({"-id", "7", "-i", "live.csv", "-o", "found.csv"}, settings).status, 0);
  if (c.killed_holder) {
    EXPECT_EQ(holder_status, 128 + SIGKILL);
    ExpectBytes("the file before the rows", before_rows, kResultHeader + kResultHeader + "7,a,d");
  }
  ExpectBytes("found.csv", box.Read("found.csv"), before_rows + "\n" + rows);
}

INSTANTIATE_TEST_SUITE_P(ResultFile, AfterCutRow,
                         testing::Values(CutRow{"fragment_appended", false}, CutRow{"holder_killed", true}),
                         [](const testing::TestParamInfo<CutRow>& row) { return row.param.name; });

// Runs at once into one reader: 8 runs whose rows of 6 KB are each more
// than a pipe takes in one piece (PIPE_BUF), into one pipe as their result
// file (-o /dev/stdout), into one FIFO, or into one pipe as their standard
// error. The reader takes a page at a time, so the pipe is full and the
// runs wait for it inside their writes. Every row comes out once and whole:
// lines are the runs' headers and rows, nothing else.
enum class Into { StdoutPipe, Fifo, StderrPipe };

struct SharedReader {
  const char* name;
  Into into;
};

void PrintTo(const SharedReader& r, std::ostream* os) { *os << r.name; }

class RunsAtOnce : public testing::TestWithParam<SharedReader> {};

TEST_P(RunsAtOnce, RowsWhole) {
  const Into into = GetParam().into;
  constexpr int kRuns = 8;
  Sandbox box;
  std::vector<std::string> want;  // every line the reader must get
  for (int run = 0; run < kRuns; ++run) {
    const std::string name = "e" + std::to_string(run) + ".csv";
    std::string records;
    for (int i = 0; i < 40; ++i) {
      const std::string content = std::to_string(i) + std::string(6000, static_cast<char>('a' + run));
      records += "7,a,d," + content + ",\n";
      want.push_back("7,a,d," + content + ",," + name);
    }
    box.Write(name, records);
    if (into != Into::StderrPipe) want.push_back(std::string(kResultHeader.substr(0, kResultHeader.size() - 1)));
  }
  int fds[2] = {-1, -1};
  RunSettings settings{.stderr_path = "/dev/null"};
  std::vector<std::string> args = {"-id", "7", "-o", "/dev/stdout"};
  if (into == Into::Fifo) {
    box.MakeFifo("found.fifo");
    fds[0] = ::open((box.dir() + "/found.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    args.back() = "found.fifo";
  } else {
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    if (into == Into::StdoutPipe) settings.stdout_fd = fds[1];
    if (into == Into::StderrPipe) {
      settings.stderr_path.clear();
      settings.stderr_fd = fds[1];
      args.resize(2);
    }
  }
  ASSERT_GE(fds[0], 0);
  std::atomic<int> ended = 0;
  std::vector<int> statuses(kRuns, -1);
  std::vector<std::thread> runs;
  for (int run = 0; run < kRuns; ++run) {
    runs.emplace_back([&, run] {
      std::vector<std::string> own = args;
      own.insert(own.end(), {"-i", "e" + std::to_string(run) + ".csv"});
      statuses[static_cast<size_t>(run)] = box.Run(own, settings).status;
      ++ended;
    });
  }
  std::string got;
  for (;;) {
    const bool all_ended = ended == kRuns;  // before the read, so nothing written before the end is missed
    char page[4096];
    ssize_t n = 0;
    while ((n = ::read(fds[0], page, sizeof page)) > 0) {
      got.append(page, static_cast<size_t>(n));
      if (!all_ended) break;  // a page at a time while the runs write
    }
    if (all_ended && n <= 0) break;
    pollfd wait{fds[0], POLLIN, 0};
    (void)poll(&wait, 1, 1);
  }
  for (std::thread& run : runs) run.join();
  ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
  EXPECT_EQ(statuses, std::vector<int>(kRuns, 0));
  std::vector<std::string> lines;
  for (size_t at = 0; at < got.size();) {
    const size_t end = got.find('\n', at);
    if (end == std::string::npos) break;
    lines.push_back(got.substr(at, end - at));
    at = end + 1;
  }
  EXPECT_EQ(got.back(), '\n');
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  size_t broken = 0;
  for (const std::string& line : lines) broken += !std::binary_search(want.begin(), want.end(), line);
  EXPECT_EQ(broken, 0u) << "lines that are neither a header nor a whole row, of " << lines.size();
  EXPECT_TRUE(lines == want) << lines.size() << " lines of " << want.size();
}

INSTANTIATE_TEST_SUITE_P(ResultFile, RunsAtOnce,
                         testing::Values(SharedReader{"result_file_on_one_pipe", Into::StdoutPipe},
                                         SharedReader{"result_file_on_one_fifo", Into::Fifo},
                                         SharedReader{"stderr_on_one_pipe", Into::StderrPipe}),
                         [](const testing::TestParamInfo<SharedReader>& row) { return row.param.name; });

// Linux ignores O_APPEND on a block device: every write would go to where
// the descriptor stands, the device's start after each open. So a result
// file that is one is refused before anything is written to it, named
// directly, through a link or along with being the export. Reading an
// export from one goes on as from any stream.
TEST(ResultFile, BlockDeviceRefusedBeforeAnyWrite) {
  std::string disk = "7,a,d,";
  disk += std::string(4096 - disk.size() - 2, 'b') + ",\n";  // one record, a whole number of sectors
  auto refused = [](const std::string& output, const std::string& input) {
    return AbortReport("open " + output + ": operation not supported",
                       {"AppendHeader(\"" + output + "\")", "SearchRun(\"" + input + "\")", "main()"});
  };
  // Each case on a device of its own, as it was before any run.
  auto cases = [&](const std::string& device) -> std::vector<Case> {
    const std::string row = disk.substr(0, disk.size() - 1) + "," + device.substr(device.rfind('/') + 1) + "\n";
    return {
        {.name = "export",
         .args = {"-id", "7", "-i", device, "-o", "found.csv"},
         .err = row,
         .file = "found.csv",
         .file_bytes = kResultHeader + row},
        {.name = "result_file",
         .args = {"-id", "7", "-i", "a.csv", "-o", device},
         .status = 2,
         .err = refused(device, "a.csv")},
        {.name = "link_to_it",
         .args = {"-id", "7", "-i", "a.csv", "-o", "link"},
         .status = 2,
         .err = refused("link", "a.csv")},
        {.name = "export_and_result_file",
         .args = {"-id", "7", "-i", device, "-o", device},
         .status = 2,
         .err = refused(device, device)},
    };
  };
  for (size_t i = 0; i < cases("/dev/loop0").size(); ++i) {
    Sandbox box;
    box.Write("a.csv", "7,a,d,x,\n");
    box.Write("disk.img", disk);
    const LoopDevice loop(box.dir() + "/disk.img");
    if (!loop.failure().empty()) GTEST_SKIP() << loop.failure();
    ASSERT_EQ(symlink(loop.path().c_str(), (box.dir() + "/link").c_str()), 0);
    const Case c = cases(loop.path())[i];
    SCOPED_TRACE(c.name);
    Check(box, c);
    ExpectBytes("the device", loop.Read(disk.size()), disk);
  }
}

// A run stopped by Ctrl-Z (SIGTSTP) while its rows go in stops once they are
// in and the file's lock is released: another run appends meanwhile, and
// each run's rows stay whole. The stop arrives at the rows' second write,
// and is held until the append is done.
TEST(ResultFile, RunStoppedWhileAppendingHoldsNoLock) {
  SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  Sandbox box;
  box.Write("a.csv", "7,a,d,first,\n7,a,d,second,\n");
  box.Write("b.csv", "8,b,d,other,\n");
  const std::string rows_a = "7,a,d,first,,a.csv\n7,a,d,second,,a.csv\n";
  const std::string rows_b = "8,b,d,other,,b.csv\n";
  bool stopped = false, other_ended = false;
  int other_status = -1;
  RunSettings stopping;
  stopping.faults.rules = "write@3=short5;write@4=signal" + std::to_string(SIGTSTP);
  stopping.own_process_group = true;
  stopping.with_process = [&](pid_t pid) {
    stopped = WaitUntil([&] { return IsStopped(pid) || HasEnded(pid); }, 60) && IsStopped(pid);
    RunSettings other = {.stderr_path = "/dev/null"};
    other.with_process = [&](pid_t other_pid) {
      other_ended = WaitUntil([&] { return HasEnded(other_pid); }, 10);
      if (!other_ended) ::kill(other_pid, SIGKILL);  // waiting for the stopped run's lock
    };
    other_status = box.Run({"-id", "8", "-i", "b.csv", "-o", "found.csv"}, other).status;
    ::kill(pid, SIGCONT);
  };
  Check(box, {.args = {"-id", "7", "-i", "a.csv", "-o", "found.csv"},
              .settings = stopping,
              .err = rows_a,
              .file = "found.csv",
              .file_bytes = kResultHeader + rows_a + kResultHeader + rows_b});
  EXPECT_TRUE(stopped) << "the run did not stop";
  EXPECT_TRUE(other_ended) << "the other run still waited 10 s after the first one stopped";
  EXPECT_EQ(other_status, 0);
}

// Whether the run `pid` waits for a lock of the file `path` (the kernel
// lists each waiter in /proc/locks with "->").
bool WaitsForLock(pid_t pid, const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  std::ostringstream inode;
  inode << ":" << info.st_ino << " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(" " + std::to_string(pid) + " ") != std::string::npos &&
        line.find(inode.str()) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A run that waits for the result file's lock, held by another program,
// ends at once on a signal that ends a run, without writing anything.
TEST(ResultFile, WaitForTheLockEndsOnASignal) {
  Sandbox box;
  box.Write("a.csv", "7,a,d,x,\n");
  box.Write("found.csv", "kept\n");
  const std::string found = box.dir() + "/found.csv";
  const int holder = ::open(found.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  bool waited = false, ended = false;
  RunSettings settings;
  settings.with_process = [&](pid_t pid) {
    waited = WaitUntil([&] { return WaitsForLock(pid, found) || HasEnded(pid); }, 60) && !HasEnded(pid);
    ::kill(pid, SIGTERM);
    ended = WaitUntil([&] { return HasEnded(pid); }, 10);
    if (!ended) ::kill(pid, SIGKILL);
  };
  Check(box, {.args = {"-id", "7", "-i", "a.csv", "-o", "found.csv"},
              .settings = settings,
              .status = 128 + SIGTERM,
              .file = "found.csv",
              .file_bytes = "kept\n"});
  ::close(holder);
  EXPECT_TRUE(waited) << "the run did not wait for the lock";
  EXPECT_TRUE(ended) << "still running 10 s after SIGTERM";
}

// A standard CSV reader gets back exactly the six original fields.
TEST(ResultFile, RowsReadBackAsSixFields) {
  Sandbox box;
  box.Write("my, export.csv", "\"7\",\"Ann, \"\"the\"\" Great\",\"d\",\"line one\nline \"\"two\"\", end\",\"a.png\"\n");
  RunResult r = box.Run({"-id", "7", "-i", "my, export.csv", "-o", "found.csv"});
  ASSERT_EQ(r.status, 0);
  box.Write("check.py",
            "import csv, sys\n"
            "rows = list(csv.reader(open('found.csv', newline='', encoding='utf-8')))\n"
            "want = [['UID', ' Author', ' Date', ' Content', ' Attachments', ' Found in'],\n"
            "        ['7', 'Ann, \"the\" Great', 'd', 'line one\\nline \"two\", end', 'a.png', 'my, export.csv']]\n"
            "sys.exit(0 if rows == want else repr(rows))\n");
  std::string cmd = "cd '" + box.dir() + "' && '" + PythonInterpreter() + "' check.py";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace msgfind::e2e
