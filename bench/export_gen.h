// A deterministic generator of chat exports that look like real ones: the
// header AuthorID,Author,Date,Content,Attachments,Reactions, every field
// quoted, 18-digit author ids, a few hundred authors of whom one, the
// target, writes a set share of the messages (1% by default), and messages
// with commas, doubled quotes, line breaks, non-ASCII text and now and then
// a long one.
// Besides that typical shape (records of about 130 bytes), shapes of other
// record sizes weigh what the search spends per record against what it
// spends per byte: 10-byte `u,a,b,c,d` records, 60-byte direct messages of
// one word and 1,000-byte messages.
// The same options give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace msgfind::bench {

inline constexpr const char* kTargetId = "284915274617389056";
// The target of the 10-byte shape, whose ids are one byte long.
inline constexpr const char* kTinyTargetId = "u";

// What a record looks like, by its size.
enum class Shape {
  kTiny,     // `u,a,b,c,d`: five one-byte fields, 10 bytes with the line end
  kShort,    // id, name, date, one word, no attachment, unquoted: about 60 bytes
  kTypical,  // every field quoted, messages of a few words: about 130 bytes
  kLong,     // as typical, with messages of about 1,000 bytes
};

struct ExportStyle {
  uint64_t seed = 1;
  bool crlf = false;         // CRLF line ends, inside quoted fields too
  bool quote_heavy = false;  // most messages quote someone, with doubled quotes and commas
  bool long_lines = false;   // most messages a few kilobytes long
  bool unquoted = false;     // fields written bare wherever the dialect allows
  unsigned share = 1;        // percent of the records the target writes (50: a direct-message export)
  Shape shape = Shape::kTypical;
};

class ExportGenerator {
 public:
  explicit ExportGenerator(const ExportStyle& style);

  // Appends the header line.
  void AppendHeader(std::string& out);
  // Appends one record and its line end.
  void AppendRecord(std::string& out);

  // The target's id in this shape.
  const std::string& TargetId() const { return ids_[0]; }
  // The records appended so far, and those of them the target's.
  uint64_t Records() const { return records_; }
  uint64_t TargetRecords() const { return target_records_; }

 private:
  void AppendField(std::string& out, const std::string& field, bool last);
  std::string Message();
  std::string Date();

  ExportStyle style_;
  std::mt19937_64 rng_;
  std::vector<std::string> ids_;    // the authors' ids; ids_[0] is the target
  std::vector<std::string> names_;  // their names
  uint64_t seconds_ = 1709400000;   // the clock of the next message
  uint64_t records_ = 0;
  uint64_t target_records_ = 0;
};

// An export of at least `bytes` bytes, header included.
std::string GenerateExport(const ExportStyle& style, size_t bytes);

}  // namespace msgfind::bench
