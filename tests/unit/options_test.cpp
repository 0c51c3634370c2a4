// The command-line parser as a table of argument lists and outcomes.
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace msgfind {
namespace {

using Outcome = ParsedCommandLine::Outcome;

struct Row {
  std::vector<std::string_view> args;
  Outcome outcome;
  OptionValues values;  // for Run
  std::string message;  // for Error
};

TEST(CommandLine, Table) {
  const std::vector<Row> rows = {
      {{}, Outcome::Run, {}, ""},
      {{"-id", "1", "-i", "a.csv", "-o", "out.csv"}, Outcome::Run, {"1", "a.csv", "out.csv"}, ""},
      {{"--id", "1", "--i=a.csv", "-o=x=y"}, Outcome::Run, {"1", "a.csv", "x=y"}, ""},
      {{"-id="}, Outcome::Run, {"", "", ""}, ""},
      {{"-id", "1", "-id", "2"}, Outcome::Run, {"2", "", ""}, ""},
      // The next argument is the value, whatever it holds.
      {{"-i", "-o", "out.csv"}, Outcome::Run, {"", "-o", ""}, ""},
      {{"-i", "--", "-id", ""}, Outcome::Run, {"", "--", ""}, ""},
      {{"-i", "", "-id", "-"}, Outcome::Run, {"-", "", ""}, ""},
      {{"-id", "-h", "-i", "x"}, Outcome::Run, {"-h", "x", ""}, ""},
      // Reading stops, leaving the rest unread.
      {{"a.csv", "-id", "1"}, Outcome::Run, {}, ""},
      {{"-id", "1", "-", "-i", "x"}, Outcome::Run, {"1", "", ""}, ""},
      {{"-id", "1", "", "-i", "x"}, Outcome::Run, {"1", "", ""}, ""},
      {{"-id", "1", "--", "-i", "x"}, Outcome::Run, {"1", "", ""}, ""},
      {{"-id", "1", "--", "-bogus"}, Outcome::Run, {"1", "", ""}, ""},
      // Help in every form, even before an error.
      {{"-h"}, Outcome::Help, {}, ""},
      {{"-help"}, Outcome::Help, {}, ""},
      {{"--help"}, Outcome::Help, {}, ""},
      {{"-h=1"}, Outcome::Help, {}, ""},
      {{"--help=x", "-bogus"}, Outcome::Help, {}, ""},
      {{"-id", "1", "-h"}, Outcome::Help, {}, ""},
      // Errors.
      {{"-H"}, Outcome::Error, {}, "flag provided but not defined: -H"},
      {{"-Help"}, Outcome::Error, {}, "flag provided but not defined: -Help"},
      {{"-ifile"}, Outcome::Error, {}, "flag provided but not defined: -ifile"},
      {{"--x=1"}, Outcome::Error, {}, "flag provided but not defined: -x"},
      {{"-ID", "1"}, Outcome::Error, {}, "flag provided but not defined: -ID"},
      {{"-idx"}, Outcome::Error, {}, "flag provided but not defined: -idx"},
      {{"---id", "1"}, Outcome::Error, {}, "bad flag syntax: ---id"},
      {{"-=x"}, Outcome::Error, {}, "bad flag syntax: -=x"},
      {{"--=x"}, Outcome::Error, {}, "bad flag syntax: --=x"},
      {{"--o"}, Outcome::Error, {}, "flag needs an argument: -o"},
      {{"-id", "1", "-i"}, Outcome::Error, {}, "flag needs an argument: -i"},
      {{"-id", "1", "-bogus", "-i"}, Outcome::Error, {}, "flag provided but not defined: -bogus"},
  };
  for (const Row& row : rows) {
    std::string shown;
    for (std::string_view a : row.args) shown += "[" + std::string(a) + "] ";
    SCOPED_TRACE(shown);
    ParsedCommandLine got = ParseCommandLine(row.args);
    EXPECT_EQ(got.outcome, row.outcome);
    EXPECT_EQ(got.message, row.message);
    if (row.outcome == Outcome::Run) {
      EXPECT_EQ(got.values.UID, row.values.UID);
      EXPECT_EQ(got.values.CsvInput, row.values.CsvInput);
      EXPECT_EQ(got.values.CsvOutput, row.values.CsvOutput);
    }
  }
}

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
