// Writes the reader's case table into a folder, one file per case, as seeds
// for the reader's fuzz corpus: fuzz/run.sh seeds from it before merging.
#include <cstdio>
#include <fstream>
#include <string>

#include "reader_cases.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  for (const auto& c : msgfind::reader_cases::Cases()) {
    std::ofstream out(std::string(argv[1]) + "/table_" + std::string(c.name), std::ios::binary);
    out.write(c.input.data(), static_cast<std::streamsize>(c.input.size()));
    if (!out) return 1;
  }
  return 0;
}
