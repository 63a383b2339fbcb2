#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/flash_geometry.h"
#include "monitor/monitor_link.h"
#include "package/package.h"

namespace varrow {

class CSectorOccupancy;

constexpr std::size_t kShortTableBytes = 896;
constexpr std::size_t kLongTableBytes = 4096;
constexpr int kShortSlot = 32;
constexpr int kLongSlot = 64;

// How far the running request is, for the progress display; read by other threads.
struct LayoutCounters {
  std::atomic<std::int32_t> elementsTotal{0}, elementsDone{0}, unitsTotal{0}, unitsDone{0};
};

// The flash of the connected printer, location by location, as the printer package mirrors it.
// A save runs three phases per location, each only after the one before succeeded:
// AddressAttribution (places the new elements; with CheckEntryRoom, everything that can refuse
// the save), SaveData (erases and programs them) and WriteEntryTable. ReadEntryTable fills the
// package from the printer's table.
class CFlashLayout {
 public:
  using StatusSink = std::function<void(const std::string&)>;
  CFlashLayout(MonitorLink& link, CPackage& package, LayoutCounters& counters, StatusSink status);
  CFlashLayout(const CFlashLayout&) = delete;
  CFlashLayout& operator=(const CFlashLayout&) = delete;

  // A new printer: no geometry known, no table read.
  void Forget();
  // Geometries are asked for again before the next table read.
  void ForgetGeometries();

  ResultCode ReadEntryTable(int location);
  ResultCode AddressAttribution(int location);
  // kTooManyEntries when the location holds more elements than its table has entries for.
  ResultCode CheckEntryRoom(int location) const;
  ResultCode SaveData(int location);
  ResultCode WriteEntryTable(int location);

  // The output binary: packets recorded while saving. Owned by the caller.
  void SetOutputArray(Bytes* output) { outputArray = output; }
  Bytes* OutputArray() const { return outputArray; }
  // Empties the output array and records the save's packets into it.
  void StartRecording();
  // True when a failed or resumed write left the recording without what a replay would need.
  bool RecordingIncomplete() const { return outputDropped || link.captureIncomplete; }
  // True once the save begun by StartRecording reached the erase of the custom parameters.
  bool CustomParamsErased() const { return customErased; }

  // Sector number to address and back; both need the location present and its geometry known.
  ResultCode SectorStart(int location, int sector, std::uint32_t& address) const;
  ResultCode SectorOf(int location, std::uint32_t address, int& sector) const;

  bool LocationPresent(int location) const;
  const FlashGeometry& Geometry(int location) const { return geometries[location]; }
  // How the last ReadEntryTable of a location ended (kTableNotUpToDate before any), and whether its table
  // sectors held nothing but erased flash: a blank location has nothing to lose.
  ResultCode TableResult(int location) const { return tableResults[location]; }
  bool TableErased(int location) const { return tableErased[location]; }
  std::uint32_t UnitsOf(const CELEMENT& element, int location) const;

 private:
  ResultCode ObtainGeometry(int location);
  ResultCode ReadTable(int location);
  std::uint32_t TableStart(int location) const;
  ResultCode ReadTableEntries(int location, const std::vector<std::uint8_t>& table, int count);
  ResultCode MarkSavedElements(CSectorOccupancy& sectors);
  ResultCode PlaceFixedElements(CSectorOccupancy& sectors);
  ResultCode PlaceFreeElements(CSectorOccupancy& sectors);
  ResultCode SaveElement(CELEMENT& element, int location);
  ResultCode EraseElementSectors(const CELEMENT& element, int location);
  ResultCode BuildEntryTable(int location, std::vector<std::uint8_t>& table);
  ResultCode EraseEntryTable(int location);
  void DropRecording();

  MonitorLink& link;
  CPackage& package;
  LayoutCounters& counters;
  StatusSink setStatus;
  Bytes* outputArray = nullptr;
  bool outputDropped = false;
  bool customErased = false;
  FlashGeometry geometries[kLocationCount];
  bool geometryKnown[kLocationCount] = {};
  ResultCode tableResults[kLocationCount] = {};
  bool tableErased[kLocationCount] = {};
};

}  // namespace varrow
