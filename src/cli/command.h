#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace varrow::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;                          // first word, e.g. "package"
  std::vector<const CommandSyntax*> forms;   // one per form ("package show", "package add", ...)
  int (*run)(const Args& args);              // args after the command word
};

// Registers a command at static initialisation.
struct Registrar {
  explicit Registrar(const Command& command);
};

const std::vector<Command>& Commands();

// The options several commands share, with the same short forms everywhere.
inline constexpr CommandOption kSettingsOption = {"settings", 's', "FILE.ini",
                                           "take the \"Platform\" and \"PLD\" sections from this settings file"};
inline constexpr CommandOption kPortOption = {"port", 'p', "PORT",
                                       "the printer's port: COM<n>[:<baud>[:<handshake>]], USB<n> or <host>[:<port>]"};
inline constexpr CommandOption kJsonOption = {"json", 0, nullptr, "print one JSON document on standard output"};
inline constexpr CommandOption kVerboseOption = {"verbose", 'v', nullptr, "also write the log lines on standard error"};

// Parses a command's arguments; nothing when it goes on, else the exit status (0 after --help).
// A --settings file that cannot be read as one is a usage error: running on the defaults
// instead would send the discovery probe to the broadcast address.
std::optional<int> Parse(const CommandSyntax& syntax, const Args& args, ParsedOptions& parsed);
// 2 after saying why `path` cannot be read as a settings file, nothing when it can.
std::optional<int> RefuseSettingsFile(const CommandSyntax& syntax, const std::string& path);

// "-h" or "--help" in place of a command's sub-command word.
inline bool IsHelpWord(const std::string& word) { return word == "-h" || word == "--help"; }

bool ParseNumber(const std::string& text, long long& value);  // decimal or 0x hex
// A usage error of the command line as a whole (no command, unknown command); returns 2.
int UsageError(const std::string& message);

}  // namespace varrow::cli
