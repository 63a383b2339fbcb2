/*
 * Turns a list of options into getopt_long's tables, runs the scan and collects the results by
 * long name. ParseCommandLine and CommandHelp both extend the list through WithHelp, so the parser
 * and the printed table agree. An option is identified by its short letter or, lacking one, by 256
 * plus its index, and FindByValue reverses that numbering. Usage errors leave through
 * ReportUsageError, whose 2 becomes the exit status. The scan runs on getopt's global variables,
 * so two parses must not overlap in different threads.
 */
#include "platform/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <iostream>

namespace varrow {
namespace {

// Long-only options get values above every character so that getopt_long's answer maps back.
constexpr int kLongOnlyBase = 256;

const CommandOption kHelpOption = {"help", 'h', nullptr, "show this help and exit"};

std::string ProgramName(const CommandSyntax& syntax) {
  const std::string command = syntax.command;
  // "varrow-cli package show" gives "varrow-cli"; without a space, find returns npos and the whole
  // command is kept.
  return command.substr(0, command.find(' '));
}

std::vector<CommandOption> WithHelp(const CommandSyntax& syntax) {
  std::vector<CommandOption> options = syntax.options;
  options.push_back(kHelpOption);
  return options;
}

std::string OptionName(const CommandOption& option) { return std::string("--") + option.name; }

// Repeats the value formula of the table built in ParseCommandLine, so the two must change
// together. An option at index 2 without a short letter answers to 258. The returned pointer is
// valid only as long as `options` is.
const CommandOption* FindByValue(const std::vector<CommandOption>& options, int value) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    const int expected = options[i].shortName ? options[i].shortName : kLongOnlyBase + static_cast<int>(i);
    if (expected == value) return &options[i];
  }
  return nullptr;
}

// The word getopt_long stopped at, without any "=value".
std::string OffendingWord(const std::vector<char*>& argv, int optopt) {
  if (optopt > 0 && optopt < kLongOnlyBase) return std::string("-") + static_cast<char>(optopt);
  // optind has normally moved past the word just scanned, hence the minus one. The clamp keeps the
  // index off the command name at 0 and off the closing null pointer; it needs at least one
  // argument, which a scan error implies.
  const int at = std::clamp(optind - 1, 1, static_cast<int>(argv.size()) - 2);
  const std::string word = argv[static_cast<std::size_t>(at)];
  return word.substr(0, word.find('='));
}

}  // namespace

std::string ParsedOptions::Value(const std::string& name) const {
  auto it = given.find(name);
  return it == given.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> ParsedOptions::Values(const std::string& name) const {
  auto it = given.find(name);
  return it == given.end() ? std::vector<std::string>() : it->second;
}

std::string UsageLine(const CommandSyntax& syntax) {
  std::string line = std::string("usage: ") + syntax.command + " [OPTIONS]";
  if (syntax.operands && *syntax.operands) line.append(" ").append(syntax.operands);
  return line;
}

std::string CommandHelp(const CommandSyntax& syntax) {
  std::string text = UsageLine(syntax) + "\n";
  if (syntax.summary && *syntax.summary) text.append(syntax.summary).append("\n");
  const std::vector<CommandOption> options = WithHelp(syntax);
  std::vector<std::string> left;
  std::size_t width = 0;
  for (const CommandOption& o : options) {
    std::string entry = o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
    entry.append(OptionName(o));
    if (o.value) entry.append(" ").append(o.value);
    width = std::max(width, entry.size());
    left.push_back(entry);
  }
  width = std::min<std::size_t>(width, 30);
  text.append("\nOptions:\n");
  for (std::size_t i = 0; i < options.size(); ++i) {
    text.append("  ").append(left[i]);
    // The column is at most 30 wide. A longer entry puts its help text on the next line, so one
    // long option does not push the whole table to the right.
    if (left[i].size() > width)
      text.append("\n  ").append(width, ' ');
    else
      text.append(width - left[i].size(), ' ');
    text.append("  ").append(options[i].help).append("\n");
  }
  return text;
}

int ReportUsageError(const CommandSyntax& syntax, const std::string& message) {
  std::cerr << ProgramName(syntax) << ": " << message << "\n"
            << UsageLine(syntax) << "\n(see " << syntax.command << " --help)\n";
  return 2;
}

std::optional<int> ParseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args,
                                    ParsedOptions& parsed) {
  const std::vector<CommandOption> options = WithHelp(syntax);
  std::vector<option> table;
  // A leading ':' has missing values reported apart from unknown options; '+' stops at the first
  // operand.
  std::string shortOptions = syntax.operandsEndOptions ? "+:" : ":";
  for (std::size_t i = 0; i < options.size(); ++i) {
    const CommandOption& o = options[i];
    const int value = o.shortName ? o.shortName : kLongOnlyBase + static_cast<int>(i);
    table.push_back({o.name, o.value ? required_argument : no_argument, nullptr, value});
    // The colon after a letter tells getopt that the option takes a value.
    if (o.shortName) shortOptions.append(1, o.shortName).append(o.value ? ":" : "");
  }
  // The all-zero entry marks the end of the table for getopt_long.
  table.push_back({nullptr, 0, nullptr, 0});

  // getopt_long permutes argv, so it works on copies.
  std::vector<std::string> words;
  words.push_back(syntax.command);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of `words`, which must not grow or change from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  optind = 0;  // a fresh scan, also when a command parses twice
  // Silences getopt's own messages; ReportUsageError prints them in one form instead.
  opterr = 0;
  const int argc = static_cast<int>(argv.size()) - 1;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), shortOptions.c_str(), table.data(), nullptr);
    if (c == -1) break;
    if (c == '?') {
      // A known flag can only arrive here because it was written with "=value". For an unknown
      // long option optopt is 0, so the lookup is skipped and the word itself is reported.
      if (const CommandOption* known = optopt ? FindByValue(options, optopt) : nullptr; known && !known->value)
        return ReportUsageError(syntax, "option " + OptionName(*known) + " takes no value");
      return ReportUsageError(syntax, "unknown option '" + OffendingWord(argv, optopt) + "'");
    }
    if (c == ':') {
      const CommandOption* known = FindByValue(options, optopt);
      // Some C libraries (mingw-w64) report "--flag=value" on a flag here rather than as '?'.
      if (known && !known->value) return ReportUsageError(syntax, "option " + OptionName(*known) + " takes no value");
      return ReportUsageError(syntax, "option " + (known ? OptionName(*known) : OffendingWord(argv, optopt)) +
                                          " needs a value");
    }
    const CommandOption* given = FindByValue(options, c);
    if (!given) return ReportUsageError(syntax, "unknown option '" + OffendingWord(argv, 0) + "'");
    // Help acts as soon as the scan reaches it: later options go unchecked, while an error before
    // it is reported first.
    if (given->name == std::string(kHelpOption.name)) {
      std::cout << CommandHelp(syntax);
      return 0;
    }
    // Stored under the long name, so the short and long spellings add to the same entry. A flag
    // stores an empty string, which makes Has true while Value stays empty.
    parsed.Add(given->name, given->value && optarg ? optarg : "");
  }
  // The scan has either moved the operands behind the options or stopped at the first one, so
  // everything from optind on is an operand.
  for (int i = optind; i < argc; ++i) parsed.operands.push_back(argv[static_cast<std::size_t>(i)]);
  return std::nullopt;
}

}  // namespace varrow
