#pragma once
#include <memory>
#include <string>

#include "ports/port.h"

namespace varrow::cli {

// "COM<n>[:<baud>[:<handshake>]]", a serial device path in place of COM<n> ("/dev/ttyUSB0:115200"),
// "USB<n>" or "<host>[:<tcp port>]" (9100 by default).
// Returns the port with its address set, or nothing with `error` saying why.
std::unique_ptr<CPort> MakePort(const std::string& text, PortType& kind, std::string& error);

}  // namespace varrow::cli
