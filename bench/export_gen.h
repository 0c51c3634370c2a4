// A deterministic generator of chat exports that look like real ones: the
// header AuthorID,Author,Date,Content,Attachments,Reactions, every field
// quoted, 18-digit author ids, a few hundred authors of whom one, the
// target, writes a set share of the messages (1% by default), and messages
// with commas, doubled quotes, line breaks, non-ASCII text and now and then
// a long one.
// The same options give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace msgfind::bench {

inline constexpr const char* kTargetId = "284915274617389056";

struct ExportStyle {
  uint64_t seed = 1;
  bool crlf = false;         // CRLF line ends, inside quoted fields too
  bool quote_heavy = false;  // most messages quote someone, with doubled quotes and commas
  bool long_lines = false;   // most messages a few kilobytes long
  bool unquoted = false;     // fields written bare wherever the dialect allows
  unsigned share = 1;        // percent of the records the target writes (50: a direct-message export)
};

class ExportGenerator {
 public:
  explicit ExportGenerator(const ExportStyle& style);

  // Appends the header line.
  void AppendHeader(std::string& out);
  // Appends one record and its line end.
  void AppendRecord(std::string& out);

 private:
  void AppendField(std::string& out, const std::string& field, bool last);
  std::string Message();

  ExportStyle style_;
  std::mt19937_64 rng_;
  std::vector<std::string> ids_;    // the authors' ids; ids_[0] is the target
  std::vector<std::string> names_;  // their names
  uint64_t seconds_ = 1709400000;   // the clock of the next message
};

// An export of at least `bytes` bytes, header included.
std::string GenerateExport(const ExportStyle& style, size_t bytes);

}  // namespace msgfind::bench
