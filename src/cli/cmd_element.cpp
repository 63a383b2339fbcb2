/*
 * Prints the HTML page of one package element. Run answers the help word and requires "html", then
 * passes the rest to Html, which checks the arguments before it loads the package. Malformed
 * arguments are usage errors; a package that does not load or lacks the index exits with 1.
 */
#include <iostream>

#include "base/text.h"
#include "cli/command.h"
#include "manager/element_page.h"
#include "package/package.h"

namespace varrow::cli {
namespace {

const CommandSyntax kHtml = {"varrow-cli element html", "PACKAGE INDEX",
                             "Print the HTML page of an element (INDEX counts from 0).",
                             {{"limit", 'l', "N", "dump at most N bytes of its data (1024)"}}};

int Html(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kHtml, given, o)) return *status;
  const Args& args = o.operands;
  long long limit = static_cast<long long>(kElementPageLimit);
  if (o.Has("limit") && (!ParseNumber(o.Value("limit"), limit) || limit < 0))
    return ReportUsageError(kHtml, "--limit takes a number of bytes");
  long long index = 0;
  if (args.size() != 2 || !ParseNumber(args[1], index))
    return ReportUsageError(kHtml, "element html takes PACKAGE INDEX");

  CPackage package;
  if (package.Load(args[0]) != kSuccess) {
    std::cerr << args[0] << ": " << package.LastResultText() << "\n";
    return 1;
  }
  // The index is compared while still a long long, so 4294967296 is refused here and cannot turn
  // into 0 in the cast to int below.
  if (index < 0 || index >= package.Count()) {
    std::cerr << args[0] << ": no element " << index << " (the package holds " << package.Count() << ")\n";
    return 1;
  }
  // Control bytes in the page are escaped, while its line ends and tabs are kept.
  std::cout << TerminalText(BuildElementPage(package, static_cast<int>(index), static_cast<std::size_t>(limit)), true)
            << "\n";
  return 0;
}

int Run(const Args& args) {
  if (!args.empty() && IsHelpWord(args[0])) {
    std::cout << CommandHelp(kHtml);
    return 0;
  }
  if (args.empty() || args[0] != "html") return ReportUsageError(kHtml, "element takes: html PACKAGE INDEX");
  return Html(Args(args.begin() + 1, args.end()));
}

const Registrar registrar({"element", {&kHtml}, Run});

}  // namespace
}  // namespace varrow::cli
