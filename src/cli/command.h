#pragma once
#include <string>
#include <vector>

namespace varrow::cli {

using Args = std::vector<std::string>;

struct Command {
  const char* name;              // first word, e.g. "package"
  const char* usage;             // one or more usage lines, for --help
  int (*run)(const Args& args);  // args after the command word
};

// Registers a command at static initialisation.
struct Registrar {
  explicit Registrar(const Command& command);
};

const std::vector<Command>& Commands();

// Small argument helpers shared by the commands.
bool TakeFlag(Args& args, const std::string& flag);
// Removes "--name VALUE" (or "--name=VALUE") and returns VALUE; empty when absent.
bool TakeOption(Args& args, const std::string& name, std::string& value);
bool ParseNumber(const std::string& text, long long& value);  // decimal or 0x hex
int UsageError(const std::string& message);

}  // namespace varrow::cli
