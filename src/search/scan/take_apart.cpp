#include "search/scan/take_apart.h"

#include <cstring>

namespace msgfind {

void AppendLfOnly(std::string& out, std::string_view bytes) {
  for (size_t cr; (cr = bytes.find('\r')) != std::string_view::npos; bytes.remove_prefix(cr + 1)) {
    out.append(bytes.substr(0, cr));
    if (cr + 1 == bytes.size() || bytes[cr + 1] != '\n') out += '\r';  // a lone CR is data
  }
  out.append(bytes);
}

std::string FieldValue(const RawField& field) {
  if (!field.quoted) return std::string(field.bytes);
  std::string lf_only;
  AppendLfOnly(lf_only, field.bytes);
  std::string value;
  for (size_t i = 0; i < lf_only.size(); ++i) {
    value += lf_only[i];
    if (lf_only[i] == '"') ++i;  // "" stands for one
  }
  return value;
}

bool FirstFieldEquals(std::string_view record, std::string_view wanted) {
  const size_t k = wanted.size();
  if (!record.empty() && record[0] == '"') {
    // The closing quote right after the wanted bytes, and not the first of a pair.
    return record.size() > k + 2 && std::memcmp(record.data() + 1, wanted.data(), k) == 0 && record[k + 1] == '"' &&
           record[k + 2] != '"';
  }
  // An unquoted field ends at a comma or the line end, and never holds a comma.
  if (record.size() <= k || std::memcmp(record.data(), wanted.data(), k) != 0) return false;
  const char after = record[k];
  return (after == ',' || after == '\n' || after == '\r') && wanted.find(',') == std::string_view::npos;
}

}  // namespace msgfind
