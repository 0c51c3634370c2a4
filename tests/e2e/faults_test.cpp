// Faults of the system, on the real binary: interrupted and short system
// calls (through the preload shim tests/faults/shim.cpp), read errors,
// resource limits, a closed pipe, permissions, and files changing under
// the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "expected_text.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

// Runs with the fault shim following `rules`.
RunSettings Faults(const std::string& rules) {
  RunSettings settings;
  settings.faults.rules = rules;
  settings.faults.append = "7,new,d9,grown,\n";  // what the shim's "append" action adds to an export
  return settings;
}

const std::string kExportA =
    "AuthorID,Author,Date,Content,Attachments\n7,maple,d1,\"hi, all\",\n8,rin,d2,x,\n"
    "7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png\n";
// The result lines of a.csv for user 7.
const std::string kExportALines =
    "7,maple,d1,\"hi, all\",,a.csv\n7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png,a.csv\n";

// A folder of three exports with matches, quoted line breaks, CRLF and a
// record long enough to need several reads and writes when they fall short.
void MakeExports(const Sandbox& box) {
  box.MakeDir("ex");
  box.Write("ex/a.csv", kExportA);
  box.Write("ex/b.csv", "\"7\",\"m\",\"d4\",\"crlf\r\nin quotes\",\"\"\r\n\"9\",\"n\",\"d5\",\"y\",\"\"\r\n");
  box.Write("ex/c.csv", "7,m,d6," + std::string(300, 'z') + ",\n");
  box.MakeDir("ex/sub");
}

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  const char* result_file;  // checked when not null
};

// Every run, disturbed or not, must give the same status, the same bytes on
// standard error and in the result file: an interruption or a short count
// is repeated or continued, and never reported.
TEST(Faults, InterruptedAndShortCallsChangeNothing) {
  const std::vector<Scenario> scenarios = {
      {"folder_with_result_file", {"-id", "7", "-i", "ex/", "-o", "found.csv"}, "found.csv"},
      {"single_export", {"-id", "7", "-i", "ex/a.csv"}, nullptr},
      {"malformed_export_aborts", {"-id", "7", "-i", "bad/", "-o", "found.csv"}, "found.csv"},
      {"missing_input_fatal_log", {"-id", "7", "-i", "nope", "-o", "found.csv"}, "found.csv"},
  };
  const std::vector<std::string> fault_sets = {
      "read@*=eintr",
      "write@*=eintr",
      "open@*=eintr",
      "stat@*=eintr",
      "lstat@*=eintr",
      "getdents@*=eintr",
      "close@*=eintr",
      "read@*=short",
      "read@*=short7",
      "write@*=short",
      "write@*=short5",
      "getdents@*=short",
      "read@*=eintr;write@*=eintr;open@*=eintr;stat@*=eintr;lstat@*=eintr;getdents@*=eintr;close@*=eintr",
  };
  for (const Scenario& s : scenarios) {
    Sandbox box;
    MakeExports(box);
    box.MakeDir("bad");
    box.Write("bad/a.csv", "7,a,d,first,\n");
    box.Write("bad/b.csv", "7,b,d,second,\n8,b,d,\"open\n");
    box.Write("bad/c.csv", "7,c,d,never searched,\n");
    RunResult want = box.Run(s.args);
    std::string want_file = s.result_file ? box.Read(s.result_file) : "";
    ASSERT_NE(want.err, "") << s.name;  // each scenario writes something
    for (const std::string& faults : fault_sets) {
      SCOPED_TRACE(std::string(s.name) + " under " + faults);
      if (s.result_file) std::remove((box.dir() + "/" + s.result_file).c_str());
      RunResult got = box.Run(s.args, Faults(faults));
      EXPECT_EQ(got.status, want.status);
      EXPECT_EQ(MaskTimestamps(got.err), MaskTimestamps(want.err));
      EXPECT_EQ(got.out, "");
      if (s.result_file) {
        EXPECT_EQ(box.Read(s.result_file), want_file);
      }
    }
  }
}

// close is never repeated: with every close reporting an interruption, each
// opened descriptor is still closed exactly once (a second close would meet
// a descriptor that is gone).
TEST(Faults, CloseIsNeverRepeated) {
  Sandbox box;
  MakeExports(box);
  RunSettings settings = Faults("close@*=eintr");
  settings.faults.log = box.dir() + "/../calls.log";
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

struct FailureCase {
  const char* name;
  std::string faults;
  std::vector<std::string> args;
  int status;
  std::string err;
  std::string result_file;  // expected bytes of found.csv
};

void CheckFailures(const std::vector<FailureCase>& cases, const RunSettings& base = {}) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    MakeExports(box);
    RunSettings settings = base;
    if (!c.faults.empty()) settings.faults = Faults(c.faults).faults;
    RunResult r = box.Run(c.args, settings);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(MaskTimestamps(r.err), c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(box.Exists("found.csv") ? box.Read("found.csv") : "<none>", c.result_file);
  }
}

// A read that fails mid-file ends the run with the read's failure text; no
// result line of that export is written, those of earlier exports stay.
TEST(Faults, ReadErrorMidFile) {
  CheckFailures({
      {"first_read_of_the_export",
       "read@1=eio",
       {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
       2,
       AbortReport("read ex/a.csv: input/output error", {"process(\"ex/a.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
       kResultHeader},
      // Short reads of 16 bytes: the 4th read is well inside a.csv.
      {"mid_file",
       "read@4=eio;read@*=short16",
       {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
       2,
       AbortReport("read ex/a.csv: input/output error", {"process(\"ex/a.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
       kResultHeader},
      // a.csv takes 9 reads of 16 bytes and one at its end; the 12th is in b.csv.
      {"second_export_of_a_folder",
       "read@12=eio;read@*=short16",
       {"-id", "7", "-i", "ex/", "-o", "found.csv"},
       2,
       kExportALines + AbortReport("read ex/b.csv: input/output error",
                                   {"process(\"ex/b.csv\")", "SearchFolder(\"ex/\")", "SearchRun(\"ex/\")", "main()"}),
       kResultHeader + kExportALines},
  });
}

// A close of the result file that reports an error (a full disk or a quota
// can show only there) aborts: the rows may not have reached the disk.
TEST(Faults, ResultFileCloseFails) {
  // The closes of a run: the header's, the rows', the export's (open until
  // its rows are out, since they may be read from it again).
  CheckFailures({
      {"header",
       "close@1=eio",
       {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
       2,
       AbortReport("close found.csv: input/output error",
                   {"AppendHeader(\"found.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
       kResultHeader},
      {"rows",
       "close@2=eio",
       {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
       2,
       kExportALines +
           AbortReport("close found.csv: input/output error",
                       {"AppendRows(\"found.csv\")", "process(\"ex/a.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
       kResultHeader + kExportALines},
  });
}

// Descriptor limits: the first open that meets the limit ends the run with
// its failure text.
TEST(Faults, DescriptorLimit) {
  RunSettings three;
  // Standard input, output and error only; set by the shim once msgfind is
  // loaded, since the loader itself needs a descriptor.
  // The leak checker of a sanitizer build needs descriptors at exit too.
  three.faults.max_open_files = 3;
  three.env = {"ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
  CheckFailures({{"export",
                  "",
                  {"-id", "7", "-i", "ex/a.csv"},
                  2,
                  AbortReport("open ex/a.csv: too many open files",
                              {"process(\"ex/a.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
                  "<none>"},
                 {"folder", "", {"-id", "7", "-i", "ex"}, 1, "<time> open ex: too many open files\n", "<none>"},
                 {"result_file",
                  "",
                  {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
                  2,
                  AbortReport("open found.csv: too many open files",
                              {"AppendHeader(\"found.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
                  "<none>"}},
                three);
}

// An export being written over while it is read: msgfind reads to the end
// it finds, and reports exactly what it read.
TEST(Faults, ExportChangingWhileRead) {
  CheckFailures({
      // a.csv shrinks to its first two lines after the first 32 bytes were read.
      {"shrinks_at_a_line_end",
       "read@1=short32;read@2=truncate" + std::to_string(kExportA.find("8,rin")),
       {"-id", "7", "-i", "ex/a.csv"},
       0,
       "7,maple,d1,\"hi, all\",,a.csv\n",
       "<none>"},
      // ... or to the middle of the quoted field that spans two lines.
      {"shrinks_inside_quotes",
       "read@1=short32;read@2=truncate" + std::to_string(kExportA.find("lines") + 3),
       {"-id", "7", "-i", "ex/a.csv"},
       2,
       AbortReport("record on line 4; parse error on line 5, column 4: extraneous or missing \" in quoted-field",
                   {"process(\"ex/a.csv\")", "SearchRun(\"ex/a.csv\")", "main()"}),
       "<none>"},
      {"shrinks_to_nothing",
       "read@1=truncate0",
       {"-id", "7", "-i", "ex/a.csv", "-o", "found.csv"},
       0,
       "",
       kResultHeader},
      {"grows",
       "read@1=short32;read@2=append",
       {"-id", "7", "-i", "ex/a.csv"},
       0,
       "7,maple,d1,\"hi, all\",,a.csv\n7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png,a.csv\n7,new,d9,grown,,a.csv\n",
       "<none>"},
  });
}

// Entries that vanish: before they are examined they are left out silently;
// after, their open fails and the run aborts.
TEST(Faults, FolderEntryRemovedDuringTheRun) {
  Sandbox box;
  MakeExports(box);
  RunResult r = box.Run({"-id", "7", "-i", "ex"}, Faults("lstat@1=unlink"));
  EXPECT_EQ(r.status, 0);
  std::string want;
  const char* a = "7,maple,d1,\"hi, all\",,a.csv\n7,maple,d3,\"two\nlines \"\"quoted\"\"\",f.png,a.csv\n";
  const char* b = "7,m,d4,\"crlf\nin quotes\",,b.csv\n";
  const std::string c = "7,m,d6," + std::string(300, 'z') + ",,c.csv\n";
  if (box.Exists("ex/a.csv")) want += a;
  if (box.Exists("ex/b.csv")) want += b;
  if (box.Exists("ex/c.csv")) want += c;
  EXPECT_EQ(r.err, want);
  // Exactly one entry vanished (the first listed, or the subfolder).
  int left = box.Exists("ex/a.csv") + box.Exists("ex/b.csv") + box.Exists("ex/c.csv") + box.Exists("ex/sub");
  EXPECT_EQ(left, 3);

  CheckFailures({{"after_examination",
                  "open@2=unlink",  // the folder, then a.csv
                  {"-id", "7", "-i", "ex"},
                  2,
                  AbortReport("open ex/a.csv: no such file or directory",
                              {"process(\"ex/a.csv\")", "SearchFolder(\"ex\")", "SearchRun(\"ex\")", "main()"}),
                  "<none>"}});
}

// Permissions, as an unprivileged user (unreadable exports and unlistable
// folders are covered with the single export and folder tests).
TEST(Faults, ResultFileWithoutWritePermission) {
  if (!UnprivilegedRunsPossible()) GTEST_SKIP() << "cannot drop the right to write";
  Sandbox box;
  MakeExports(box);
  box.Write("found.csv", "kept\n", 0444);
  RunSettings nobody;
  nobody.unprivileged = true;
  RunResult r = box.Run({"-id", "7", "-i", "ex", "-o", "found.csv"}, nobody);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, AbortReport("open found.csv: permission denied",
                               {"AppendHeader(\"found.csv\")", "SearchRun(\"ex\")", "main()"}));
  EXPECT_EQ(box.Read("found.csv"), "kept\n");
}

// Standard error into a pipe whose reader goes away after the first line
// (msgfind ... 2>&1 | head -n 1): the run ends as any filter does, killed
// by SIGPIPE, or, when SIGPIPE is ignored, with status 2; never with 0.
TEST(Faults, ClosedPipe) {
  Sandbox box;
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "7,a,d,message number " + std::to_string(i) + ",\n";
  box.Write("big.csv", many);  // far more result lines than a pipe holds
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE default");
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
}

}  // namespace
}  // namespace msgfind::e2e
