/*
 * Holds the command table and the program's entry point. Registrar objects fill the table during
 * static initialisation, so main only has to compare its first argument with each name and pass
 * the remaining arguments to the matching run function, whose result becomes the exit status.
 * Help, version and unknown options are dealt with before that lookup.
 */
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app/version.h"
#include "cli/command.h"
#include "platform/console_text.h"
#include "platform/ini_store.h"

namespace varrow::cli {
namespace {

std::vector<Command>& Registry() {
  // Built on first use, so a Registrar in any source file can add to it whatever order the files
  // are initialised in.
  static std::vector<Command> commands;
  return commands;
}

void PrintHelp() {
  std::cout << "varrow-cli " << VersionString()
            << ": updates the contents of receipt and kiosk printers over serial, USB and Ethernet.\n\n"
               "Usage:\n"
               "  varrow-cli -h|--help\n"
               "  varrow-cli -V|--version\n";
  // Sorts a copy, as registration order depends on static initialisation and the table itself
  // stays untouched.
  std::vector<Command> sorted = Registry();
  std::sort(sorted.begin(), sorted.end(),
            [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
  for (const Command& c : sorted) {
    for (const CommandSyntax* form : c.forms) {
      std::cout << "  " << form->command << " [OPTIONS]" << (*form->operands ? " " : "") << form->operands << "\n";
      std::string summary = form->summary;
      for (std::size_t start = 0; start < summary.size();) {
        // The last line has no '\n', so find returns npos and min falls back to the end of the
        // text.
        const std::size_t end = std::min(summary.find('\n', start), summary.size());
        std::cout << "      " << summary.substr(start, end - start) << "\n";
        start = end + 1;
      }
    }
  }
  std::cout << "\nEach command takes -h/--help for its options. Exit status: 0 success, 1 failure, 2 bad usage\n"
               "(3 for package validate when the package only lacks required elements).\n";
}

}  // namespace

Registrar::Registrar(const Command& command) { Registry().push_back(command); }

const std::vector<Command>& Commands() { return Registry(); }

// The whole text must be a number: "0x1F" gives 31, "010" gives 10 and "12a" is refused. errno is
// cleared first because strtoll sets it only on overflow.
bool ParseNumber(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  value = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
  return errno == 0 && end && *end == '\0';
}

int UsageError(const std::string& message) {
  std::cerr << "varrow-cli: " << message << "\n(see varrow-cli --help)\n";
  return 2;
}

}  // namespace varrow::cli

int main(int argc, char** argv) {
  using namespace varrow::cli;
  varrow::ShowTextsOnConsole();
  Args args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintHelp();
    // Help shown for want of a command still counts as bad usage.
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version" || args[0] == "-V") {
    std::cout << "varrow-cli " << varrow::VersionString() << "\n";
    return 0;
  }
  if (args[0].size() > 1 && args[0][0] == '-') return UsageError("unknown option '" + args[0] + "'");
  // One command reads each settings file once, however many lookups it makes.
  varrow::CProfileCacheScope settingsReadOnce;
  for (const Command& c : Commands()) {
    if (args[0] == c.name) return c.run(Args(args.begin() + 1, args.end()));
  }
  return UsageError("unknown command '" + args[0] + "'");
}
