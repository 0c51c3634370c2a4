// gen_export: writes generated exports for the benchmark.
//   gen_export --size BYTES[K|M|G] [--crlf] [--quote-heavy] [--long-lines]
//              [--unquoted] [--malformed] [--share PERCENT] [--seed N]
//              [--shape tiny|short|typical|long] [--counts] [--files N]
//              --out PATH
// With --files N, PATH is a folder that receives N exports (part-000.csv,
// ...) of the given total size; otherwise PATH is one export. --malformed
// puts a bare quote into a record near the end of the (last) export, so the
// whole export has to be read before it is rejected. --shape sets the
// records' size (export_gen.h): 10, about 60, about 130 (the default) or
// about 1,000 bytes. --counts prints to standard output the number of
// records written (header aside), how many of them are the target's, and
// the target's id: "RECORDS TARGET_RECORDS ID".
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "export_gen.h"

namespace {

size_t ParseSize(const char* text) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'G': n <<= 30; break;
    case 'M': n <<= 20; break;
    case 'K': n <<= 10; break;
    default: break;
  }
  return static_cast<size_t>(n);
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: gen_export --size BYTES[K|M|G] [--crlf] [--quote-heavy] [--long-lines] [--unquoted] [--malformed] "
      "[--share PERCENT] [--seed N] [--shape tiny|short|typical|long] [--counts] [--files N] --out PATH\n",
      stderr);
  std::exit(2);
}

bool ParseShape(std::string_view name, msgfind::bench::Shape& shape) {
  using msgfind::bench::Shape;
  constexpr std::pair<std::string_view, Shape> kShapes[] = {
      {"tiny", Shape::kTiny}, {"short", Shape::kShort}, {"typical", Shape::kTypical}, {"long", Shape::kLong}};
  for (const auto& [shape_name, value] : kShapes) {
    if (name == shape_name) {
      shape = value;
      return true;
    }
  }
  return false;
}

// What --counts prints: the records written, the target's among them.
struct Counts {
  uint64_t records = 0;
  uint64_t target_records = 0;
};

// Writes one export of about `bytes` bytes to `path`, a chunk at a time,
// and adds its records to `counts`.
void WriteExport(const std::string& path, const msgfind::bench::ExportStyle& style, size_t bytes, bool malformed,
                 Counts& counts) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  msgfind::bench::ExportGenerator generator(style);
  std::string chunk;
  generator.AppendHeader(chunk);
  size_t written = 0;
  bool broken = false;
  while (written + chunk.size() < bytes) {
    if (chunk.size() >= (1 << 20)) {
      written += std::fwrite(chunk.data(), 1, chunk.size(), file);
      chunk.clear();
    }
    if (malformed && !broken && written + chunk.size() > bytes / 10 * 9) {
      chunk += "\"1\",\"x\",\"d\",bare \"quote\",\"\",\"\"\n";
      broken = true;
    }
    generator.AppendRecord(chunk);
  }
  written += std::fwrite(chunk.data(), 1, chunk.size(), file);
  counts.records += generator.Records() + (broken ? 1 : 0);
  counts.target_records += generator.TargetRecords();
  if (std::fclose(file) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  msgfind::bench::ExportStyle style;
  size_t size = 0;
  size_t files = 0;
  bool malformed = false;
  bool print_counts = false;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--size" && has_value) {
      size = ParseSize(argv[++i]);
    } else if (arg == "--files" && has_value) {
      files = ParseSize(argv[++i]);
    } else if (arg == "--share" && has_value) {
      style.share = static_cast<unsigned>(ParseSize(argv[++i]));
      if (style.share > 100) Usage();
    } else if (arg == "--seed" && has_value) {
      style.seed = ParseSize(argv[++i]);
    } else if (arg == "--out" && has_value) {
      out = argv[++i];
    } else if (arg == "--shape" && has_value) {
      if (!ParseShape(argv[++i], style.shape)) Usage();
    } else if (arg == "--counts") {
      print_counts = true;
    } else if (arg == "--crlf") {
      style.crlf = true;
    } else if (arg == "--quote-heavy") {
      style.quote_heavy = true;
    } else if (arg == "--long-lines") {
      style.long_lines = true;
    } else if (arg == "--unquoted") {
      style.unquoted = true;
    } else if (arg == "--malformed") {
      malformed = true;
    } else {
      Usage();
    }
  }
  if (size == 0 || out.empty()) Usage();
  Counts counts;
  if (files == 0) {
    WriteExport(out, style, size, malformed, counts);
  } else {
    if (mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
      std::perror(out.c_str());
      return 1;
    }
    for (size_t f = 0; f < files; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/part-%03zu.csv", f);
      msgfind::bench::ExportStyle part = style;
      part.seed = style.seed * 1000 + f;
      WriteExport(out + name, part, size / files, malformed && f + 1 == files, counts);
    }
  }
  if (print_counts) {
    std::printf("%llu %llu %s\n", static_cast<unsigned long long>(counts.records),
                static_cast<unsigned long long>(counts.target_records),
                msgfind::bench::ExportGenerator(style).TargetId().c_str());
  }
  return 0;
}
