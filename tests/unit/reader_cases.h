// The reader's case table, shared by every test that checks a reader path:
// one row per case, the input bytes and the records or the full error text.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace msgfind::reader_cases {

struct ReaderOutcome {
  ReaderOutcome(std::vector<std::vector<std::string>> r = {}, std::string e = {})
      : records(std::move(r)), error(std::move(e)) {}
  std::vector<std::vector<std::string>> records;
  std::string error;  // the full error text; empty when the input is read
};

struct ReaderCase {
  std::string_view name;
  std::string input;
  ReaderOutcome expected;
};

inline void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// 0 feeds the input whole.
inline constexpr size_t kPieceSizes[] = {0, 1, 2, 3, 4095, 4096, 4097};

inline std::vector<ReaderCase> Cases() {
  using namespace std::literals;
  const std::string bare = "bare \" in non-quoted-field";
  const std::string extra = "extraneous or missing \" in quoted-field";
  const std::string long_field(10000, 'x');
  return {
      // Records, fields and line ends.
      {"empty", "", {}},
      {"simple", "a,b,c\n", {{{"a", "b", "c"}}}},
      {"last_line_without_lf", "a,b\nc,d", {{{"a", "b"}, {"c", "d"}}}},
      {"crlf", "a,b\r\nc,d\r\n", {{{"a", "b"}, {"c", "d"}}}},
      {"lone_cr_is_data", "a,b\rc,d\r", {{{"a", "b\rc", "d"}}}},
      {"final_cr_dropped", "a,b\r", {{{"a", "b"}}}},
      {"cr_before_cr_lf", "a\r\r\n", {{{"a\r"}}}},
      {"empty_lines_skipped", "\n\na\n\r\n\nb\n\n\r", {{{"a"}, {"b"}}}},
      {"blank_line_is_a_record", "a\n \n", {{{"a"}, {" "}}}},
      {"trailing_comma", "a,\n", {{{"a", ""}}}},
      {"only_commas", ",,\n", {{{"", "", ""}}}},
      {"nul_and_utf8_are_data", "a\0b,\xc3\xa9\n"s, {{{"a\0b"s, "\xc3\xa9"}}}},
      {"bom_kept_in_unquoted_field", "\xef\xbb\xbfid,x\n", {{{"\xef\xbb\xbfid", "x"}}}},
      {"long_field", long_field + ",y\n", {{{long_field, "y"}}}},

      // Quoted fields.
      {"quoted", "\"a,b\",\"c\"\"d\"\n", {{{"a,b", "c\"d"}}}},
      {"quoted_line_break", "\"a\nb\",c\n", {{{"a\nb", "c"}}}},
      {"quoted_crlf_is_lf", "\"a\r\nb\",c\r\n", {{{"a\nb", "c"}}}},
      {"quoted_cr_is_data", "\"a\rb\"\n", {{{"a\rb"}}}},
      {"quoted_empty", "\"\",x\n", {{{"", "x"}}}},
      {"quoted_only_doubled_quotes", "\"\"\"\"\"\"\n", {{{"\"\""}}}},
      {"quoted_at_end_of_input", "\"a\"", {{{"a"}}}},
      {"quoted_then_final_cr", "\"a\"\r", {{{"a"}}}},
      {"quoted_then_comma_at_end", "\"a\",", {{{"a", ""}}}},

      // Bare quotes: at the quote.
      {"bare_quote_mid_field", "ab\"c\n", {{}, "parse error on line 1, column 3: " + bare}},
      {"bare_quote_after_blank", "a, \"b\"\n", {{}, "parse error on line 1, column 4: " + bare}},
      {"bare_quote_later_line", "a\nb\"\n", {{}, "parse error on line 2, column 2: " + bare}},
      {"bare_quote_after_cr_data", "a\r\"\n", {{}, "parse error on line 1, column 3: " + bare}},
      {"bare_quote_column_in_bytes", "\xc3\xa9\"\n", {{}, "parse error on line 1, column 3: " + bare}},
      {"bom_before_quoted_field", "\xef\xbb\xbf\"id\",x\n", {{}, "parse error on line 1, column 4: " + bare}},

      // Closing quotes followed by something else: at the closing quote.
      {"byte_after_closing_quote", "\"abc\"x\n", {{}, "parse error on line 1, column 5: " + extra}},
      {"cr_data_after_close_quote", "\"a\"\rx\n", {{}, "parse error on line 1, column 3: " + extra}},
      {"byte_after_quote_late_line",
       "a,b\n\"x\ny\"z,c\n",
       {{}, "record on line 2; parse error on line 3, column 2: " + extra}},
      {"crlf_in_quotes_new_line", "\"a\r\nb\"x\n", {{}, "record on line 1; parse error on line 2, column 2: " + extra}},

      // Input ending inside quotes: one past the last line that holds a byte.
      {"unclosed_quote", "a\n\"abc\n", {{}, "parse error on line 2, column 6: " + extra}},
      {"unclosed_quote_without_lf", "\"abc", {{}, "parse error on line 1, column 5: " + extra}},
      {"unclosed_last_cr_uncounted", "\"abc\r", {{}, "parse error on line 1, column 5: " + extra}},
      {"unclosed_crlf_counts_one", "\"abc\r\n", {{}, "parse error on line 1, column 6: " + extra}},
      {"unclosed_after_quote_pair", "\"a\"\"", {{}, "parse error on line 1, column 5: " + extra}},
      {"unclosed_then_empty_line", "\"abc\n\n", {{}, "record on line 1; parse error on line 2, column 2: " + extra}},
      // The dropped final CR is not a byte of its line, so line 1 is the last
      // that holds one.
      {"unclosed_then_final_cr", "\"abc\n\r", {{}, "parse error on line 1, column 6: " + extra}},
      {"unclosed_then_cr_data", "\"abc\n\rx", {{}, "record on line 1; parse error on line 2, column 3: " + extra}},

      // Field counts: the record's first line, no column.
      {"wrong_field_count", "a,b,c,d,e,f\nx,y,z,w,v,u\nq,w,e,r,t\n", {{}, "record on line 3: wrong number of fields"}},
      {"wrong_count_after_blanks", "a,b\n\n\nc\n", {{}, "record on line 4: wrong number of fields"}},
      {"wrong_count_multiline", "a,b\n\"x\ny\"\n", {{}, "record on line 2: wrong number of fields"}},
      {"wrong_count_last_line", "a,b\nc", {{}, "record on line 2: wrong number of fields"}},
      {"parse_error_before_count", "a,b\nc,d,e\"\n", {{}, "parse error on line 2, column 6: " + bare}},
  };
}

}  // namespace msgfind::reader_cases
