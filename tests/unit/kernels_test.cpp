// The kernel table: the portable row first and always run, every row named
// once, and the best kernel the row this machine's CPU should get, a vector
// row on every machine the build knows.
#include "search/kernels/kernels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <initializer_list>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "search/keep/record_checksum.h"
#include "search/kernels/last_supported.h"

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace msgfind {
namespace {

TEST(KernelTable, PortableFirstNamesOnce) {
  const auto kernels = AllKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels[0].name, "scalar");
  EXPECT_TRUE(kernels[0].supported());
  std::set<std::string> names;
  for (const Kernel& kernel : kernels) {
    EXPECT_TRUE(names.insert(std::string(kernel.name)).second) << kernel.name << " is named twice";
    // The tests and the benchmark take the name into theirs.
    for (const char c : kernel.name)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << kernel.name;
  }
}

// What this CPU has, told by the system rather than by the checks the
// tables use: the flags of /proc/cpuinfo on x86-64, the HWCAP bits the
// kernel hands the process on arm64.
#if defined(__x86_64__)
// The value of the first line of /proc/cpuinfo that `key` begins.
std::string CpuInfo(const std::string& key) {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line) && line.rfind(key, 0) != 0) {
  }
  const size_t colon = line.find(':');
  return colon == std::string::npos ? "" : line.substr(colon + 1);
}

bool CpuHas(std::initializer_list<const char*> flags) {
  std::set<std::string> has;
  std::istringstream words(CpuInfo("flags"));
  for (std::string word; words >> word;) has.insert(word);
  for (const char* flag : flags) {
    if (has.count(flag) == 0) return false;
  }
  return !has.empty();
}
#endif

// The row each machine's CPU is given: the vector row of its features, the
// checksum of its carry-less multiply or of its CRC-32C instruction.
TEST(KernelTable, BestRowPinnedPerMachine) {
  std::string kernel = "scalar", checksum = "portable";
#if defined(__x86_64__)
  kernel = CpuHas({"avx2", "pclmulqdq", "popcnt", "bmi1", "bmi2"}) ? "avx2" : "sse2";
  // pdep is microcode on AMD's CPUs before family 25 (Zen 3) and on Hygon's.
  const std::string vendor = CpuInfo("vendor_id");
  const bool slow_pdep =
      (vendor.find("AuthenticAMD") != std::string::npos || vendor.find("HygonGenuine") != std::string::npos) &&
      std::stoi(CpuInfo("cpu family")) < 25;
  if (kernel == "avx2" && !slow_pdep) kernel = "avx2_pdep";
  if (kernel == "avx2_pdep" && CpuHas({"avx512f", "avx512bw"})) kernel = "avx512";
  if (CpuHas({"sse4_2"})) checksum = "crc";
  if (CpuHas({"avx2", "pclmulqdq", "vpclmulqdq", "avx512f"})) checksum = "clmul";
  if (CpuHas({"avx512f", "avx512dq"})) checksum = "pairs";
#elif defined(__aarch64__)
  kernel = (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0 ? "neon_pmull" : "neon";
  if ((getauxval(AT_HWCAP) & HWCAP_CRC32) != 0) checksum = "crc";
#endif
  EXPECT_EQ(BestKernel().name, kernel);
  EXPECT_EQ(BestRecordChecksum().name, checksum);
  EXPECT_EQ(&BestKernel(), &BestKernel()) << "asked once, the same row after";
}

// A CPU without a row's features falls back to the last row before it that
// it has, however the rows it lacks lie.
struct Row {
  const char* name;
  bool (*supported)();
};
bool Yes() { return true; }
bool No() { return false; }

TEST(KernelTable, FallbackPastTheRowsTheCpuLacks) {
  const Row portable_only[] = {{"portable", Yes}, {"vector", No}};
  const Row middle[] = {{"portable", Yes}, {"vector", Yes}, {"wider", No}};
  const Row gap[] = {{"portable", Yes}, {"vector", No}, {"wider", Yes}, {"widest", No}};
  EXPECT_STREQ(LastSupported(std::span<const Row>(portable_only)).name, "portable");
  EXPECT_STREQ(LastSupported(std::span<const Row>(middle)).name, "vector");
  EXPECT_STREQ(LastSupported(std::span<const Row>(gap)).name, "wider");
}

// Each machine's baseline row runs on every CPU of that machine, so the
// portable kernel is never the best there.
TEST(KernelTable, MachineBaselineAlwaysRuns) {
  std::string baseline;
#if defined(__x86_64__)
  baseline = "sse2";
#elif defined(__aarch64__)
  baseline = "neon";
#else
  GTEST_SKIP() << "no vector row for this machine";
#endif
  bool found = false;
  for (const Kernel& kernel : AllKernels()) {
    if (kernel.name != baseline) continue;
    found = true;
    EXPECT_TRUE(kernel.supported());
  }
  EXPECT_TRUE(found) << "no " << baseline << " row";
  EXPECT_NE(BestKernel().name, "scalar");
}

}  // namespace
}  // namespace msgfind
