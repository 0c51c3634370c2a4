// The command line and the search of one export, on the real binary.
#include <gtest/gtest.h>
#include <unistd.h>

#include "expected_text.h"
#include "sandbox.h"

namespace msgfind::e2e {
namespace {

const std::string kUsage =
    "  -i string\n    \tThe csv or folder to search\n"
    "  -id string\n    \tUser ID to locate\n"
    "  -o string\n    \tOutput CSV to save mesages from user\n";

const std::string kHeader = "\"AuthorID\",\"Author\",\"Date\",\"Content\",\"Attachments\",\"Reactions\"\n";

struct Case {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // fatal-log timestamps masked as "<time>"
};

void Check(const Sandbox& box, const Case& c, const RunSettings& settings = {}) {
  SCOPED_TRACE(c.name);
  RunResult r = box.Run(c.args, settings);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(MaskTimestamps(r.err), c.err);
  EXPECT_EQ(r.out, "");
}

TEST(CommandLine, HelpAndOptionErrors) {
  Sandbox box;
  const std::vector<Case> cases = {
      {"help", {"-h"}, 0, "Usage of msgfind:\n" + kUsage},
      {"help_long", {"--help"}, 0, "Usage of msgfind:\n" + kUsage},
      {"help_value", {"-h=1", "-i", "x"}, 0, "Usage of msgfind:\n" + kUsage},
      {"undefined", {"-Help"}, 2, "flag provided but not defined: -Help\nUsage of msgfind:\n" + kUsage},
      {"bad_syntax", {"---i", "x"}, 2, "bad flag syntax: ---i\nUsage of msgfind:\n" + kUsage},
      {"needs_argument", {"-id", "1", "--o"}, 2, "flag needs an argument: -o\nUsage of msgfind:\n" + kUsage},
  };
  for (const Case& c : cases) Check(box, c);

  RunSettings odd;
  odd.argv0 = "./bin/msg find";
  Check(box, {"argv0_as_received", {"-help"}, 0, "Usage of ./bin/msg find:\n" + kUsage}, odd);
}

TEST(SearchRun, InputThatCannotBeExamined) {
  Sandbox box;
  box.Write("file", "x");
  const std::vector<Case> cases = {
      {"no_arguments", {}, 1, "stat : no such file or directory\n<time> stat : no such file or directory\n"},
      {"missing",
       {"-i", "nope.csv"},
       1,
       "stat nope.csv: no such file or directory\n<time> stat nope.csv: no such file or directory\n"},
      {"not_a_directory", {"-i", "file/x"}, 1, "stat file/x: not a directory\n<time> stat file/x: not a directory\n"},
      {"export_before_options",
       {"a.csv", "-i", "x"},
       1,
       "stat : no such file or directory\n<time> stat : no such file or directory\n"},
  };
  for (const Case& c : cases) Check(box, c);

  RunSettings no_argv;
  no_argv.no_argv = true;
  Check(box,
        {"empty_argument_list", {}, 1, "stat : no such file or directory\n<time> stat : no such file or directory\n"},
        no_argv);
}

TEST(SearchRun, FatalLogTimestampIsLocalTime) {
  Sandbox box;
  RunSettings tokyo;
  tokyo.tz = "XYZ-9";
  std::time_t before = std::time(nullptr);
  RunResult r = box.Run({"-i", "nope"}, tokyo);
  std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.status, 1);
  std::string stamp = r.err.substr(r.err.find('\n') + 1, 19);
  bool matched = false;
  for (std::time_t t = before; t <= after; ++t) {
    std::time_t shifted = t + 9 * 3600;
    std::tm utc{};
    gmtime_r(&shifted, &utc);
    char want[32];
    std::strftime(want, sizeof want, "%Y/%m/%d %H:%M:%S", &utc);
    matched = matched || stamp == want;
  }
  EXPECT_TRUE(matched) << r.err;
}

TEST(SearchRun, ExampleExport) {
  Sandbox box;
  Check(box,
        {"two_matches_one_with_a_line_break",
         {"-id", "284915274617389056", "-i", ExampleExport()},
         0,
         "284915274617389056,maple#0420,2024-03-02T18:04:11.512+00:00,anyone up for ranked tonight?,,export.csv\n"
         "284915274617389056,maple#0420,2024-03-02T18:06:02.877+00:00,\"ok cool, ping me when you're on\",,export.csv\n"
         "284915274617389056,maple#0420,2024-03-02T18:12:47.091+00:00,\"brb\ngrabbing food\",,export.csv\n"});
}

TEST(SearchRun, MatchingRecords) {
  Sandbox box;
  box.MakeDir("sub");
  box.MakeDir("sub/dir");
  box.Write("sub/dir/x.csv", kHeader +
                                 "\"7\",\"a\",\"d1\",\"one\",\"\",\"\"\n\"8\",\"b\",\"d2\",\"two\",\"\",\"\"\n\"7\","
                                 "\"a\",\"d3\",\"three\",\"f.png\",\"\"\n");
  box.Write("crlf.csv", "7,a,d,\"x\r\ny\",att\r\n8,b,d,z,\r\n");
  box.Write("cr.csv", "7,a,d,x,y\r7,a,d,x,y\r");
  box.Write("six.csv", "7,a,d,\"he said \"\"hi\"\", then left\",att,extra\n");
  box.Write("empty.csv", "");
  box.Write("blank.csv", ",a,b,c,d\n1,a,b,c,d\n");
  box.Write("case.csv", "u1,a,b,c,d\nU1,a,b,c,d\n u1,a,b,c,d\nu1 ,a,b,c,d\n");
  box.Write("bom.csv",
            "\xef\xbb\xbf"
            "7,a,b,c,d\n7,e,f,g,h\n");
  const std::vector<Case> cases = {
      {"found_in_is_last_component",
       {"-id", "7", "-i", "sub/dir/x.csv"},
       0,
       "7,a,d1,one,,x.csv\n7,a,d3,three,f.png,x.csv\n"},
      {"header_matches_its_own_text",
       {"-id", "AuthorID", "-i", "sub/dir/x.csv"},
       0,
       "AuthorID,Author,Date,Content,Attachments,x.csv\n"},
      {"nothing_matches", {"-id", "9", "-i", "sub/dir/x.csv"}, 0, ""},
      {"last_id_counts", {"-id", "9", "-id", "8", "-i", "sub/dir/x.csv"}, 0, "8,b,d2,two,,x.csv\n"},
      {"crlf_read_as_lf", {"-id", "7", "-i", "crlf.csv"}, 0, "7,a,d,\"x\ny\",att,crlf.csv\n"},
      // One record of nine fields: the CRs stay in its fifth field, quoted.
      {"cr_alone_is_data", {"-id", "7", "-i", "cr.csv"}, 0, "7,a,d,x,\"y\r7\",cr.csv\n"},
      {"first_five_fields_only",
       {"-id", "7", "-i", "six.csv"},
       0,
       "7,a,d,\"he said \"\"hi\"\", then left\",att,six.csv\n"},
      {"empty_export", {"-id", "7", "-i", "empty.csv"}, 0, ""},
      {"empty_id_matches_empty_field", {"-i", "blank.csv"}, 0, ",a,b,c,d,blank.csv\n"},
      {"exact_bytes_only", {"-id", "u1", "-i", "case.csv"}, 0, "u1,a,b,c,d,case.csv\n"},
      {"bom_stays_in_first_field", {"-id", "7", "-i", "bom.csv"}, 0, "7,e,f,g,h,bom.csv\n"},
  };
  for (const Case& c : cases) Check(box, c);
}

TEST(SearchRun, AbortsOnExportsThatCannotBeSearched) {
  Sandbox box;
  box.Write("bom.csv", "\xef\xbb\xbf\"7\",\"a\",\"b\",\"c\",\"d\"\n");
  box.Write("late.csv", "7,a,b,c,d\n7,a,b,c,d\n\"x\n\"y,a,b,c,d\n");
  box.Write("count.csv", "7,a,b,c,d,e\n7,a,b,c,d,e\n7,a,b,c,d\n");
  box.Write("short.csv", "\n7,a,b,c\n7,a,b,c\n");
  box.Write("unclosed.csv", "7,a,b,c,d\n\"abc\n");
  box.Write("secret.csv", "7,a,b,c,d\n", 0600);
  const std::vector<Case> cases = {
      {"bom_before_quote",
       {"-id", "7", "-i", "bom.csv"},
       2,
       ExportAbort("parse error on line 1, column 4: bare \" in non-quoted-field", "bom.csv")},
      {"late_error_no_result_line",
       {"-id", "7", "-i", "late.csv"},
       2,
       ExportAbort("record on line 3; parse error on line 4, column 1: extraneous or missing \" in quoted-field",
                   "late.csv")},
      {"wrong_field_count",
       {"-id", "7", "-i", "count.csv"},
       2,
       ExportAbort("record on line 3: wrong number of fields", "count.csv")},
      {"fewer_than_five_fields",
       {"-id", "7", "-i", "short.csv"},
       2,
       ExportAbort("record on line 2: 4 fields, need at least 5", "short.csv")},
      {"unclosed_quote",
       {"-id", "7", "-i", "unclosed.csv"},
       2,
       ExportAbort("parse error on line 2, column 6: extraneous or missing \" in quoted-field", "unclosed.csv")},
      {"read_error",
       {"-id", "7", "-i", "/proc/self/mem"},
       2,
       ExportAbort("read /proc/self/mem: input/output error", "/proc/self/mem")},
  };
  for (const Case& c : cases) Check(box, c);

  if (geteuid() == 0) {
    RunSettings nobody;
    nobody.unprivileged = true;
    Check(box,
          {"unreadable",
           {"-id", "7", "-i", "secret.csv"},
           2,
           ExportAbort("open secret.csv: permission denied", "secret.csv")},
          nobody);
  }
}

TEST(SearchRun, ResultLinesThatCannotBeWrittenEndWithStatusTwo) {
  Sandbox box;
  RunSettings closed;
  closed.close_stderr = true;
  EXPECT_EQ(box.Run({"-id", "284915274617389056", "-i", ExampleExport()}, closed).status, 2);
  RunSettings full;
  full.stderr_path = "/dev/full";
  EXPECT_EQ(box.Run({"-id", "284915274617389056", "-i", ExampleExport()}, full).status, 2);
  EXPECT_EQ(box.Run({"-id", "nobody", "-i", ExampleExport()}, full).status, 0);
}

}  // namespace
}  // namespace msgfind::e2e
