#include <iostream>

#include "cli/command.h"
#include "manager/element_page.h"
#include "package/package.h"

namespace varrow::cli {
namespace {

int Html(Args args) {
  std::string limitText;
  long long limit = static_cast<long long>(kElementPageLimit);
  if (TakeOption(args, "--limit", limitText) && (!ParseNumber(limitText, limit) || limit < 0))
    return UsageError("--limit takes a number of bytes");
  long long index = 0;
  if (args.size() != 2 || !ParseNumber(args[1], index)) return UsageError("element html takes PACKAGE INDEX");

  CPackage package;
  if (package.Load(args[0]) != kSuccess) {
    std::cerr << args[0] << ": " << package.LastResultText() << "\n";
    return 1;
  }
  if (index < 0 || index >= package.Count()) {
    std::cerr << args[0] << ": no element " << index << " (the package holds " << package.Count() << ")\n";
    return 1;
  }
  std::cout << BuildElementPage(package, static_cast<int>(index), static_cast<std::size_t>(limit)) << "\n";
  return 0;
}

int Run(const Args& args) {
  if (args.empty() || args[0] != "html") return UsageError("element takes: html PACKAGE INDEX [--limit N]");
  return Html(Args(args.begin() + 1, args.end()));
}

const Registrar registrar({"element",
                           "  varrow-cli element html PACKAGE INDEX [--limit N]\n"
                           "                                        print the HTML page of an element (limit 1024)\n",
                           Run});

}  // namespace
}  // namespace varrow::cli
