// Every block classifier this CPU runs against a plain byte loop: the masks
// of quotes, commas, LFs and CRs, and the quoted mask with the carry it takes
// in and leaves, on a table of blocks chosen for their edges and on random
// blocks, with each kernel's classifier.
#include "search/scan/block_masks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "kernels.h"
#include "test_kernels.h"

namespace msgfind {
namespace {

struct Classified {
  std::vector<BlockMasks> masks;
  uint64_t carry;
};

// One byte at a time: a quote toggles the state, and a byte is quoted when
// the state after it is inside quotes (the opening quote is, the closing one
// is not).
Classified ByteLoop(const std::string& bytes, uint64_t carry) {
  Classified out{std::vector<BlockMasks>(bytes.size() / 64), carry};
  bool inside = carry != 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    BlockMasks& m = out.masks[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    const char c = bytes[i];
    if (c == '"') {
      m.quote |= bit;
      inside = !inside;
    }
    if (c == ',') m.comma |= bit;
    if (c == '\n') m.lf |= bit;
    if (c == '\r') m.cr |= bit;
    if (inside) m.quoted |= bit;
  }
  out.carry = inside ? ~uint64_t{0} : 0;
  return out;
}

Classified Classify(const Kernel* kernel, const std::string& bytes, uint64_t carry) {
  Classified out{std::vector<BlockMasks>(bytes.size() / 64), carry};
  TestKernelOf(*kernel).classify(bytes.data(), out.masks.size(), out.carry, out.masks.data());
  return out;
}

void ExpectSame(const Classified& got, const Classified& expected) {
  ASSERT_EQ(got.masks.size(), expected.masks.size());
  for (size_t b = 0; b < got.masks.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    EXPECT_EQ(got.masks[b].quote, expected.masks[b].quote);
    EXPECT_EQ(got.masks[b].comma, expected.masks[b].comma);
    EXPECT_EQ(got.masks[b].lf, expected.masks[b].lf);
    EXPECT_EQ(got.masks[b].cr, expected.masks[b].cr);
    EXPECT_EQ(got.masks[b].quoted, expected.masks[b].quoted);
  }
  EXPECT_EQ(got.carry, expected.carry);
}

// `bytes` at `at` in a block of filler.
std::string Put(size_t at, const std::string& bytes, char filler = 'x', size_t size = 64) {
  std::string block(size, filler);
  block.replace(at, bytes.size(), bytes);
  return block;
}

std::string Repeat(const std::string& piece, size_t size) {
  std::string out;
  while (out.size() < size) out += piece;
  out.resize(size);
  return out;
}

struct BlockCase {
  const char* name;
  std::string bytes;  // a whole number of blocks
  uint64_t carry;     // all ones when the byte before is inside quotes
};

void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

std::vector<BlockCase> BlockCases() {
  using namespace std::literals;
  const uint64_t in = ~uint64_t{0};
  return {
      {"no_specials", std::string(64, 'a'), 0},
      {"no_specials_inside_quotes", std::string(64, 'a'), in},
      {"all_quotes", std::string(64, '"'), 0},
      {"all_quotes_inside_quotes", std::string(64, '"'), in},
      {"all_commas", std::string(64, ','), 0},
      {"all_lf", std::string(64, '\n'), 0},
      {"all_cr", std::string(64, '\r'), 0},
      {"crlf_pairs", Repeat("\r\n", 64), 0},
      {"cr_lf_mix", Repeat("a\r\rb\n\n\r\n,\n\r", 64), 0},
      {"quote_first_byte", Put(0, "\""), 0},
      {"quote_last_byte", Put(63, "\""), 0},
      {"quote_last_byte_closes", Put(63, "\""), in},
      {"quote_open_to_next_block", Put(63, "\"") + Put(0, "\""), 0},
      {"doubled_quote_over_blocks", Put(0, "\"") + Put(63, "\"") + Put(0, "\"", 'y'), 0},
      {"quoted_specials", Put(10, "\"a,b\nc\r\nd\"\"e\""), 0},
      {"quotes_span_three_blocks", Put(60, "\"") + std::string(64, ',') + Put(3, "\""), 0},
      {"record_lines", Repeat("\"1\",\"a,b\"\r\n2,\"x\"\"\"\n", 128), 0},
      // Each special followed by the byte one above it, which a word-wide
      // equality test that borrows between bytes takes for a special too.
      {"borrow_neighbours", Repeat("\"#,-\n\x0b\r\x0c", 64), 0},
      // Bytes that differ from a special only in the top bit, and NUL.
      {"top_bit_neighbours", Repeat("\xa2\xac\x8a\x8d\x80\xff"s + '\0', 64), 0},
      {"top_bit_near_specials", Repeat("\"\xa2,\xac\n\x8a\r\x8d"s, 64), 0},
  };
}

class Masks : public ::testing::TestWithParam<std::tuple<const Kernel*, BlockCase>> {};

TEST_P(Masks, AsBytes) {
  const auto& [kernel, c] = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  ASSERT_EQ(c.bytes.size() % 64, 0u) << "the case is not whole blocks";
  ExpectSame(Classify(kernel, c.bytes, c.carry), ByteLoop(c.bytes, c.carry));
}

INSTANTIATE_TEST_SUITE_P(Blocks, Masks,
                         ::testing::Combine(::testing::ValuesIn(EachKernel()), ::testing::ValuesIn(BlockCases())),
                         [](const auto& param_info) {
                           return KernelName(std::get<0>(param_info.param)) + "_" + std::get<1>(param_info.param).name;
                         });

class ClassifierRandom : public ::testing::TestWithParam<const Kernel*> {};

// Runs of blocks, mostly the bytes that matter and their neighbours,
// so quoted regions open and close at every offset and across blocks.
TEST_P(ClassifierRandom, AsBytes) {
  const Kernel* const kernel = GetParam();
  SKIP_UNLESS_RUNS(kernel);
  static const char kBytes[] = {'"',    ',',    '\n',   '\r', 'a', '\0',   '\xa2', '\xac',
                                '\x8a', '\x8d', '\xff', '#',  '-', '\x0b', '\x0c'};
  std::mt19937_64 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(64 * (1 + rng() % 4), 'a');
    const unsigned density = 1 + static_cast<unsigned>(rng() % 8);  // one byte in `density` is special
    for (char& c : bytes) {
      if (rng() % density == 0) c = kBytes[rng() % std::size(kBytes)];
    }
    const uint64_t carry = rng() % 2 ? ~uint64_t{0} : 0;
    SCOPED_TRACE("bytes: " + ::testing::PrintToString(bytes) + ", carry " + std::to_string(carry != 0));
    ExpectSame(Classify(kernel, bytes, carry), ByteLoop(bytes, carry));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ClassifierRandom, ::testing::ValuesIn(EachKernel()),
                         [](const auto& param_info) { return KernelName(param_info.param); });

}  // namespace
}  // namespace msgfind
