// The command-line parser as a table of argument lists and outcomes, one
// named test per row.
#include "run/options.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace msgfind {
namespace {

using Outcome = ParsedCommandLine::Outcome;

// One command line and what the parser must make of it. Rows are filled by position, so a change
// to the order of these fields, or of those in OptionValues, touches every table below. Another
// test file has its own Row; the unnamed namespace keeps the two types apart should both be linked
// into one program.
struct Row {
  const char* name;
  // Only what follows the program name. The views point at string literals, so they stay valid
  // however often gtest copies the row.
  std::vector<std::string_view> args;
  Outcome outcome;
  // Filled as UID, input, output; an option the arguments don't set is expected empty.
  OptionValues values;  // for Run
  // Compared for every outcome, so the "" of Run and Help rows requires that no message is left
  // there.
  std::string message;  // for Error
};

// gtest finds this by argument-dependent lookup, so it must stay in Row's namespace; without it a
// failure would show the row as raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Parse : public testing::TestWithParam<Row> {};

TEST_P(Parse, Outcome) {
  const Row& row = GetParam();
  ParsedCommandLine got = ParseCommandLine(row.args);
  EXPECT_EQ(got.outcome, row.outcome);
  EXPECT_EQ(got.message, row.message);
  // After Help or Error the values are not compared, so the {} in those rows promises nothing
  // about them.
  if (row.outcome == Outcome::Run) {
    EXPECT_EQ(got.values.UID, row.values.UID);
    EXPECT_EQ(got.values.CsvInput, row.values.CsvInput);
    EXPECT_EQ(got.values.CsvOutput, row.values.CsvOutput);
  }
}

// The name becomes part of the test's name, so it must be unique within its table and free of
// spaces and dashes.
std::string RowName(const testing::TestParamInfo<Row>& row) { return row.param.name; }

// A value begins after the first equals sign and may hold more of them: -o=x=y gives x=y. An
// equals sign with nothing after it sets an empty value, which is no error.
INSTANTIATE_TEST_SUITE_P(
    Values, Parse,
    testing::Values(
        Row{"none", {}, Outcome::Run, {}, ""},
        Row{"all_three", {"-id", "1", "-i", "a.csv", "-o", "out.csv"}, Outcome::Run, {"1", "a.csv", "out.csv"}, ""},
        Row{"two_dashes_and_equals", {"--id", "1", "--i=a.csv", "-o=x=y"}, Outcome::Run, {"1", "a.csv", "x=y"}, ""},
        Row{"empty_after_equals", {"-id="}, Outcome::Run, {"", "", ""}, ""},
        Row{"last_one_counts", {"-id", "1", "-id", "2"}, Outcome::Run, {"2", "", ""}, ""}),
    RowName);

// The next argument is the value, whatever it holds.
INSTANTIATE_TEST_SUITE_P(
    NextArgumentIsTheValue, Parse,
    testing::Values(Row{"an_option", {"-i", "-o", "out.csv"}, Outcome::Run, {"", "-o", ""}, ""},
                    Row{"double_dash", {"-i", "--", "-id", ""}, Outcome::Run, {"", "--", ""}, ""},
                    Row{"empty_and_lone_dash", {"-i", "", "-id", "-"}, Outcome::Run, {"-", "", ""}, ""},
                    Row{"help_name", {"-id", "-h", "-i", "x"}, Outcome::Run, {"-h", "x", ""}, ""}),
    RowName);

// Reading stops, leaving the rest unread.
INSTANTIATE_TEST_SUITE_P(
    ReadingStops, Parse,
    testing::Values(Row{"at_a_non_option", {"a.csv", "-id", "1"}, Outcome::Run, {}, ""},
                    Row{"at_a_lone_dash", {"-id", "1", "-", "-i", "x"}, Outcome::Run, {"1", "", ""}, ""},
                    Row{"at_an_empty_argument", {"-id", "1", "", "-i", "x"}, Outcome::Run, {"1", "", ""}, ""},
                    Row{"at_double_dash", {"-id", "1", "--", "-i", "x"}, Outcome::Run, {"1", "", ""}, ""},
                    Row{"before_an_undefined_option", {"-id", "1", "--", "-bogus"}, Outcome::Run, {"1", "", ""}, ""}),
    RowName);

// Help in every form, even before an error.
INSTANTIATE_TEST_SUITE_P(Help, Parse,
                         testing::Values(Row{"h", {"-h"}, Outcome::Help, {}, ""},
                                         Row{"help", {"-help"}, Outcome::Help, {}, ""},
                                         Row{"two_dashes", {"--help"}, Outcome::Help, {}, ""},
                                         Row{"with_a_value", {"-h=1"}, Outcome::Help, {}, ""},
                                         Row{"before_an_error", {"--help=x", "-bogus"}, Outcome::Help, {}, ""},
                                         Row{"after_an_option", {"-id", "1", "-h"}, Outcome::Help, {}, ""}),
                         RowName);

// An undefined option or a missing value is reported by name with a single dash, however it was
// typed: --x=1 gives -x. A syntax error repeats the argument whole, as ---id. Names must match in
// full, so -ifile is an unknown option and not -i with a value. In the last row -bogus is reported
// although the -i after it lacks its value.
INSTANTIATE_TEST_SUITE_P(
    Errors, Parse,
    testing::Values(
        Row{"capital_h", {"-H"}, Outcome::Error, {}, "flag provided but not defined: -H"},
        Row{"capital_help", {"-Help"}, Outcome::Error, {}, "flag provided but not defined: -Help"},
        Row{"value_joined_to_name", {"-ifile"}, Outcome::Error, {}, "flag provided but not defined: -ifile"},
        Row{"undefined_with_value", {"--x=1"}, Outcome::Error, {}, "flag provided but not defined: -x"},
        Row{"names_are_case_sensitive", {"-ID", "1"}, Outcome::Error, {}, "flag provided but not defined: -ID"},
        Row{"longer_name", {"-idx"}, Outcome::Error, {}, "flag provided but not defined: -idx"},
        Row{"three_dashes", {"---id", "1"}, Outcome::Error, {}, "bad flag syntax: ---id"},
        Row{"no_name", {"-=x"}, Outcome::Error, {}, "bad flag syntax: -=x"},
        Row{"no_name_two_dashes", {"--=x"}, Outcome::Error, {}, "bad flag syntax: --=x"},
        Row{"missing_value", {"--o"}, Outcome::Error, {}, "flag needs an argument: -o"},
        Row{"missing_value_at_the_end", {"-id", "1", "-i"}, Outcome::Error, {}, "flag needs an argument: -i"},
        Row{"first_error_counts",
            {"-id", "1", "-bogus", "-i"},
            Outcome::Error,
            {},
            "flag provided but not defined: -bogus"}),
    RowName);

// The text is compared byte for byte, including the four spaces and tab before each description
// and the final line end. The program name appears as passed in, path and all.
TEST(CommandLine, UsageTextListsOptionsInNameOrder) {
  EXPECT_EQ(UsageText("./m"),
            "Usage of ./m:\n"
            "  -i string\n"
            "    \tThe csv or folder to search\n"
            "  -id string\n"
            "    \tUser ID to locate\n"
            "  -o string\n"
            "    \tOutput CSV to save mesages from user\n");
}

}  // namespace
}  // namespace msgfind
