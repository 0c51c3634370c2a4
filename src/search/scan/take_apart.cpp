/*
 * Turns a checked field's raw bytes into its value: CRLFs become LFs first, then each doubled
 * quote becomes one.
 */
#include "search/scan/take_apart.h"

namespace msgfind {

char* PutLfOnly(char* to, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // a lone CR is data
    *to++ = bytes[i];
  }
  return to;
}

std::string FieldValue(const RawField& field) {
  if (!field.quoted) return std::string(field.bytes);
  // Dropping CRs only shrinks the bytes, so a buffer of the raw size is enough.
  std::string lf_only(field.bytes.size(), '\0');
  lf_only.resize(static_cast<size_t>(PutLfOnly(lf_only.data(), field.bytes) - lf_only.data()));
  std::string value;
  for (size_t i = 0; i < lf_only.size(); ++i) {
    value += lf_only[i];
    if (lf_only[i] == '"') ++i;  // "" stands for one
  }
  return value;
}

}  // namespace msgfind
