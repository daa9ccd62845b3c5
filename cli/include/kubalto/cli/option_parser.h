// One command-line parser for every subcommand of the tool. A command is a
// table: its options (with or without a value), what operands it takes and
// its help text. The parser knows nothing of what the values mean; each
// command turns the strings it gets into its own options.
//
// Rules, the same for every command: `--name value` and `--name=value` are
// alike; `--help` (or `-h`) anywhere before `--` asks for the command's help;
// `--` ends the options, so what follows is an operand even when it starts
// with '-'; an option given twice is refused; `-` alone is an operand (the
// standard input, where a command reads files).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kubalto::cli {

struct OptionSpec {
  std::string_view name;        // "--bound"
  std::string_view value_name;  // "U"; empty for an option without a value
  std::string_view help;        // may hold several lines
};

struct CommandSpec {
  std::string_view name;      // the subcommand ("" for the search itself)
  std::string_view synopsis;  // after the program name, may hold several lines
  std::string_view about;     // what the command does, a paragraph
  std::vector<OptionSpec> options;
  size_t max_operands = 0;  // SIZE_MAX: any number
};

struct ParsedArgs {
  std::map<std::string, std::string, std::less<>> values;  // "" for an option without a value
  std::vector<std::string> operands;

  bool Has(std::string_view name) const { return values.find(name) != values.end(); }
  // The value of an option; nullptr when it was not given.
  const std::string* Value(std::string_view name) const {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
};

// True when `--help` or `-h` appears before `--`.
bool HelpRequested(const std::vector<std::string>& args);

// Reads `args` (after the subcommand's name) by the command's table; throws
// UsageError naming the argument at fault.
ParsedArgs ParseArgs(const CommandSpec& command, const std::vector<std::string>& args);

// The command's usage and options, as `--help` prints them.
std::string HelpText(std::string_view program, const CommandSpec& command);

}  // namespace kubalto::cli
