// The records kept by place, read again from the export: the stretches of
// one window of the export in one read, each checked to be the stretch
// validated, then its matching records found again and their rows
// batched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/keep/export_again.h"
#include "search/keep/kept_record.h"
#include "search/keep/record_checksum.h"
#include "search/keep/row_batches.h"
#include "search/kernels/kernels.h"
#include "search/rows/row_suffix.h"
#include "search/scan/scan_function.h"

namespace msgfind {

// The stretches of checked records in one window of the export, read again
// in one read: each must be the stretch validated before the rows of its
// records are batched.
class WindowReadAgain {
 public:
  WindowReadAgain(const ExportAgain& file, const Kernel& kernel, const RecordChecksum& checksum,
                  std::string_view wanted, const RowSuffix& suffix, RowBatches& rows)
      : file_(file), kernel_(kernel), checksum_(checksum), wanted_(wanted), suffix_(suffix), rows_(rows) {}

  // Adds a stretch, first writing the window when it lies outside.
  void Add(const StretchHead& head);

  // Reads the window of the stretches added and batches their rows.
  void Write();

  const std::optional<std::string>& failure() const { return failure_; }

 private:
  // Batches the rows of the matching records of one stretch in the window read.
  std::optional<std::string> WriteStretch(const StretchHead& head);

  const ExportAgain& file_;
  const Kernel& kernel_;
  const RecordChecksum& checksum_;
  const WantedField wanted_;
  const RowSuffix& suffix_;
  RowBatches& rows_;
  std::vector<char> bytes_;         // the window, and the kReadPast bytes that finding its records may read
  std::vector<StretchHead> heads_;  // the stretches in the window, in order
  uint64_t begin_ = 0;              // the window's offset in the export
  std::optional<std::string> failure_;
};

}  // namespace msgfind
