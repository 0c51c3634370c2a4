/*
 * Turns the first failed write into a lasting flag that silences later calls.
 */
#include "search/write/standard_error.h"

#include "common/standard_error_write.h"

namespace msgfind {

void StandardErrorRows::Write(std::string_view whole_rows) {
  if (lost_ || whole_rows.empty()) return;
  if (WriteStandardError(whole_rows) != 0) lost_ = true;
}

}  // namespace msgfind
