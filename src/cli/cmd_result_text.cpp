#include <iostream>

#include "cli/command.h"
#include "results/result_codes.h"

namespace varrow::cli {
namespace {

int Run(const Args& args) {
  long long code = 0;
  if (args.size() != 1 || !ParseNumber(args[0], code) || code < 0 || code > 0xFFFFFFFFLL)
    return UsageError("result-text takes one code, decimal or 0x hexadecimal");
  std::cout << ResultText(static_cast<ResultCode>(code)) << "\n";
  return 0;
}

const Registrar registrar({"result-text", "  varrow-cli result-text CODE          print the message of a result code\n",
                           Run});

}  // namespace
}  // namespace varrow::cli
