#include "search/scan/take_apart.h"

namespace msgfind {

char* PutLfOnly(char* to, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // a lone CR is data
    *to++ = bytes[i];
  }
  return to;
}

}  // namespace msgfind
