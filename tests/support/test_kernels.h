// The tests' rows of the kernel table: the same rows as the program's
// (kernel_rows.h), with the loops only the tests, the fuzz target and the
// benchmark use, compiled with each row's attributes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "raw_fields.h"
#include "search/kernels/kernels.h"
#include "search/scan/block_masks.h"
#include "search/scan/checked_run.h"

namespace msgfind {

struct TestKernel {
  std::string_view name;
  // Takes a run of checked records apart (TakeApartRun, raw_fields.h): the
  // first `max_fields` fields of each record, into `fields`, handed to
  // `taken` record after record.
  void (*take_apart)(const CheckedRun& run, RawField* fields, size_t max_fields,
                     const std::function<void(const RawField* fields, size_t count)>& taken);
  // Classifies `blocks` whole blocks at `data` into `out`
  // (scan/classifiers.h).
  void (*classify)(const char* data, size_t blocks, uint64_t& quoted_carry, BlockMasks* out);
};

// The tests' row of `kernel`, a row of AllKernels().
const TestKernel& TestKernelOf(const Kernel& kernel);

}  // namespace msgfind
