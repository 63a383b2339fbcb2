#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ports/port.h"
#include "update/update_engine.h"

namespace varrow::cli {

// One printer of an update of several at once.
struct FleetPrinter {
  std::string portName;
  std::string identity;  // what the search found, when it ran
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port;
};

// Updates each printer with its own engine, all at once: one progress line per printer, one log
// each ("GVN_Last_update-<port>.log"), then each outcome and a table of port, identity, result
// and time (with `json` one document whose "printers" array holds the outcomes). `prepare` sets the options of
// each engine before any starts. 0 only when every printer was updated.
int UpdateFleet(std::vector<FleetPrinter>& printers, const std::function<void(CUpdateEngine&, std::size_t)>& prepare,
                bool json);

// A file name of one printer among several, "STEM-PORT.EXT": characters that cannot stand in a
// file name become '_'.
std::string FleetFileName(const std::string& stem, const std::string& portName, const std::string& extension);
// Its update log.
std::string FleetLogName(const std::string& portName);

}  // namespace varrow::cli
