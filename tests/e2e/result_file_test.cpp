// The result file named by -o, on the real binary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "expected_text.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

TEST(ResultFile, HeaderOnEveryRunAndRowsInOrder) {
  Sandbox box;
  box.MakeDir("ex");
  box.Write("ex/a.csv", "7,a,d,first,\n8,b,d,no,\n7,a,d,second,\n");
  box.Write("ex/b.csv", "8,b,d,no,\n");
  box.Write("ex/c.csv", "7,c,d,third,att\n");
  RunResult first = box.Run({"-id", "7", "-i", "ex", "-o", "found.csv"});
  RunResult second = box.Run({"-id", "9", "-i", "ex", "-o", "found.csv"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.err, "7,a,d,first,,a.csv\n7,a,d,second,,a.csv\n7,c,d,third,att,c.csv\n");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(box.Read("found.csv"),
            kResultHeader + "7,a,d,first,,a.csv\n7,a,d,second,,a.csv\n7,c,d,third,att,c.csv\n" + kResultHeader);
}

TEST(ResultFile, HeaderEvenWhenTheInputCannotBeExamined) {
  Sandbox box;
  RunResult r = box.Run({"-i", "nope", "-o", "found.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(MaskTimestamps(r.err),
            "stat nope: no such file or directory\n<time> stat nope: no such file or directory\n");
  EXPECT_EQ(box.Read("found.csv"), kResultHeader);
}

TEST(ResultFile, CreatedWith0600LessTheUmaskExistingModeKept) {
  Sandbox box;
  box.Write("a.csv", "7,a,d,x,\n");
  box.Write("old.csv", "", 0644);
  struct Row {
    mode_t umask;
    std::string file;
    mode_t expected;
  };
  for (const Row& row : {Row{022, "new022.csv", 0600}, Row{077, "new077.csv", 0600}, Row{0277, "new0277.csv", 0400},
                         Row{077, "old.csv", 0644}}) {
    RunSettings settings;
    settings.umask = row.umask;
    RunResult r = box.Run({"-id", "7", "-i", "a.csv", "-o", row.file}, settings);
    EXPECT_EQ(r.status, 0) << row.file;
    EXPECT_EQ(box.Mode(row.file), row.expected) << row.file;
    EXPECT_EQ(box.Read(row.file), kResultHeader + "7,a,d,x,,a.csv\n") << row.file;
  }
}

TEST(ResultFile, OpenAndWriteFailuresAbort) {
  Sandbox box;
  box.Write("a.csv", "7,a,d,x,\n");
  box.MakeDir("out");
  struct Row {
    std::string output;
    std::string text;
  };
  for (const Row& row : {Row{"out", "open out: is a directory"},
                         Row{"missing/found.csv", "open missing/found.csv: no such file or directory"},
                         Row{"/dev/full", "write /dev/full: no space left on device"}}) {
    RunResult r = box.Run({"-id", "7", "-i", "a.csv", "-o", row.output});
    EXPECT_EQ(r.status, 2);
    // Nothing is searched: the header comes first.
    EXPECT_EQ(r.err, AbortReport(row.text, {"AppendHeader(\"" + row.output + "\")", "SearchRun(\"a.csv\")", "main()"}));
  }
}

// The export is a FIFO, so the test acts while msgfind waits for it, after
// the header write and before the rows of the export are appended.
TEST(ResultFile, RemovedDuringTheRunIsCreatedAnewWithoutHeader) {
  Sandbox box;
  box.MakeFifo("live.csv");
  RunSettings settings;
  settings.while_running = [&] {
    // Opening the FIFO for writing waits until msgfind reads it, which is
    // after the header has been written.
    std::string path = box.dir() + "/live.csv";
    FILE* fifo = std::fopen(path.c_str(), "w");
    ASSERT_NE(fifo, nullptr);
    std::remove((box.dir() + "/found.csv").c_str());
    std::fputs("8,b,d,nothing for 7,\n", fifo);
    std::fclose(fifo);
  };
  RunResult r = box.Run({"-id", "7", "-i", "live.csv", "-o", "found.csv"}, settings);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(box.Exists("found.csv"));
  EXPECT_EQ(box.Read("found.csv"), "");
}

TEST(ResultFile, BecomingUnopenableBetweenExportsAbortsKeepingEarlierRows) {
  Sandbox box;
  box.MakeDir("ex");
  box.Write("ex/a.csv", "7,a,d,one,\n");
  box.MakeFifo("ex/b.csv");
  box.Write("ex/c.csv", "7,c,d,three,\n");
  RunSettings settings;
  settings.while_running = [&] {
    std::string path = box.dir() + "/ex/b.csv";
    FILE* fifo = std::fopen(path.c_str(), "w");
    ASSERT_NE(fifo, nullptr);
    // a.csv's rows are in the file by now; put a folder in its place.
    ASSERT_EQ(std::rename((box.dir() + "/found.csv").c_str(), (box.dir() + "/kept.csv").c_str()), 0);
    box.MakeDir("found.csv");
    std::fputs("7,b,d,two,\n", fifo);
    std::fclose(fifo);
  };
  RunResult r = box.Run({"-id", "7", "-i", "ex", "-o", "found.csv"}, settings);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "7,a,d,one,,a.csv\n7,b,d,two,,b.csv\n" +
                AbortReport("open found.csv: is a directory", {"AppendRows(\"found.csv\")", "process(\"ex/b.csv\")",
                                                               "SearchFolder(\"ex\")", "SearchRun(\"ex\")", "main()"}));
  EXPECT_EQ(box.Read("kept.csv"), kResultHeader + "7,a,d,one,,a.csv\n");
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
  std::string cmd = "cd '" + box.dir() + "' && python3 check.py";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
}  // namespace msgfind::e2e
