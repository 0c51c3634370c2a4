#include "search/scan/take_apart.h"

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

}  // namespace msgfind
