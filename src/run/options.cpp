#include "run/options.h"

namespace msgfind {

std::string UID;
std::string CsvInput;
std::string CsvOutput;

namespace {

ParsedCommandLine Failed(std::string message) { return {ParsedCommandLine::Outcome::Error, {}, std::move(message)}; }

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine parsed;
  for (size_t i = 0; i < args.size();) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // empty, a lone "-", or no option
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') return Failed("bad flag syntax: " + std::string(arg));
    ++i;

    // The name ends at the first '=' from its second byte on.
    std::string_view value;
    size_t equals = name.find('=', 1);
    bool has_value = equals != std::string_view::npos;
    if (has_value) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    if (name == "h" || name == "help") return {ParsedCommandLine::Outcome::Help, {}, {}};
    std::string* target = name == "id"  ? &parsed.values.UID
                          : name == "i" ? &parsed.values.CsvInput
                          : name == "o" ? &parsed.values.CsvOutput
                                        : nullptr;
    if (target == nullptr) return Failed("flag provided but not defined: -" + std::string(name));
    if (!has_value) {
      if (i == args.size()) return Failed("flag needs an argument: -" + std::string(name));
      value = args[i++];
    }
    *target = std::string(value);
  }
  return parsed;
}

std::string UsageText(std::string_view program) {
  std::string text = "Usage of ";
  text.append(program).append(":\n");
  text += "  -i string\n    \tThe csv or folder to search\n";
  text += "  -id string\n    \tUser ID to locate\n";
  text += "  -o string\n    \tOutput CSV to save mesages from user\n";
  return text;
}

}  // namespace msgfind
