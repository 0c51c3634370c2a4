/*
 * Builds synthetic chat exports in memory from one random engine seeded by the style. The
 * constructor draws the authors, AppendHeader writes the column line, and AppendRecord picks an
 * author and adds one line, which in the larger shapes goes through Date, Message and AppendField.
 * The engine and the message clock are shared by these steps, so adding, dropping or reordering a
 * single draw changes the bytes that follow it.
 */
#include "export_gen.h"

#include <cstdio>
#include <ctime>

namespace msgfind::bench {
namespace {

// No entry may hold a comma, double quote or line break: the short shape writes these words bare.
constexpr const char* kWords[] = {"the",     "patch",  "is",     "out", "anyone",  "up",      "for",   "ranked",
                                  "tonight", "lol",    "gg",     "ok",  "cool",    "ping",    "me",    "when",
                                  "you're",  "on",     "server", "map", "balance", "changes", "after", "dinner",
                                  "sure",    "thanks", "really", "why", "not",     "maybe",   "héllo", "café",
                                  "naïve",   "日本語", "привет", "😂",   "👍",       "🎉",       "ça",    "straße"};
constexpr const char* kSyllables[] = {"ma", "ple", "rin", "quiet", "fox", "ko", "zu", "el", "na", "dro", "ü", "ö"};
// The entry with a comma stays quoted even when the style asks for bare fields.
constexpr const char* kReactions[] = {"👍 (2)", "😂 (1)", "🎉 (3),👍 (1)", "❤️ (5)"};
// The other authors' ids of the 10-byte shape: one byte each, none the target's.
constexpr char kTinyIds[] = "abcdefghijklmnopqrstvwxyz";

}  // namespace

ExportGenerator::ExportGenerator(const ExportStyle& style) : style_(style), rng_(style.seed) {
  ids_.push_back(kTargetId);
  names_.push_back("maple#0420");
  for (int i = 1; i < 300; ++i) {
    // The offset keeps the sum between 10^17 and 10^18 - 1, hence 18 digits.
    ids_.push_back(std::to_string(100000000000000000ULL + rng_() % 900000000000000000ULL));
    std::string name;
    for (uint64_t n = 2 + rng_() % 3; n > 0; --n) name += kSyllables[rng_() % std::size(kSyllables)];
    if (rng_() % 3 == 0) name += "#" + std::to_string(1000 + rng_() % 9000);
    names_.push_back(name);
  }
  if (style_.shape == Shape::kTiny) {
    ids_[0] = kTinyTargetId;
    // The - 1 leaves out the string's terminating NUL. The 25 letters repeat among the 299 other
    // authors: i = 1 gives 'b', i = 25 wraps to 'a'.
    for (size_t i = 1; i < ids_.size(); ++i) ids_[i] = std::string(1, kTinyIds[i % (std::size(kTinyIds) - 1)]);
  }
}

void ExportGenerator::AppendField(std::string& out, const std::string& field, bool last) {
  bool needs_quotes = field.find_first_of(",\"\r\n") != std::string::npos;
  if (style_.unquoted && !needs_quotes) {
    out += field;
  } else {
    out += '"';
    for (char c : field) {
      // Doubles an inner quote: the text "ok", me comes out as """ok"", me".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += last ? (style_.crlf ? "\r\n" : "\n") : ",";
}

std::string ExportGenerator::Message() {
  const char* line_break = style_.crlf ? "\r\n" : "\n";
  // Long messages: about 900 bytes of text, 1,000 with the other fields.
  size_t words = style_.shape == Shape::kLong ? 140 + rng_() % 40 : 3 + rng_() % 20;
  // Replaces the count above, the long shape's too, with 300 to 999 words.
  if (style_.long_lines ? rng_() % 2 == 0 : rng_() % 50 == 0) words = 300 + rng_() % 700;
  std::string text;
  if (style_.quote_heavy || rng_() % 10 == 0) text += "\"" + std::string(kWords[rng_() % std::size(kWords)]) + "\", ";
  for (size_t w = 0; w < words; ++w) {
    if (w > 0) {
      // Of 40 values, 0 gives a line break, 1 to 3 a comma, the other 36 a plain space.
      uint64_t r = rng_() % 40;
      text += r == 0 ? line_break : r < 4 ? ", " : " ";
    }
    if (style_.quote_heavy && rng_() % 4 == 0) {
      text += "\"" + std::string(kWords[rng_() % std::size(kWords)]) + "\"";
    } else {
      text += kWords[rng_() % std::size(kWords)];
    }
  }
  return text;
}

std::string ExportGenerator::Date() {
  // Steps of 1 to 120 whole seconds keep dates rising, whatever random milliseconds are printed.
  seconds_ += 1 + rng_() % 120;
  std::time_t when = static_cast<std::time_t>(seconds_);
  std::tm tm{};
  // UTC whatever the machine's time zone, matching the literal +00:00.
  gmtime_r(&when, &tm);
  char date[64];
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(rng_() % 1000));
  return date;
}

void ExportGenerator::AppendHeader(std::string& out) {
  const char* line_end = style_.crlf ? "\r\n" : "\n";
  if (style_.shape == Shape::kTiny || style_.shape == Shape::kShort) {
    // As many fields as the records, bare like theirs.
    out += "AuthorID,Author,Date,Content,Attachments";
    out += line_end;
    return;
  }
  const bool unquoted = style_.unquoted;
  style_.unquoted = false;  // the header is quoted like the rest of a real export
  AppendField(out, "AuthorID", false);
  AppendField(out, "Author", false);
  AppendField(out, "Date", false);
  AppendField(out, "Content", false);
  AppendField(out, "Attachments", false);
  AppendField(out, "Reactions", true);
  // Without this, later records would be quoted in the unquoted style too.
  style_.unquoted = unquoted;
}

void ExportGenerator::AppendRecord(std::string& out) {
  // A share of 1 accepts only the draw 0 out of 0 to 99; 0 never picks the target, 100 always
  // does. Others get an index from 1 up.
  size_t author = rng_() % 100 < style_.share ? 0 : 1 + rng_() % (ids_.size() - 1);
  ++records_;
  if (author == 0) ++target_records_;
  const char* line_end = style_.crlf ? "\r\n" : "\n";
  if (style_.shape == Shape::kTiny) {
    out += ids_[author];
    out += ",a,b,c,d";
    out += line_end;
    return;
  }
  std::string date = Date();
  if (style_.shape == Shape::kShort) {
    // No field holds a comma, quote or line break: all bare.
    out += ids_[author] + ',' + names_[author] + ',' + date + ',' + kWords[rng_() % std::size(kWords)] + ',';
    out += line_end;
    return;
  }
  AppendField(out, ids_[author], false);
  AppendField(out, names_[author], false);
  AppendField(out, date, false);
  AppendField(out, Message(), false);
  AppendField(
      out,
      rng_() % 20 == 0 ? "https://cdn.discordapp.com/attachments/" + std::to_string(rng_() % 100000) + "/img.png" : "",
      false);
  AppendField(out, rng_() % 8 == 0 ? kReactions[rng_() % std::size(kReactions)] : "", true);
}

std::string GenerateExport(const ExportStyle& style, size_t bytes) {
  ExportGenerator generator(style);
  std::string out;
  // The loop ends with the record that reaches `bytes`, so the slack holds the overshoot without a
  // reallocation.
  out.reserve(bytes + 64 * 1024);
  generator.AppendHeader(out);
  while (out.size() < bytes) generator.AppendRecord(out);
  return out;
}

}  // namespace msgfind::bench
