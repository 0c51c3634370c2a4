#include "run/options.h"

namespace msgfind {
namespace {

// The message line of a command line that cannot be read.
enum class OptionFault {
  BadSyntax,      // "bad flag syntax: ARG", with the whole argument
  NotDefined,     // "flag provided but not defined: -NAME"
  NeedsArgument,  // "flag needs an argument: -NAME"
};

std::string OptionFaultText(OptionFault fault, std::string_view argument_or_name) {
  switch (fault) {
    case OptionFault::BadSyntax: return "bad flag syntax: " + std::string(argument_or_name);
    case OptionFault::NotDefined: return "flag provided but not defined: -" + std::string(argument_or_name);
    case OptionFault::NeedsArgument: return "flag needs an argument: -" + std::string(argument_or_name);
  }
  return {};
}

ParsedCommandLine Failed(OptionFault fault, std::string_view what) {
  return {ParsedCommandLine::Outcome::Error, {}, OptionFaultText(fault, what)};
}

}  // namespace

ParsedCommandLine ParseCommandLine(std::span<const std::string_view> args) {
  ParsedCommandLine parsed;
  for (size_t i = 0; i < args.size();) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // empty, a lone "-", or no option
    if (arg == "--") break;
    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name[0] == '-' || name[0] == '=') return Failed(OptionFault::BadSyntax, arg);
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
    if (target == nullptr) return Failed(OptionFault::NotDefined, name);
    if (!has_value) {
      if (i == args.size()) return Failed(OptionFault::NeedsArgument, name);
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
