#pragma once
#include <string>

#include "platform/config.h"
#include "sim/printer.h"

namespace varrow::test {

// Serves `printer` on a new PTY and makes that PTY COM<com> of this machine in `config`, which
// becomes the process's platform configuration. The PTY's path, or "" when it could not be served.
inline std::string ServeOnCom(sim::VirtualPrinter& printer, int com, PlatformConfig& config) {
  const std::string tty = printer.ServeSerial();
  if (tty.empty()) return tty;
  config.comPaths[com] = tty;
  SetPlatformConfig(config);
  return tty;
}

}  // namespace varrow::test
