// Fuzz target for the command-line parser. The input is split at NUL bytes
// into arguments (an argument can hold any byte but NUL).
//
// Oracles: no crash or sanitizer report, and cheap invariants:
//   - parsing is deterministic;
//   - a successful parse re-parsed from its values in the forms
//     "-id=V -i=V -o=V", "--id V --i V --o V" gives the same values;
//   - arguments appended after a successful parse, behind one that stops
//     the reading, change nothing;
//   - an error's message is one of the three kinds and names what it should.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "run/options.h"

namespace {

using msgfind::ParsedCommandLine;
using Outcome = ParsedCommandLine::Outcome;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "option parser invariant broken: %s\n", what);
  std::abort();
}

bool SameValues(const msgfind::OptionValues& a, const msgfind::OptionValues& b) {
  return a.UID == b.UID && a.CsvInput == b.CsvInput && a.CsvOutput == b.CsvOutput;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> args;
  for (size_t start = 0; start <= input.size();) {
    size_t nul = input.find('\0', start);
    if (nul == std::string_view::npos) nul = input.size();
    args.push_back(input.substr(start, nul - start));
    start = nul + 1;
  }
  if (input.empty()) args.clear();

  const ParsedCommandLine parsed = msgfind::ParseCommandLine(args);
  const ParsedCommandLine again = msgfind::ParseCommandLine(args);
  if (parsed.outcome != again.outcome || parsed.message != again.message || !SameValues(parsed.values, again.values)) {
    Broken("not deterministic");
  }

  switch (parsed.outcome) {
    case Outcome::Run: {
      const msgfind::OptionValues& v = parsed.values;
      const std::string id = "-id=" + v.UID, in = "-i=" + v.CsvInput, out = "-o=" + v.CsvOutput;
      const std::vector<std::string_view> joined = {id, in, out};
      const std::vector<std::string_view> separate = {"--id", v.UID, "--i", v.CsvInput, "--o", v.CsvOutput};
      for (const auto* form : {&joined, &separate}) {
        ParsedCommandLine re = msgfind::ParseCommandLine(*form);
        if (re.outcome != Outcome::Run || !SameValues(re.values, v)) Broken("re-parse of the values differs");
      }
      std::vector<std::string_view> longer = args;
      for (std::string_view extra : {"stop", "-undefined", "-h"}) longer.push_back(extra);
      ParsedCommandLine re = msgfind::ParseCommandLine(longer);
      if (re.outcome != Outcome::Run || !SameValues(re.values, v)) Broken("arguments after the reading changed it");
      break;
    }
    case Outcome::Help: break;
    case Outcome::Error: {
      const std::string& m = parsed.message;
      if (StartsWith(m, "bad flag syntax: -")) break;
      for (std::string_view kind : {"flag provided but not defined: -", "flag needs an argument: -"}) {
        if (!StartsWith(m, kind)) continue;
        std::string_view name = std::string_view(m).substr(kind.size());
        bool defined = name == "id" || name == "i" || name == "o";
        bool help = name == "h" || name == "help";
        if (help || name.empty()) Broken("error names a help flag or nothing");
        if (defined != (kind == std::string_view("flag needs an argument: -"))) Broken("error kind and name disagree");
        if (kind == std::string_view("flag needs an argument: -") && name.find('=') != std::string_view::npos) {
          Broken("a name with '=' needs no argument");
        }
        return 0;
      }
      Broken("unknown error message");
    }
  }
  return 0;
}
