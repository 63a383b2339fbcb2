/*
 * Copies what a printer holds into a package file, working through a generator that runs its
 * commands in its own thread. Requests go in by an Async call, `wait` blocks until the thread is
 * idle, and only then are lastResult and printerPackage read. The tables come first, then the
 * data; the readable elements are then copied into a second package, which is the one saved.
 */
#include "update/backup.h"

#include <memory>

#include "results/crc16.h"
#include "update/update_log.h"

namespace varrow {
namespace {

BackupElement Listed(const CELEMENT& e, const std::string& reason) {
  // The entry keeps the low 16 bits of the CRC only.
  return BackupElement{e.name, e.type, e.location, e.size, static_cast<std::uint16_t>(e.crc & 0xFFFF), reason};
}

// The element as a package carries it: data padded with zero bytes to a multiple of 4, the
// CRC over all of it, as the loader computes it.
std::unique_ptr<CELEMENT> PackageCopy(const CELEMENT& e, std::int32_t architecture) {
  auto copy = std::make_unique<CELEMENT>();
  copy->name = e.name;
  copy->type = e.type;
  copy->location = e.location;
  copy->version = e.version;
  // The element's own architecture wins; the printer's fills in only for an unknown one.
  copy->architecture = e.architecture != ARCH_UNKNOWM ? e.architecture : architecture;
  copy->encryption = NOT_CRYPTED;
  copy->packetSize = 0;
  // Needs e.data to be set, which BackupPrinter checks first. Padding works on a copy, so the
  // printer package keeps its bytes as read.
  std::vector<std::uint8_t> data = *e.data;
  copy->crc = PadElementData(data);
  copy->size = static_cast<std::uint32_t>(data.size());
  copy->protectedFlag = 0;
  if (!data.empty()) copy->data = std::move(data);
  return copy;
}

}  // namespace

void WaitForGenerator(CommandGenerator& generator, const std::function<void(const CommandProgress&)>& onProgress) {
  // A generator already idle on entry gives no progress call at all, not even the final one.
  if (!generator.IsBusy()) return;
  for (bool idle = false; !idle;) {
    idle = generator.WaitUntilIdle(100);
    if (onProgress) onProgress(generator.GetProgress());
  }
}

BackupOutcome BackupPrinter(CommandGenerator& generator, CPort* port, const std::string& path,
                            const std::function<void()>& wait) {
  BackupOutcome outcome;
  auto fail = [&](ResultCode code, const std::string& problem) {
    // A step can fail while lastResult is 0; kWrongAnswer then stands in, so that 0 keeps its one
    // meaning.
    outcome.result = code != 0 ? code : kWrongAnswer;
    outcome.problem = problem;
    return outcome;
  };
  // A generator made a moment ago may not have started its thread: a request would be refused.
  generator.WaitUntilStarted(2000);
  generator.AsyncConnect(port, true, 0);
  wait();
  if (!generator.link.IsConnected()) return fail(generator.lastResult.load(), "Fail to connect...");

  // Reading changes nothing in the printer, so the monitor is left whatever the outcome.
  struct Leave {
    CommandGenerator& generator;
    ~Leave() {
      // The result of leaving goes to the generator alone: outcome.result stays that of the
      // backup.
      if (!generator.IsBusy() && generator.link.IsConnected()) generator.lastResult = generator.link.LeaveMonitor();
    }
  } leave{generator};

  CPackage& printer = generator.printerPackage;
  outcome.architecture = printer.architecture;
  generator.AsyncUpdateAll();
  wait();
  const ResultCode tables = generator.lastResult.load();
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH})
    if (generator.LocationPresent(location) && !printer.tableRead[location])
      return fail(tables, std::string("the file-entry table of ") + LocationName(location) +
                              " cannot be read: " + ResultText(tables));
  printer.RemoveInvalid();

  generator.AsyncUpdateAllFileData();
  wait();
  if (const ResultCode r = generator.lastResult.load(); r != 0) {
    std::string names;
    // Protected elements are expected to lack data, so they are not named as the cause.
    for (const auto& e : printer.Elements())
      if (!e->HasData() && e->protectedFlag != 1) names += (names.empty() ? "\"" : ", \"") + e->name + "\"";
    return fail(
        r, "the data of " + (names.empty() ? std::string("an element") : names) + " cannot be read: " + ResultText(r));
  }

  CPackage backup;
  backup.architecture = printer.architecture;
  for (const auto& e : printer.Elements()) {
    if (e->protectedFlag == 1 || !e->HasData()) {
      outcome.leftOut.push_back(Listed(*e, "protected: the monitor does not give its data back"));
      continue;
    }
    if (!IsHeaderSafeName(e->name)) {
      outcome.leftOut.push_back(Listed(*e, "its name cannot stand in a package file"));
      continue;
    }
    std::unique_ptr<CELEMENT> copy = PackageCopy(*e, printer.architecture);
    // Listed from the copy, so 10 bytes of data show as size 12, with the CRC of those 12.
    outcome.saved.push_back(Listed(*copy, ""));
    backup.AddTail(std::move(copy));
  }
  if (const ResultCode r = backup.Save(path); r != 0) {
    // The list was filled before the save, so it is emptied when no file came of it.
    outcome.saved.clear();
    return fail(r, path + ": " + ResultText(r));
  }
  return outcome;
}

}  // namespace varrow
