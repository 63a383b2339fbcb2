#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varrow {

// One option of a command: "--name" and, when set, "-x"; `value` names its argument (nullptr
// for a flag).
struct CommandOption {
  const char* name;
  char shortName;
  const char* value;
  const char* help;
};

// A command's syntax, for parsing and for its --help.
struct CommandSyntax {
  const char* command;   // "varrow-cli package show"
  const char* operands;  // "FILE", shown after the options in the usage line
  const char* summary;   // what the command does, one or more lines
  std::vector<CommandOption> options;
  // The first operand ends the options: what follows is handed on as written (run, startup).
  bool operandsEndOptions = false;
};

class ParsedOptions {
 public:
  bool Has(const std::string& name) const { return given.count(name) != 0; }
  // The value given last, or empty.
  std::string Value(const std::string& name) const;
  // Every value given, in order (a repeated option).
  std::vector<std::string> Values(const std::string& name) const;
  void Add(const std::string& name, const std::string& value) { given[name].push_back(value); }

  std::vector<std::string> operands;

 private:
  std::map<std::string, std::vector<std::string>> given;
};

// Parses `args` (the words after the command) with getopt_long; "-h"/"--help" is always known.
// Nothing when the command goes on; otherwise its exit status: 0 after the help was printed on
// standard output, 2 after a usage error that names the option was printed on standard error.
std::optional<int> ParseCommandLine(const CommandSyntax& syntax, const std::vector<std::string>& args,
                                    ParsedOptions& parsed);

// The help of one command: usage line, summary and the options table.
std::string CommandHelp(const CommandSyntax& syntax);

// "usage: <command> [OPTIONS] <operands>".
std::string UsageLine(const CommandSyntax& syntax);

// Prints "<program>: <message>" and the hint to --help on standard error; returns 2.
int ReportUsageError(const CommandSyntax& syntax, const std::string& message);

}  // namespace varrow
