/*
 * Decodes a field's bytes into its value: line ends first, then doubled quotes.
 */
#include "raw_fields.h"

namespace msgfind {

std::string FieldValue(const RawField& field) {
  if (!field.quoted) return std::string(field.bytes);
  std::string lf_only(field.bytes.size(), '\0');
  lf_only.resize(static_cast<size_t>(PutLfOnly(lf_only.data(), field.bytes) - lf_only.data()));
  std::string value;
  for (size_t i = 0; i < lf_only.size(); ++i) {
    value += lf_only[i];
    // Skips the second quote of a pair, so a""b gives a"b.
    if (lf_only[i] == '"') ++i;  // "" stands for one
  }
  return value;
}

}  // namespace msgfind
