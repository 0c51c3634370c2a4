// Searching one export for the messages of the user UID.
#pragma once

#include <string>
#include <string_view>

#include "common/endings.h"

namespace msgfind {

// Reads the export at `inFile` whole, then writes the result line of each
// record whose first field equals UID to standard error, in file order, and,
// when CsvOutput is set, appends them to the result file. Any failure comes
// back as the abort that ends the run. `found_in` is the name given as the
// lines' last field.
SearchOutcome process(const std::string& inFile, std::string_view found_in, const Frame& caller);

}  // namespace msgfind
