// Large exports, made by the tests as they run and never stored: ten
// million empty lines, a million tiny records, and a field of nothing but
// doubled quotes. Positions in errors must be exact at every size.
#include <gtest/gtest.h>

#include <string>

#include "case.h"
#include "expected_text.h"
#include "sandbox.h"
#include "scale_support.h"

namespace msgfind::e2e {
namespace {

TEST(Scale, TenMillionEmptyLines) {
  Sandbox box;
  const std::string empty(10'000'000, '\n');
  box.Write("ok.csv", "8,a,d,x,y\n" + empty + "7,a,d,x,y\n" + empty);
  box.Write("bad.csv", "7,a,d,x,y\n" + empty + "7,b,d,\"x\"y,\n");
  Check(box, {.args = {"-id", "7", "-i", "ok.csv"}, .err = "7,a,d,x,y,ok.csv\n"});
  Check(box, {.args = {"-id", "7", "-i", "bad.csv"},
              .status = 2,
              .err = ExportAbort("parse error on line 10000002, column 9: extraneous or missing \" in quoted-field",
                                 "bad.csv")});
}

TEST(Scale, MillionTinyRecords) {
  Sandbox box;
  std::string records, lines;
  for (int i = 0; i < 1'000'000; ++i) records += "7,,,,\n";
  for (int i = 0; i < 1'000'000; ++i) lines += "7,,,,,tiny.csv\n";
  box.Write("tiny.csv", records);
  Check(box, {.args = {"-id", "7", "-i", "tiny.csv", "-o", "found.csv"},
              .err = lines,
              .file = "found.csv",
              .file_bytes = kResultHeader + lines});
}

// A quoted field of five million doubled quotes is five million quotes; the
// result line doubles them again inside its own quotes.
TEST(Scale, FieldOfOnlyDoubledQuotes) {
  Sandbox box;
  constexpr size_t kQuotes = 5'000'000;
  const std::string doubled(2 * kQuotes, '"');
  box.Write("quotes.csv", "7,a,d,\"" + doubled + "\",\n");
  box.Write("open.csv", "7,a,d,\"" + doubled + "\n");
  Check(box, {.args = {"-id", "7", "-i", "quotes.csv"}, .err = "7,a,d,\"" + doubled + "\",,quotes.csv\n"});
  // Unclosed: the error stands one past the line's last byte, its line feed counted.
  Check(box, {.args = {"-id", "7", "-i", "open.csv"},
              .status = 2,
              .err = ExportAbort("parse error on line 1, column " + std::to_string(7 + 2 * kQuotes + 1 + 1) +
                                     ": extraneous or missing \" in quoted-field",
                                 "open.csv")});
}

// A matching record of thirty million empty fields takes the memory of its
// first five: the rest are counted, not stored.
TEST(Scale, MatchingRecordOfManyFields) {
  Sandbox box;
  const std::string commas(30'000'000, ',');
  box.Write("wide.csv", "7,a,d,x,y" + commas + "\n8,b,d,x,y" + commas + "\n");
  Check(box, {.args = {"-id", "7", "-i", "wide.csv"},
              .settings = {.max_address_space = kAddressSpaceCanBeLimited ? 128L << 20 : 0},
              .err = "7,a,d,x,y,wide.csv\n"});
}

}  // namespace
}  // namespace msgfind::e2e
