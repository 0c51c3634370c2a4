// The three option values, set once at start-up from the command line and
// read-only afterwards: the only state the whole run shares.
#pragma once

#include <string>

namespace msgfind {

extern std::string UID;        // user id compared with each record's first field
extern std::string CsvInput;   // the export file or folder to search
extern std::string CsvOutput;  // the result file; empty for none

}  // namespace msgfind
