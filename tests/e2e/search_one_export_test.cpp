// The command line and the search of one export, on the real binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "case.h"
#include "expected_text.h"
#include "root_fixtures.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

// The option list that follows the "Usage of ...:" line, after help and after an option error
// alike. It is part of the expected standard error, so its spelling, four spaces and tab have to
// stay as msgfind prints them.
const std::string kUsage =
    "  -i string\n    \tThe csv or folder to search\n"
    "  -id string\n    \tUser ID to locate\n"
    "  -o string\n    \tOutput CSV to save mesages from user\n";

// Holds no sandbox, as its cases need few or no files: a case that wants one makes it in its own
// arrange step. The suites for option errors, unexaminable inputs and files made up as read share
// it.
class CommandLine : public testing::TestWithParam<Case> {};

// The temporary Sandbox lives until the whole Check expression ends, so the folder is there for
// the run and for the comparisons after it, and no case sees another's files.
TEST_P(CommandLine, Run) { Check(Sandbox(), GetParam()); }

// Help cases set no status, while option errors expect 2 and put one line before the usage text.
// Option names are matched by case: -help asks for help, -Help is undefined. A value does not turn
// help off (-h=1), two dashes count as one (--o is reported as -o), and three are bad syntax.
INSTANTIATE_TEST_SUITE_P(
    HelpAndOptionErrors, CommandLine,
    testing::Values(Case{.name = "help", .args = {"-h"}, .err = "Usage of msgfind:\n" + kUsage},
                    Case{.name = "help_long", .args = {"--help"}, .err = "Usage of msgfind:\n" + kUsage},
                    Case{.name = "help_value", .args = {"-h=1", "-i", "x"}, .err = "Usage of msgfind:\n" + kUsage},
                    Case{.name = "argv0_as_received",
                         .args = {"-help"},
                         .settings = {.argv0 = "./bin/msg find"},
                         .err = "Usage of ./bin/msg find:\n" + kUsage},
                    Case{.name = "undefined",
                         .args = {"-Help"},
                         .status = 2,
                         .err = "flag provided but not defined: -Help\nUsage of msgfind:\n" + kUsage},
                    Case{.name = "bad_syntax",
                         .args = {"---i", "x"},
                         .status = 2,
                         .err = "bad flag syntax: ---i\nUsage of msgfind:\n" + kUsage},
                    Case{.name = "needs_argument",
                         .args = {"-id", "1", "--o"},
                         .status = 2,
                         .err = "flag needs an argument: -o\nUsage of msgfind:\n" + kUsage}),
    CaseName());

// The input given, or none, cannot be examined: the failure as it is, then
// with the local time, and status 1.
std::string Unexaminable(const std::string& failure) { return failure + "\n<time> " + failure + "\n"; }

// Without -i the path is empty, so the message reads "stat : no such file or directory", with
// nothing between the space and the colon. In export_before_options, a.csv ends the reading of
// options: the -i x after it is not taken, and the failure names the empty path, not x.
INSTANTIATE_TEST_SUITE_P(
    Unexaminable, CommandLine,
    testing::Values(Case{.name = "no_arguments", .status = 1, .err = Unexaminable("stat : no such file or directory")},
                    Case{.name = "empty_argument_list",
                         .settings = {.no_argv = true},
                         .status = 1,
                         .err = Unexaminable("stat : no such file or directory")},
                    Case{.name = "missing",
                         .args = {"-i", "nope.csv"},
                         .status = 1,
                         .err = Unexaminable("stat nope.csv: no such file or directory")},
                    Case{.name = "not_a_directory",
                         .arrange = [](const Sandbox& box) { box.Write("file", "x"); },
                         .args = {"-i", "file/x"},
                         .status = 1,
                         .err = Unexaminable("stat file/x: not a directory")},
                    Case{.name = "export_before_options",
                         .args = {"a.csv", "-i", "x"},
                         .status = 1,
                         .err = Unexaminable("stat : no such file or directory")}),
    CaseName());

// Calls Run directly and looks at the raw text, since the other cases expect "<time>" in place of
// the timestamp and so cannot tell which zone it was written in.
TEST(SearchRun, FatalLogTimestampIsLocalTime) {
  Sandbox box;
  RunSettings tokyo;
  // In a POSIX TZ value the sign is reversed: XYZ-9 is nine hours ahead of UTC. The rule is
  // complete in itself, so the test needs no time zone database and meets no daylight saving
  // change.
  tokyo.tz = "XYZ-9";
  // The clock is read on both sides of the run, because the second in which msgfind writes its log
  // line is not known, just that it lies between the two.
  std::time_t before = std::time(nullptr);
  RunResult r = box.Run({"-i", "nope"}, tokyo);
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.status, 1);
  // The failure comes first without a timestamp, then again with one, so the stamp starts after
  // the first newline; "2024/03/02 18:04:11" has 19 characters. With no newline at all, npos + 1
  // wraps to 0 and the start of the text is taken, which fails the comparison below instead of
  // throwing.
  std::string stamp = r.err.substr(r.err.find('\n') + 1, 19);
  bool matched = false;
  // Tries each second from before to after, both included, so a run that crosses a second, or
  // midnight, still matches.
  for (std::time_t t = before; t <= after; ++t) {
    // Adding 32400 seconds and formatting the sum as UTC gives the expected local time without
    // touching the test process's own TZ. For example, 20:00:00 UTC becomes 05:00:00 on the next
    // day.
    std::time_t shifted = t + 9 * 3600;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char want[32];
    std::strftime(want, sizeof want, "%Y/%m/%d %H:%M:%S", &utc);
    matched = matched || stamp == want;
  }
  EXPECT_TRUE(matched) << r.err;
}

// Three records in four lines of text: the last one has a newline inside its quoted content. A
// field is quoted just where its text calls for it, here for a comma or a newline. The empty field
// before export.csv is the attachments column.
const std::string kExampleLines =
    "284915274617389056,maple#0420,2024-03-02T18:04:11.512+00:00,anyone up for ranked tonight?,,export.csv\n"
    "284915274617389056,maple#0420,2024-03-02T18:06:02.877+00:00,\"ok cool, ping me when you're on\",,export.csv\n"
    "284915274617389056,maple#0420,2024-03-02T18:12:47.091+00:00,\"brb\ngrabbing food\",,export.csv\n";

// The export is given by its path, yet the expected lines end in export.csv alone, since the last
// column holds the final component of the path.
TEST(SearchRun, ExampleExport) {
  Check(Sandbox(), {.args = {"-id", "284915274617389056", "-i", ExampleExport()}, .err = kExampleLines});
}

// The exports every case of a suite below may search.
class OneExport : public testing::TestWithParam<Case> {
 protected:
  // GoogleTest builds a new fixture for each case, so these files are written afresh every time
  // and a case may add to them or change them without affecting the next.
  void SetUp() override {
    box_.MakeDir("sub");
    box_.MakeDir("sub/dir");
    // Every field is quoted here, but none needs it, so the result lines come out without quotes.
    // The record for 8 stands between the two for 7, so a search that stopped at the first
    // mismatch or the first match would lose a row. The first line is searched like any other
    // record.
    box_.Write("sub/dir/x.csv",
               "\"AuthorID\",\"Author\",\"Date\",\"Content\",\"Attachments\",\"Reactions\"\n"
               "\"7\",\"a\",\"d1\",\"one\",\"\",\"\"\n\"8\",\"b\",\"d2\",\"two\",\"\",\"\"\n"
               "\"7\",\"a\",\"d3\",\"three\",\"f.png\",\"\"\n");
    // Has CRLF in two roles: inside a quoted field, where it becomes a single LF in the result,
    // and at the end of a record, where the CR must not stick to att.
    box_.Write("crlf.csv", "7,a,d,\"x\r\ny\",att\r\n8,b,d,z,\r\n");
    // There is no LF in the file, so nothing ends the record before the end of the file. The first
    // five fields are 7, a, d, x and "y\r7"; the second 7 is no ID of its own, so one line is
    // printed, not two.
    box_.Write("cr.csv", "7,a,d,x,y\r7,a,d,x,y\r");
    // The doubled quotes stand for single ones in the field's value and are doubled again on
    // output. The sixth field, extra, is there to be left out of the result line.
    box_.Write("six.csv", "7,a,d,\"he said \"\"hi\"\", then left\",att,extra\n");
    // With no bytes there are no records, so the field-count checks have nothing to refuse and the
    // search ends without output.
    box_.Write("empty.csv", "");
    // The first record's ID is empty. A run without -id looks for the empty ID, and so finds that
    // record and not the one for 1; leaving out the option does not mean "match everything".
    box_.Write("blank.csv", ",a,b,c,d\n1,a,b,c,d\n");
    // Four near-identical IDs: as asked for, in upper case, with a leading space and with a
    // trailing one. A search for u1 must give one line, which shows that IDs are neither trimmed
    // nor folded.
    box_.Write("case.csv", "u1,a,b,c,d\nU1,a,b,c,d\n u1,a,b,c,d\nu1 ,a,b,c,d\n");
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // "\xbf7" would be one escape, too large for a char. The three mark bytes stay in the first
    // record's ID, so a search for 7 finds the second record alone.
    box_.Write("bom.csv",
               "\xef\xbb\xbf"
               "7,a,b,c,d\n7,e,f,g,h\n");
    // The mark's three bytes come before the quote, so the field does not begin with a quote and
    // counts as unquoted; the quote is then a stray one at byte column 4.
    box_.Write("bom-quoted.csv", "\xef\xbb\xbf\"7\",\"a\",\"b\",\"c\",\"d\"\n");
    box_.Write("late.csv", "7,a,b,c,d\n7,a,b,c,d\n\"x\n\"y,a,b,c,d\n");
    // The first record sets the number of fields at six. The third has five, enough for a result
    // line, but is refused for differing from the first.
    box_.Write("count.csv", "7,a,b,c,d,e\n7,a,b,c,d,e\n7,a,b,c,d\n");
    box_.Write("short.csv", "\n7,a,b,c\n7,a,b,c\n");
    box_.Write("unclosed.csv", "7,a,b,c,d\n\"abc\n");
    // Mode 0 denies reading to ordinary users but not to root, so the case that searches this file
    // has to set unprivileged.
    box_.Write("secret.csv", "7,a,b,c,d\n", 0);
  }
  Sandbox box_;
};

// Uses the fixture's own box_, not a new Sandbox as CommandLine does: a new one would lack the
// files SetUp has written.
TEST_P(OneExport, Run) { Check(box_, GetParam()); }

// Each result line is the record's first five fields followed by the last component of the
// export's path. When -id is given twice the later value wins, so last_id_counts finds the row for
// 8.
INSTANTIATE_TEST_SUITE_P(
    MatchingRecords, OneExport,
    testing::Values(
        Case{.name = "found_in_is_last_component",
             .args = {"-id", "7", "-i", "sub/dir/x.csv"},
             .err = "7,a,d1,one,,x.csv\n7,a,d3,three,f.png,x.csv\n"},
        Case{.name = "header_matches_its_own_text",
             .args = {"-id", "AuthorID", "-i", "sub/dir/x.csv"},
             .err = "AuthorID,Author,Date,Content,Attachments,x.csv\n"},
        Case{.name = "nothing_matches", .args = {"-id", "9", "-i", "sub/dir/x.csv"}},
        Case{.name = "last_id_counts",
             .args = {"-id", "9", "-id", "8", "-i", "sub/dir/x.csv"},
             .err = "8,b,d2,two,,x.csv\n"},
        Case{.name = "crlf_read_as_lf", .args = {"-id", "7", "-i", "crlf.csv"}, .err = "7,a,d,\"x\ny\",att,crlf.csv\n"},
        // One record of nine fields: the CRs stay in its fifth field, quoted.
        Case{.name = "cr_alone_is_data", .args = {"-id", "7", "-i", "cr.csv"}, .err = "7,a,d,x,\"y\r7\",cr.csv\n"},
        Case{.name = "first_five_fields_only",
             .args = {"-id", "7", "-i", "six.csv"},
             .err = "7,a,d,\"he said \"\"hi\"\", then left\",att,six.csv\n"},
        Case{.name = "empty_export", .args = {"-id", "7", "-i", "empty.csv"}},
        Case{.name = "empty_id_matches_empty", .args = {"-i", "blank.csv"}, .err = ",a,b,c,d,blank.csv\n"},
        Case{.name = "exact_bytes_only", .args = {"-id", "u1", "-i", "case.csv"}, .err = "u1,a,b,c,d,case.csv\n"},
        Case{.name = "bom_stays_in_first_field", .args = {"-id", "7", "-i", "bom.csv"}, .err = "7,e,f,g,h,bom.csv\n"}),
    CaseName());

// Every case ends with status 2 and the abort text alone, even where earlier records matched.
// /proc/self/mem can be opened, but reading at its start fails, as nothing is mapped at address 0;
// this gives a read error without a faulty disk.
INSTANTIATE_TEST_SUITE_P(
    Unsearchable, OneExport,
    testing::Values(
        Case{.name = "bom_before_quote",
             .args = {"-id", "7", "-i", "bom-quoted.csv"},
             .status = 2,
             .err = ExportAbort("parse error on line 1, column 4: bare \" in non-quoted-field", "bom-quoted.csv")},
        Case{.name = "late_error_no_result_line",
             .args = {"-id", "7", "-i", "late.csv"},
             .status = 2,
             .err = ExportAbort(
                 "record on line 3; parse error on line 4, column 1: extraneous or missing \" in quoted-field",
                 "late.csv")},
        Case{.name = "wrong_field_count",
             .args = {"-id", "7", "-i", "count.csv"},
             .status = 2,
             .err = ExportAbort("record on line 3: wrong number of fields", "count.csv")},
        Case{.name = "fewer_than_five_fields",
             .args = {"-id", "7", "-i", "short.csv"},
             .status = 2,
             .err = ExportAbort("record on line 2: 4 fields, need at least 5", "short.csv")},
        Case{.name = "unclosed_quote",
             .args = {"-id", "7", "-i", "unclosed.csv"},
             .status = 2,
             .err = ExportAbort("parse error on line 2, column 6: extraneous or missing \" in quoted-field",
                                "unclosed.csv")},
        Case{.name = "read_error",
             .args = {"-id", "7", "-i", "/proc/self/mem"},
             .status = 2,
             .err = ExportAbort("read /proc/self/mem: input/output error", "/proc/self/mem")},
        Case{.name = "unreadable",
             .args = {"-id", "7", "-i", "secret.csv"},
             .settings = {.unprivileged = true},
             .status = 2,
             .err = ExportAbort("open secret.csv: permission denied", "secret.csv")}),
    CaseName());

// A standard descriptor closed at the start holds a file of msgfind's own,
// so no export or result file takes its number; a path to it fails as it
// would with the descriptor closed, and nothing is searched in or written
// to msgfind's own file. /dev/null itself is still /dev/null.
INSTANTIATE_TEST_SUITE_P(
    ClosedDescriptors, OneExport,
    testing::Values(Case{.name = "stdin_as_export",
                         .args = {"-id", "7", "-i", "/dev/stdin"},
                         .settings = {.close_stdin = true},
                         .status = 1,
                         .err = Unexaminable("stat /dev/stdin: no such file or directory")},
                    Case{.name = "stdin_by_its_proc_path",
                         .args = {"-id", "7", "-i", "/proc/self/fd/0", "-o", "found.csv"},
                         .settings = {.close_stdin = true},
                         .status = 1,
                         .err = Unexaminable("stat /proc/self/fd/0: no such file or directory"),
                         .file = "found.csv",
                         .file_bytes = kResultHeader},
                    Case{.name = "stdout_as_result_file",
                         .args = {"-id", "7", "-i", "sub/dir/x.csv", "-o", "/dev/stdout"},
                         .settings = {.close_stdout = true},
                         .status = 2,
                         .err = AbortReport("open /dev/stdout: no such file or directory",
                                            {"AppendHeader(\"/dev/stdout\")", "SearchRun(\"sub/dir/x.csv\")",
                                             "main()"})},
                    // Nothing matches, so only the failed open can tell.
                    Case{.name = "stderr_as_result_file",
                         .args = {"-id", "9", "-i", "sub/dir/x.csv", "-o", "/dev/stderr"},
                         .settings = {.close_stderr = true},
                         .status = 2},
                    Case{.name = "link_to_stdin_in_a_folder",
                         .arrange =
                             [](const Sandbox& box) {
                               box.MakeDir("links");
                               // The folder itself can be examined, so the failure comes later,
                               // when the link is opened: an abort with a trace and status 2,
                               // where naming /dev/stdin directly gives a stat failure and status
                               // 1. The link's own path is built from box.dir(), since symlink is
                               // called by the test process, which does not run in the sandbox.
                               ASSERT_EQ(symlink("/dev/stdin", (box.dir() + "/links/in").c_str()), 0);
                             },
                         .args = {"-id", "7", "-i", "links/"},
                         .settings = {.close_stdin = true},
                         .status = 2,
                         .err = AbortReport("open links/in: no such file or directory",
                                            {"process(\"links/in\")", "SearchFolder(\"links/\")",
                                             "SearchRun(\"links/\")", "main()"})},
                    Case{.name = "dev_null_named_itself",
                         .args = {"-id", "7", "-i", "/dev/null", "-o", "/dev/null"},
                         .settings = {.close_stdin = true, .close_stdout = true}},
                    Case{.name = "all_three_closed",
                         .args = {"-id", "7", "-i", "sub/dir/x.csv", "-o", "found.csv"},
                         .settings = {.close_stderr = true, .close_stdin = true, .close_stdout = true},
                         .status = 2,
                         .file = "found.csv",
                         .file_bytes = kResultHeader + "7,a,d1,one,,x.csv\n7,a,d3,three,f.png,x.csv\n"}),
    CaseName());

// Files that the kernel makes up as they are read (procfs, sysfs) report a
// size of 0 or a page: they are read to their end as a pipe is, and give
// what their bytes give through a pipe. The command line is msgfind's own
// /proc/self/cmdline, its arguments NUL-separated: with argv[0] holding two
// lines and the first four fields of a third, the options make that third
// record's fifth field.
INSTANTIATE_TEST_SUITE_P(FilesMadeUpAsRead, CommandLine,
                         testing::Values(Case{.name = "proc_rows",
                                              .args = {"-id", "u", "-i", "/proc/self/cmdline"},
                                              .settings = {.argv0 = "a,b,c,d,e\nu,n,d,c,a\nq,r,s,t,"},
                                              .err = "u,n,d,c,a,cmdline\n"},
                                         Case{.name = "proc_rows_to_result",
                                              .args = {"-id", "u", "-i", "/proc/self/cmdline", "-o", "found.csv"},
                                              .settings = {.argv0 = "a,b,c,d,e\nu,n,d,c,a\nq,r,s,t,"},
                                              .err = "u,n,d,c,a,cmdline\n",
                                              .file = "found.csv",
                                              .file_bytes = kResultHeader + "u,n,d,c,a,cmdline\n"},
                                         Case{.name = "proc_too_few_fields",
                                              .args = {"-id", "u", "-i", "/proc/self/cmdline"},
                                              .status = 2,
                                              .err = ExportAbort("record on line 1: 1 fields, need at least 5",
                                                                 "/proc/self/cmdline")}),
                         CaseName());

TEST(FilesMadeUpAsRead, SysfsReadToItsEnd) {
  // One line such as "0-3": one field, whatever the machine.
  const std::string online = "/sys/devices/system/cpu/online";
  // Skips where sysfs is not mounted or does not offer this file, as the test has no way to supply
  // it.
  if (access(online.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << online;
  Check(Sandbox(), {.args = {"-id", "u", "-i", online},
                    .status = 2,
                    .err = ExportAbort("record on line 1: 1 fields, need at least 5", online)});
}

// More file systems whose files the kernel makes up at each read, mounted
// for the test: a message queue's file reports a size of 80 for a line of
// about 60 bytes, and a new change time at each look. Each file is read to
// its end as a stream, and gives what the same bytes give from a file of
// their own, never "the export changed while it was searched".
struct MountedFile {
  // Also used as the end of the test's name, so it must be unique in the list and hold just
  // letters, digits and underscores.
  const char* type;  // the file system
  // When create is set, this is the first part of the name; the test adds its process id.
  const char* file;  // the file searched, in the mount's folder
  // Rows that leave it out get false and rely on a file the kernel already provides.
  bool create;       // made by the test (a message queue), and removed again
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it the
// struct would be shown as raw bytes, pointers included, which differ from run to run.
void PrintTo(const MountedFile& m, std::ostream* os) { *os << m.type; }

class MountedFilesMadeUpAsRead : public testing::TestWithParam<MountedFile> {};

// The expected result is not written down, since these files differ between kernels. The test
// copies the file's bytes to an ordinary file, searches that first, and then requires the same
// status and text for the mounted file, apart from the path.
TEST_P(MountedFilesMadeUpAsRead, ReadAsStream) {
  const MountedFile& m = GetParam();
  // Declared before the guard that removes the queue, so it is destroyed after it: the unlink
  // needs the file system still mounted.
  const ScratchMount mount(m.type, m.create);
  // A mount needs rights and kernel support that many machines lack, so a failure skips the test,
  // with the reason as its message.
  if (!mount.failure().empty()) GTEST_SKIP() << mount.failure();
  // The process id keeps test processes that run at the same time from using one another's queue,
  // giving a name such as msgfind-queue-1234.
  const std::string name = m.create ? std::string(m.file) + "-" + std::to_string(getpid()) : m.file;
  const std::string path = mount.dir() + "/" + name;
  if (m.create) {
    // On this file system, creating a file creates a message queue, which stays after the
    // descriptor is closed and until it is unlinked. O_EXCL refuses a name already in use; the
    // assertion then returns before the guard below exists, so a queue the test did not make is
    // not removed.
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0) << path;
    ::close(made);
  }
  // Removes the queue however the test leaves from here on, by a skip or a failed assertion too.
  // An empty path means that the test made nothing and there is nothing to remove.
  struct Removed {
    std::string path;
    ~Removed() {
      if (!path.empty()) ::unlink(path.c_str());
    }
  } removed{m.create ? path : std::string()};
  struct stat info {};
  // A kernel may offer the file system without this file, depending on how it was built; that is a
  // skip, not a failure.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) GTEST_SKIP() << "no regular file " << path;
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  // Copies until the stream ends and does not go by the reported size. An empty file sets the
  // failure flag on bytes, but str() still gives an empty string, which is then the right copy.
  bytes << in.rdbuf();
  Sandbox box;
  // The copy is a fair measure only while the file's content stays the same until msgfind reads
  // it; nothing in the test posts to the queue after it is made.
  box.Write("same-bytes.csv", bytes.str());
  // Run, not Check, because any outcome is accepted here: this run defines what the next one has
  // to give.
  const RunResult want = box.Run({"-id", "nobody", "-i", "same-bytes.csv"});
  std::string want_err;
  // Replaces each mention of the copy's name, 14 characters long, by the mounted file's path. In
  // "a same-bytes.csv b" the name is found at 2, so "a " and the path are added and the search
  // goes on at 16. The full path suits failure texts; a result line would hold just the last
  // component, so the ID searched for should match no row.
  for (size_t at = 0, found; at < want.err.size(); at = found + 14) {
    found = want.err.find("same-bytes.csv", at);
    want_err += want.err.substr(at, found - at);
    // Once no name is left, the substr above has already added the rest of the text; going on
    // would add 14 to npos and wrap round to an early position.
    if (found == std::string::npos) break;
    want_err += path;
  }
  Check(box, {.args = {"-id", "nobody", "-i", path}, .status = want.status, .err = want_err});
}

// The names come from the type field through a lambda, since the rows are not of type Case.
INSTANTIATE_TEST_SUITE_P(Mounted, MountedFilesMadeUpAsRead,
                         testing::Values(MountedFile{"mqueue", "msgfind-queue", true}, MountedFile{"tracefs", "README"},
                                         MountedFile{"debugfs", "devices_deferred"}, MountedFile{"securityfs", "lsm"},
                                         MountedFile{"cgroup2", "cgroup.controllers"},
                                         MountedFile{"binfmt_misc", "status"}),
                         [](const testing::TestParamInfo<MountedFile>& row) { return std::string(row.param.type); });

// Result lines that cannot be written: standard error closed or full.
INSTANTIATE_TEST_SUITE_P(StandardErrorLost, OneExport,
                         testing::Values(Case{.name = "closed",
                                              .args = {"-id", "284915274617389056", "-i", ExampleExport()},
                                              .settings = {.close_stderr = true},
                                              .status = 2},
                                         Case{.name = "full",
                                              .args = {"-id", "284915274617389056", "-i", ExampleExport()},
                                              .settings = {.stderr_path = "/dev/full"},
                                              .status = 2},
                                         Case{.name = "full_but_nothing_to_write",
                                              .args = {"-id", "nobody", "-i", ExampleExport()},
                                              .settings = {.stderr_path = "/dev/full"}}),
                         CaseName());

}  // namespace
}  // namespace msgfind::e2e
