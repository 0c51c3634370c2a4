/*
 * Defines the shared option strings, which stay empty until start-up assigns them.
 */
#include "common/option_values.h"

namespace msgfind {

std::string UID;
std::string CsvInput;
std::string CsvOutput;

}  // namespace msgfind
