/*
 * Turns the words after a command into named values and operands by that command's table, and lays
 * out its help from the same table. ParseArgs looks names up through FindOption and checks form
 * alone: unknown names, repeats, missing or unwanted values, too many operands. What a value means
 * is left to the caller. HelpRequested works on the raw words and needs no table, so a caller can
 * ask it before ParseArgs would refuse the line.
 */
#include "kubalto/cli/option_parser.h"

#include <algorithm>

#include "kubalto/cli/tool_options.h"

namespace kubalto::cli {
namespace {

const OptionSpec* FindOption(const CommandSpec& command, std::string_view name) {
  for (const OptionSpec& option : command.options)
    if (option.name == name) return &option;
  return nullptr;
}

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

// Words are not paired with options here: in "--output --help" the second word counts as a request
// for help, although ParseArgs would take it as the file name.
bool HelpRequested(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (IsHelp(arg)) return true;
  }
  return false;
}

ParsedArgs ParseArgs(const CommandSpec& command, const std::vector<std::string>& args) {
  ParsedArgs parsed;
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
      continue;
    }
    // A lone "-" and an empty word are operands too; with max_operands 0 such a word is refused as
    // unknown.
    if (options_ended || arg == "-" || arg.empty() || arg[0] != '-') {
      if (parsed.operands.size() >= command.max_operands) {
        if (command.max_operands == 0) throw UsageError{"unknown argument " + Quoted(arg)};
        throw UsageError{
            std::string(command.name) + " takes " + std::to_string(command.max_operands) +
            (command.max_operands == 1 ? " file" : " files") + ", got also " + Quoted(arg)};
      }
      parsed.operands.push_back(arg);
      continue;
    }
    // "--bound=80" splits at index 7 into "--bound" and "80"; without '=' eq is npos and substr
    // takes the whole word.
    const size_t eq = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, eq);
    const OptionSpec* option = FindOption(command, name);
    if (option == nullptr) throw UsageError{"unknown argument " + Quoted(name)};
    if (parsed.Has(name)) throw UsageError{name + " is given twice"};
    std::string value;
    if (option->value_name.empty()) {
      if (eq != std::string::npos) throw UsageError{name + " takes no value"};
    } else if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it starts with, so that a value such as
      // "-3,48,16,62,17,6,56" can be given.
      value = args[++i];
    } else {
      throw UsageError{name + " needs a value"};
    }
    parsed.values.emplace(name, std::move(value));
  }
  return parsed;
}

std::string HelpText(std::string_view program, const CommandSpec& command) {
  std::string text = "usage:\n";
  // Each synopsis line starts with the program's name.
  std::string_view synopsis = command.synopsis;
  while (!synopsis.empty()) {
    const size_t end = std::min(synopsis.find('\n'), synopsis.size());
    const std::string_view line = synopsis.substr(0, end);
    // Continuation lines bring their own indentation.
    text.append("  ");
    if (!line.empty() && line[0] != ' ') text.append(program).append(" ");
    text.append(line).append("\n");
    synopsis.remove_prefix(std::min(end + 1, synopsis.size()));
  }
  text.append("\n").append(command.about);
  if (!command.options.empty()) text.append("\n");
  for (const OptionSpec& option : command.options) {
    std::string head = "  " + std::string(option.name);
    if (!option.value_name.empty()) head.append(" ").append(option.value_name);
    // The help beside the name when it fits, below it otherwise; further
    // lines of help aligned under the first.
    constexpr size_t kColumn = 21;
    std::string_view help = option.help;
    bool first = true;
    while (!help.empty()) {
      const size_t end = std::min(help.find('\n'), help.size());
      // A head of 19 characters, such as "  --checkpoint FILE", still fits with two blanks after
      // it; one of 20 gets a line of its own.
      if (first && head.size() + 1 < kColumn) {
        text.append(head).append(kColumn - head.size(), ' ');
      } else {
        if (first) text.append(head).append("\n");
        text.append(kColumn, ' ');
      }
      text.append(help.substr(0, end)).append("\n");
      help.remove_prefix(std::min(end + 1, help.size()));
      first = false;
    }
  }
  return text;
}

}  // namespace kubalto::cli
