// Searching every file of the folder CsvInput, one level deep, in byte
// order of names.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "search/search_outcome.h"

namespace msgfind {

struct FolderEntry {
  std::string name;  // the final path component, as stored in the folder
  bool is_folder;    // examined without following symbolic links
};

// Lists the folder at `folder` into `entries`, without "." and "..", each
// entry examined under `folder` + "/" + name; entries that vanish before
// they are examined are left out. Sorted by name, bytewise. Returns the
// fatal log when the folder cannot be opened or read or an entry cannot be
// examined.
std::optional<Ending> ListFolder(const std::string& folder, std::vector<FolderEntry>& entries);

// Searches each entry of CsvInput that is not a folder with process, except
// the result file and the file standard error goes to.
SearchOutcome SearchFolder(const Frame& caller);

}  // namespace msgfind
