/*
 * Turns a numeric result code given on the command line into its message text.
 */
#include <iostream>

#include "cli/command.h"
#include "results/result_codes.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {"varrow-cli result-text", "CODE",
                               "Print the message of a result code (decimal or 0x hexadecimal).", {}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const Args& args = o.operands;
  long long code = 0;
  // The range is tested on the wider long long, before the cast: 0xFFFFFFFF is still accepted,
  // while -1 and 0x100000000 are refused.
  if (args.size() != 1 || !ParseNumber(args[0], code) || code < 0 || code > 0xFFFFFFFFLL)
    return ReportUsageError(kSyntax, "result-text takes one code, decimal or 0x hexadecimal");
  std::cout << ResultText(static_cast<ResultCode>(code)) << "\n";
  return 0;
}

const Registrar registrar({"result-text", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
