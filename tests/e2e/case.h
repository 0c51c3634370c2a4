// One end-to-end case: the files it adds, the arguments and settings of the
// run, and everything the run must leave: exit status, standard error byte
// for byte, an empty standard output, and the bytes and mode of one file.
// Tables of cases are parameterised tests named by CaseName.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sandbox.h"

// For a test whose runs need the fault shim: skipped where it cannot reach
// msgfind.
#define SKIP_UNLESS_PRELOAD_REACHES_MSGFIND()   \
  if (!::msgfind::e2e::PreloadReachesMsgfind()) \
  GTEST_SKIP() << "a static binary takes no preload library: the fault shim cannot reach it"

namespace msgfind::e2e {

struct Case {
  std::string name;                             // the row's test name: letters, digits and '_'
  std::function<void(const Sandbox&)> arrange;  // adds the case's own files, when set
  std::vector<std::string> args;
  RunSettings settings;
  int status = 0;
  std::string err;                        // standard error, fatal-log timestamps as "<time>"
  std::string file;                       // the file checked after the run (relative: in the sandbox), when set
  std::optional<std::string> file_bytes;  // its bytes; none: it must not exist
  mode_t file_mode = 0;                   // its mode, when not 0
  const char* root_only = nullptr;        // why the case holds for root alone, when it does: skipped for others
};

// Runs `c` in `box` (after its `arrange`) and checks what it left. A case
// skips when its settings do not fit this build or user: an unprivileged
// run that cannot lose its rights, an address-space limit under a sanitizer,
// a case for root alone run by another user.
void Check(const Sandbox& box, const Case& c);

// Fails unless `got` is `want`, showing both as separate blocks with their
// escapes visible (or, when long, their sizes and where they part).
void ExpectBytes(const std::string& what, const std::string& got, const std::string& want);

// The test name of a row: its `name`.
struct CaseName {
  std::string operator()(const testing::TestParamInfo<Case>& row) const { return row.param.name; }
};

inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace msgfind::e2e
