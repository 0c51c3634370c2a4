// The reader alone on in-memory exports, in bytes per second, for the exact
// reader and every kernel this CPU supports, and for the parts of a kernel
// on their own:
//   copy      memcpy through the reader's buffer: what read(2) adds at least
//   classify  the block masks and the quoted regions
//   scan      classify plus the quote rules, field counts and first fields
//   read      the whole reader: buffer, scanner, exact reader for the rest
//   rows      the result lines of the matching records, from their checked bytes
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export_gen.h"
#include "search/kernels/kernels.h"
#include "search/read/export_reader.h"
#include "search/read/read_csv.h"
#include "search/rows/checked_rows.h"
#include "search/rows/result_line.h"
#include "search/scan/fast_scan.h"
#include "test_kernels.h"

namespace msgfind::bench {
namespace {

constexpr size_t kExportBytes = 64 << 20;
constexpr size_t kBufferSize = 256 * 1024;  // as read_csv.cpp

struct DataSet {
  const char* name;
  ExportStyle style;
};

const DataSet kDataSets[] = {
    {"typical", {}},
    {"quote_heavy", {.quote_heavy = true}},
    {"long_lines", {.long_lines = true}},
    {"crlf", {.crlf = true}},
    {"unquoted", {.unquoted = true}},
    {"dense", {.share = 50}},  // a direct-message export: every second record the target's
};

void Copy(benchmark::State& state, const std::string& data) {
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  for (auto _ : state) {
    for (size_t at = 0; at < data.size(); at += kBufferSize) {
      std::memcpy(buffer.get(), data.data() + at, std::min(kBufferSize, data.size() - at));
      benchmark::DoNotOptimize(buffer.get());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void Classify(benchmark::State& state, const std::string& data, const Kernel* kernel) {
  constexpr size_t kChunk = 64;
  BlockMasks masks[kChunk];
  for (auto _ : state) {
    uint64_t carry = 0;
    for (size_t at = 0; at + kChunk * 64 <= data.size(); at += kChunk * 64) {
      TestKernelOf(*kernel).classify(data.data() + at, kChunk, carry, masks);
      benchmark::DoNotOptimize(masks);
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

void Scan(benchmark::State& state, const std::string& data, const Kernel* kernel) {
  const FastScanner scanner(kernel->scan, kTargetId);
  size_t matches = 0;
  for (auto _ : state) {
    RecordStart at;
    for (std::string_view rest = data; rest.size() >= 64;) {
      ScanMatches found;
      ScanStop stop = scanner.Scan(rest, at, found);
      matches += found.count;
      if (stop.reason == ScanStop::Reason::Irregular) state.SkipWithError("the scanner stopped at an irregularity");
      if (stop.reason != ScanStop::Reason::MatchesFull) break;
      rest.remove_prefix(stop.checked);
    }
    benchmark::DoNotOptimize(matches);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}

// With no kernel: the exact reader alone.
void Read(benchmark::State& state, const std::string& data, const Kernel* kernel) {
  size_t matches = 0;
  for (auto _ : state) {
    std::string_view rest = data;
    const ExportSource source{[&](char* to, size_t size) {
                                size_t n = std::min(size, rest.size());
                                std::memcpy(to, rest.data(), n);
                                rest.remove_prefix(n);
                                return sys::ReadResult{n, 0};
                              },
                              "bench"};
    ExportReader reader(source, kTargetId, kernel != nullptr ? kernel->scan : nullptr, kBufferSize, kSearchedFields);
    for (bool reading = true; reading;) {
      switch (reader.Next()) {
        case ExportReader::Pulled::Checked: matches += reader.checked().records.size(); break;
        case ExportReader::Pulled::Record: ++matches; break;
        case ExportReader::Pulled::End: reading = false; break;
        case ExportReader::Pulled::Failed:
          state.SkipWithError(reader.failure().c_str());
          reading = false;
          break;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  state.counters["matches"] = static_cast<double>(matches) / static_cast<double>(state.iterations());
}

void Rows(benchmark::State& state, const std::string& data, const Kernel* kernel) {
  // The matching records of one buffer's worth of the export, found once,
  // in runs as the scanner lists them; their rows are built again and again
  // from bytes in the cache, as they are from each window read again.
  const std::string window = data.substr(0, kBufferSize) + std::string(kBlockSize, '\0');
  std::vector<std::vector<RecordSpan>> runs;
  std::vector<const char*> bases;
  size_t bytes = 0;
  size_t records = 0;
  RecordStart at;
  for (std::string_view rest(window.data(), kBufferSize); !rest.empty();) {
    ScanMatches found;
    const ScanStop stop = FastScanner(kernel->scan, kTargetId).Scan(rest, at, found);
    runs.emplace_back(found.records, found.records + found.count);
    bases.push_back(rest.data());
    for (size_t i = 0; i < found.count; ++i) bytes += found.records[i].size;
    records += found.count;
    if (stop.reason != ScanStop::Reason::MatchesFull) break;
    rest.remove_prefix(stop.checked);
  }
  const RowSuffix suffix("export.csv");
  std::unique_ptr<char[]> out(new char[bytes + records * suffix.bytes().size() + kRowPiece]);
  for (auto _ : state) {
    char* to = out.get();
    for (size_t i = 0; i < runs.size(); ++i) to = kernel->put_rows({bases[i], 0, runs[i]}, suffix.bytes(), to);
    benchmark::DoNotOptimize(to);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["rows"] = benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

}  // namespace
}  // namespace msgfind::bench

int main(int argc, char** argv) {
  using namespace msgfind;
  using namespace msgfind::bench;
  // --export_mib=N: smaller exports for a run under an emulator, where the
  // times are no speed figure and generating 64 MiB six times takes minutes.
  size_t export_bytes = kExportBytes;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--export_mib=")) export_bytes = std::stoul(std::string(arg.substr(13))) << 20;
  }
  static std::vector<std::string> exports;
  for (const DataSet& set : kDataSets) exports.push_back(GenerateExport(set.style, export_bytes));
  for (size_t d = 0; d < std::size(kDataSets); ++d) {
    const std::string& data = exports[d];
    const std::string set = kDataSets[d].name;
    benchmark::RegisterBenchmark(("copy/" + set).c_str(), Copy, data);
    benchmark::RegisterBenchmark(("read/" + set + "/exact").c_str(), Read, data, nullptr);
    for (const Kernel& kernel : AllKernels()) {
      if (!kernel.supported()) continue;
      const std::string name(kernel.name);
      benchmark::RegisterBenchmark(("classify/" + set + "/" + name).c_str(), Classify, data, &kernel);
      benchmark::RegisterBenchmark(("scan/" + set + "/" + name).c_str(), Scan, data, &kernel);
      benchmark::RegisterBenchmark(("read/" + set + "/" + name).c_str(), Read, data, &kernel);
      benchmark::RegisterBenchmark(("rows/" + set + "/" + name).c_str(), Rows, data, &kernel);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
