// varrow-sim: a virtual printer on a PTY, TCP, UDP discovery and a Linux-style USB tree.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "sim/printer.h"

namespace {

using varrow::sim::FaultPlan;
using varrow::sim::Profile;
using varrow::sim::VirtualPrinter;

const char* kUsage =
    "usage: varrow-sim [--profile NAME|FILE.ini] [--serial] [--tcp ADDR:PORT] [--discovery ADDR[:PORT]]\n"
    "                  [--usb-root DIR [--usb-index N] [--usb-new-index]] [--settings FILE.ini]\n"
    "                  [--start-in-monitor] [--state DIR] [FAULTS...]\n"
    "       varrow-sim inspect [--json] STATE_DIR\n"
    "       varrow-sim --help\n"
    "\n"
    "Serves one virtual printer until SIGINT or SIGTERM, then saves its state to --state DIR.\n"
    "Profiles: gvn, dqe, kiosk, pld (built in) or a profile file. Addresses must be loopback (127.x.x.x).\n"
    "\n"
    "Links:\n"
    "  --serial                 a PTY; prints \"serial: /dev/pts/N\"\n"
    "  --tcp ADDR:PORT          TCP (port 0 picks a free one); prints \"tcp: ADDR:PORT\"\n"
    "  --discovery ADDR[:PORT]  answers the \"QOR?\" probe (port 9100 unless given)\n"
    "  --usb-root DIR           a USB printer under DIR/sys/class/usbmisc/lpN and DIR/dev/usb/lpN\n"
    "  --usb-index N            the lp index to start at (0)\n"
    "  --usb-new-index          come back under the next lp index after each restart\n"
    "  --settings FILE.ini      the \"PLD\" section (ping record, unlock key, last record type)\n"
    "\n"
    "Faults (K counts from 1):\n"
    "  --corrupt-answer K       send the K-th monitor answer with a wrong CRC\n"
    "  --drop-answer K          never send the K-th monitor answer\n"
    "  --short-block K          program half of the K-th program block, then answer ANS_FAILURE\n"
    "  --fail-erase K           answer the K-th erase with ANS_FAILURE\n"
    "  --drop-link-after-data K cut the link when the K-th data packet arrives\n"
    "  --silent                 never answer anything\n"
    "  --monitor-version V      report monitor version byte V\n"
    "  --throttle BAUD          move every link at BAUD (10 bits per byte)\n"
    "  --corrupt-after-block K  silently change one byte of the K-th programmed block\n"
    "  --refuse-record K        PLD: refuse the K-th firmware record three times\n";

volatile sig_atomic_t ignored = 0;

bool Number(const char* text, int& value) { return varrow::ParseSettingInt(text, value); }

bool SplitAddress(const std::string& text, std::string& host, int& port, int defaultPort) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    host = text;
    port = defaultPort;
    return !host.empty();
  }
  host = text.substr(0, colon);
  return !host.empty() && Number(text.c_str() + colon + 1, port) && port >= 0 && port <= 65535;
}

int Inspect(const char* folder, bool json) {
  varrow::sim::InspectReport report = varrow::sim::InspectState(folder);
  std::fputs((json ? varrow::sim::FormatReportJson(report) : varrow::sim::FormatReport(report)).c_str(), stdout);
  return report.error.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "inspect") == 0) {
    const bool json = argc == 4 && std::strcmp(argv[2], "--json") == 0;
    if (argc != 3 + (json ? 1 : 0)) {
      std::fputs("usage: varrow-sim inspect [--json] STATE_DIR\n", stderr);
      return 2;
    }
    return Inspect(argv[argc - 1], json);
  }
  std::string profileName = "gvn", tcp, discovery, usbRoot, stateDir, settings;
  bool serial = false, usbNewIndex = false, startInMonitor = false;
  int usbIndex = 0;
  FaultPlan faults;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    auto number = [&](int& out) { return i + 1 < argc && Number(argv[++i], out); };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--profile")
      ok = value(profileName);
    else if (a == "--serial")
      serial = true;
    else if (a == "--tcp")
      ok = value(tcp);
    else if (a == "--discovery")
      ok = value(discovery);
    else if (a == "--usb-root")
      ok = value(usbRoot);
    else if (a == "--usb-index")
      ok = number(usbIndex) && usbIndex >= 0;
    else if (a == "--usb-new-index")
      usbNewIndex = true;
    else if (a == "--settings")
      ok = value(settings);
    else if (a == "--state")
      ok = value(stateDir);
    else if (a == "--start-in-monitor")
      startInMonitor = true;
    else if (a == "--corrupt-answer")
      ok = number(faults.corruptAnswer);
    else if (a == "--drop-answer")
      ok = number(faults.dropAnswer);
    else if (a == "--short-block")
      ok = number(faults.shortBlock);
    else if (a == "--fail-erase")
      ok = number(faults.failErase);
    else if (a == "--drop-link-after-data")
      ok = number(faults.dropLinkAfterData);
    else if (a == "--silent")
      faults.silent = true;
    else if (a == "--monitor-version")
      ok = number(faults.monitorVersion) && faults.monitorVersion >= 0 && faults.monitorVersion <= 255;
    else if (a == "--throttle")
      ok = number(faults.throttleBaud) && faults.throttleBaud > 0;
    else if (a == "--corrupt-after-block")
      ok = number(faults.corruptAfterBlock);
    else if (a == "--refuse-record")
      ok = number(faults.refuseRecord);
    else {
      std::fprintf(stderr, "varrow-sim: unknown argument \"%s\"\n%s", a.c_str(), kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "varrow-sim: %s needs a valid value\n", a.c_str());
      return 2;
    }
  }
  if (!serial && tcp.empty() && discovery.empty() && usbRoot.empty()) serial = true;

  Profile profile;
  std::string error;
  if (!varrow::sim::ResolveProfile(profileName, profile, error)) {
    std::fprintf(stderr, "varrow-sim: %s\n", error.c_str());
    return 2;
  }
  if (!settings.empty()) {
    std::string problems;
    profile.pld = varrow::LoadPldSettings(settings, &problems);
    if (!problems.empty()) std::fprintf(stderr, "varrow-sim: %s", problems.c_str());
  }
  if (startInMonitor) profile.startInMonitor = true;

  // Signals are taken by sigwait below; the link threads inherit the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  VirtualPrinter printer(profile);
  if (!printer.Valid()) {
    std::fprintf(stderr, "varrow-sim: profile %s: %s\n", profile.name.c_str(), printer.Error().c_str());
    return 2;
  }
  printer.SetFaults(faults);
  std::printf("varrow-sim: %s printer \"%s\" (%s), command set %d at %d baud\n",
              varrow::sim::ArchitectureName(profile.architecture), profile.identity.c_str(), profile.name.c_str(),
              profile.commandSet, profile.baud);
  int status = 0;
  if (serial) {
    const std::string path = printer.ServeSerial();
    if (path.empty()) {
      std::fprintf(stderr, "varrow-sim: serial: %s\n", printer.LastError().c_str());
      status = 1;
    } else {
      std::printf("serial: %s\n", path.c_str());
    }
  }
  if (!tcp.empty() && status == 0) {
    std::string host;
    int port = 0;
    const int bound = SplitAddress(tcp, host, port, 9100) ? printer.ServeTcp(host, port) : -1;
    if (bound < 0) {
      std::fprintf(stderr, "varrow-sim: tcp %s: %s\n", tcp.c_str(), printer.LastError().c_str());
      status = 1;
    } else {
      std::printf("tcp: %s:%d\n", host.c_str(), bound);
    }
  }
  if (!discovery.empty() && status == 0) {
    std::string host;
    int port = 0;
    const int bound = SplitAddress(discovery, host, port, 9100) ? printer.ServeDiscovery(host, port) : -1;
    if (bound < 0) {
      std::fprintf(stderr, "varrow-sim: discovery %s: %s\n", discovery.c_str(), printer.LastError().c_str());
      status = 1;
    } else {
      std::printf("discovery: %s:%d\n", host.c_str(), bound);
    }
  }
  if (!usbRoot.empty() && status == 0) {
    if (!printer.ServeUsb(usbRoot, usbIndex, usbNewIndex)) {
      std::fprintf(stderr, "varrow-sim: usb: %s\n", printer.LastError().c_str());
      status = 1;
    } else {
      std::printf("usb: %s\n", printer.UsbNodePath().c_str());
    }
  }
  std::fflush(stdout);
  if (status == 0) {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    (void)ignored;
  }
  printer.Stop();
  if (!stateDir.empty()) {
    if (printer.SaveState(stateDir)) {
      std::printf("state saved to %s\n", stateDir.c_str());
    } else {
      std::fprintf(stderr, "varrow-sim: cannot save the state to %s\n", stateDir.c_str());
      status = 1;
    }
  }
  return status;
}
