/*
 * Runs one case and compares what it left, byte for byte. Check first skips a case this build or
 * user cannot run, then arranges files, runs the program and hands each text to ExpectBytes, which
 * reports a difference through Shown. Mismatches are recorded without stopping there, so one run
 * can show several.
 */
#include "case.h"

#include <unistd.h>

#include <algorithm>

namespace msgfind::e2e {
namespace {

constexpr size_t kShownWhole = 2000;  // longer texts are shown around their first difference
constexpr size_t kContext = 80;

std::string Shown(const std::string& bytes, size_t from) {
  if (bytes.size() <= kShownWhole) return testing::PrintToString(bytes);
  // A difference at byte 5000 gives start 4920 and up to 160 bytes shown; near the front start
  // stays 0, since the unsigned subtraction would wrap.
  const size_t start = from > kContext ? from - kContext : 0;
  return std::to_string(bytes.size()) + " bytes; from byte " + std::to_string(start) + ": " +
         testing::PrintToString(bytes.substr(start, 2 * kContext));
}

}  // namespace

void ExpectBytes(const std::string& what, const std::string& got, const std::string& want) {
  if (got == want) return;
  // The four-iterator mismatch stops at the shorter text's end, so "ab" against "abc" differs at
  // byte 2.
  const size_t differ =
      static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin());
  ADD_FAILURE() << what << " differs at byte " << differ << "\nwant:\n"
                << Shown(want, differ) << "\ngot:\n"
                << Shown(got, differ);
}

void Check(const Sandbox& box, const Case& c) {
  if (c.root_only != nullptr && geteuid() != 0) GTEST_SKIP() << "holds for root alone: " << c.root_only;
  if (c.settings.unprivileged && !UnprivilegedRunsPossible()) GTEST_SKIP() << "cannot lose the rights to files";
  if (c.settings.max_address_space > 0 && !kAddressSpaceCanBeLimited) {
    GTEST_SKIP() << "a sanitizer build or an emulated one cannot run under an address-space limit";
  }
  if (!c.settings.faults.empty()) SKIP_UNLESS_PRELOAD_REACHES_MSGFIND();
  if (c.settings.no_argv && Emulated()) GTEST_SKIP() << "an emulated program always has an argument list";
  // Each skip above returns from Check, so files are added only for a case that will run.
  if (c.arrange) c.arrange(box);
  const RunResult r = box.Run(c.args, c.settings);
  EXPECT_EQ(r.status, c.status);
  ExpectBytes("standard error", MaskTimestamps(r.err), c.err);
  ExpectBytes("standard output", r.out, "");
  if (c.file.empty()) return;
  if (!c.file_bytes) {
    EXPECT_FALSE(box.Exists(c.file)) << c.file << " exists";
    return;
  }
  if (!box.Exists(c.file)) {
    ADD_FAILURE() << c.file << " does not exist";
    return;
  }
  ExpectBytes(c.file, box.Read(c.file), *c.file_bytes);
  if (c.file_mode != 0) {
    EXPECT_EQ(box.Mode(c.file), c.file_mode) << c.file;
  }
}

}  // namespace msgfind::e2e
