// varrow-sim: a virtual printer on a PTY, TCP, UDP discovery and a Linux-style USB tree.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/ini_store.h"
#include "sim/printer.h"

namespace {

using varrow::sim::FaultPlan;
using varrow::sim::Profile;
using varrow::sim::VirtualPrinter;

const varrow::CommandSyntax kServe = {
    "varrow-sim", "",
    "Serves one virtual printer until SIGINT or SIGTERM, then saves its state to --state DIR.\n"
    "Profiles: gvn, dqe, kiosk, pld (built in) or a profile file. Addresses must be loopback (127.x.x.x).\n"
    "Without a link option it serves a PTY. Faults count K from 1.\n"
    "Also: varrow-sim inspect [--json] STATE_DIR (see varrow-sim inspect --help).",
    {{"profile", 'P', "NAME|FILE.ini", "the printer: gvn (default), dqe, kiosk, pld or a profile file"},
     {"serial", 0, nullptr, "a PTY; prints \"serial: /dev/pts/N\""},
     {"tcp", 't', "ADDR:PORT", "TCP (port 0 picks a free one); prints \"tcp: ADDR:PORT\""},
     {"discovery", 'd', "ADDR[:PORT]", "answers the \"QOR?\" probe (port 9100 unless given)"},
     {"usb-root", 'u', "DIR", "a USB printer under DIR/sys/class/usbmisc/lpN and DIR/dev/usb/lpN"},
     {"usb-index", 0, "N", "the lp index to start at (0)"},
     {"usb-new-index", 0, nullptr, "come back under the next lp index after each restart"},
     {"settings", 's', "FILE.ini", "the \"PLD\" section (ping record, unlock key, last record type)"},
     {"start-in-monitor", 0, nullptr, "start in the monitor rather than the normal firmware"},
     {"state", 0, "DIR", "save the printer's state to DIR when it stops"},
     {"corrupt-answer", 0, "K", "send the K-th monitor answer with a wrong CRC"},
     {"drop-answer", 0, "K", "never send the K-th monitor answer"},
     {"ignore-request", 0, "K", "ignore the K-th command as if it never came"},
     {"short-block", 0, "K", "program half of the K-th program block, then answer ANS_FAILURE"},
     {"fail-erase", 0, "K", "answer the K-th erase with ANS_FAILURE"},
     {"drop-link-after-data", 0, "K", "cut the link when the K-th data packet arrives"},
     {"silent", 0, nullptr, "never answer anything"},
     {"monitor-version", 0, "V", "report monitor version byte V"},
     {"throttle", 0, "BAUD", "move every link at BAUD (10 bits per byte)"},
     {"corrupt-after-block", 0, "K", "silently change one byte of the K-th programmed block"},
     {"refuse-record", 0, "K", "PLD: refuse the K-th firmware record three times"},
     {"stray-escape", 0, "K", "send a lone escape byte (0x7D) before the K-th monitor answer"},
     {"noise-answer", 0, "K", "replace the K-th monitor answer by frame noise for --noise-ms"},
     {"endless-identity", 0, nullptr, "answer identity requests with text that has no end, for --noise-ms"},
     {"endless-boot", 0, nullptr, "PLD: answer the boot probe with text that has no end, for --noise-ms"},
     {"noise-ms", 0, "MS", "how long noise lasts (default 4000)"},
     {"version", 'V', nullptr, "print the version and exit"}}};

const varrow::CommandSyntax kInspect = {"varrow-sim inspect", "STATE_DIR",
                                        "Decode a state folder that varrow-sim saved with --state.",
                                        {{"json", 0, nullptr, "print one JSON document"}}};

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

// The report is printed even when it carries an error, so only the exit status tells a script that
// decoding failed.
int Inspect(const char* folder, bool json) {
  varrow::sim::InspectReport report = varrow::sim::InspectState(folder);
  std::fputs((json ? varrow::sim::FormatReportJson(report) : varrow::sim::FormatReport(report)).c_str(), stdout);
  return report.error.empty() ? 0 : 1;
}

// Reads option `name` as a number into `out` when it was given; false when its value is bad.
bool NumberOption(const varrow::ParsedOptions& o, const char* name, int& out, int minimum, int maximum) {
  // An option that was not given succeeds and leaves `out` alone, which is how the defaults in
  // ServeOptions and FaultPlan survive.
  if (!o.Has(name)) return true;
  // `out` is written before the range test, so after false it can hold an out-of-range number and
  // must not be used.
  return Number(o.Value(name).c_str(), out) && out >= minimum && out <= maximum;
}

// What one run serves, as its options say.
struct ServeOptions {
  std::string profileName = "gvn";
  // An empty string stands for "not asked for"; StartLinks and Serve test for that.
  std::string tcp, discovery, usbRoot, stateDir, settings;
  bool serial = false, usbNewIndex = false, startInMonitor = false;
  int usbIndex = 0;
  FaultPlan faults;
};

// The serve options; the usage error's status when a number is not valid.
std::optional<int> ReadServeOptions(const varrow::ParsedOptions& o, ServeOptions& s) {
  if (o.Has("profile")) s.profileName = o.Value("profile");
  s.tcp = o.Value("tcp");
  s.discovery = o.Value("discovery");
  s.usbRoot = o.Value("usb-root");
  s.stateDir = o.Value("state");
  s.settings = o.Value("settings");
  s.serial = o.Has("serial");
  s.usbNewIndex = o.Has("usb-new-index");
  s.startInMonitor = o.Has("start-in-monitor");
  FaultPlan& faults = s.faults;
  faults.silent = o.Has("silent");
  faults.endlessIdentity = o.Has("endless-identity");
  faults.endlessBoot = o.Has("endless-boot");
  constexpr int kAny = 0x7FFFFFFF;
  const struct {
    const char* name;
    int* value;
    int minimum, maximum;
  } numbers[] = {{"usb-index", &s.usbIndex, 0, kAny},
                 {"corrupt-answer", &faults.corruptAnswer, -kAny, kAny},
                 {"drop-answer", &faults.dropAnswer, -kAny, kAny},
                 {"ignore-request", &faults.ignoreRequest, -kAny, kAny},
                 {"short-block", &faults.shortBlock, -kAny, kAny},
                 {"fail-erase", &faults.failErase, -kAny, kAny},
                 {"drop-link-after-data", &faults.dropLinkAfterData, -kAny, kAny},
                 {"monitor-version", &faults.monitorVersion, 0, 255},
                 {"throttle", &faults.throttleBaud, 1, kAny},
                 {"corrupt-after-block", &faults.corruptAfterBlock, -kAny, kAny},
                 {"refuse-record", &faults.refuseRecord, -kAny, kAny},
                 {"stray-escape", &faults.strayEscape, -kAny, kAny},
                 {"noise-answer", &faults.noiseAnswer, -kAny, kAny},
                 {"noise-ms", &faults.noiseMs, 0, kAny}};
  for (const auto& n : numbers) {
    if (!NumberOption(o, n.name, *n.value, n.minimum, n.maximum))
      return varrow::ReportUsageError(kServe, std::string("--") + n.name + " needs a valid value");
  }
  if (!s.serial && s.tcp.empty() && s.discovery.empty() && s.usbRoot.empty()) s.serial = true;
  return std::nullopt;
}

// The profile named, with the settings' PLD section and the start mode; false after saying why.
bool LoadServeProfile(const ServeOptions& s, Profile& profile) {
  std::string error;
  if (!varrow::sim::ResolveProfile(s.profileName, profile, error)) {
    std::fprintf(stderr, "varrow-sim: %s\n", error.c_str());
    return false;
  }
  if (!s.settings.empty()) {
    std::string problems;
    // Replaces the profile's whole PLD section, so it must follow ResolveProfile. Problems in the
    // settings are only printed; the run goes on with what was loaded.
    profile.pld = varrow::LoadPldSettings(s.settings, &problems);
    if (!problems.empty()) std::fprintf(stderr, "varrow-sim: %s", problems.c_str());
  }
  // Only switches the flag on, so a profile that already starts in the monitor keeps doing so
  // without the option.
  if (s.startInMonitor) profile.startInMonitor = true;
  return true;
}

// Opens the links asked for, in order, until one fails; 0, or 1 after saying why.
int StartLinks(VirtualPrinter& printer, const ServeOptions& s) {
  const bool serial = s.serial;
  const std::string &tcp = s.tcp, &discovery = s.discovery, &usbRoot = s.usbRoot;
  // Doubles as a latch: the later links are tried only while it is 0. Links opened before a
  // failure stay open until Serve calls Stop.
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
    // `bound` is the port really in use, so a request for port 0 prints the number that was
    // picked. An address that does not split takes the same failure path as one that cannot be
    // served.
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
    if (!printer.ServeUsb(usbRoot, s.usbIndex, s.usbNewIndex)) {
      std::fprintf(stderr, "varrow-sim: usb: %s\n", printer.LastError().c_str());
      status = 1;
    } else {
      std::printf("usb: %s\n", printer.UsbNodePath().c_str());
    }
  }
  return status;
}

// Serves until SIGINT or SIGTERM, then saves the state when asked to.
int Serve(const ServeOptions& s, const Profile& profile) {
  // Signals are taken by sigwait below; the link threads inherit the blocked mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must run before a link thread exists. A thread started with these signals unblocked could take
  // SIGINT with its default action, ending the process before the state is saved.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a peer that has hung up then fails with an error instead of killing the process.
  signal(SIGPIPE, SIG_IGN);

  VirtualPrinter printer(profile);
  if (!printer.Valid()) {
    std::fprintf(stderr, "varrow-sim: profile %s: %s\n", profile.name.c_str(), printer.Error().c_str());
    return 2;
  }
  // Set before the links open, so the fault plan is in place for the first request.
  printer.SetFaults(s.faults);
  std::printf("varrow-sim: %s printer \"%s\" (%s), command set %d at %d baud\n",
              varrow::sim::ArchitectureName(profile.architecture), profile.identity.c_str(), profile.name.c_str(),
              profile.commandSet, profile.baud);
  int status = StartLinks(printer, s);
  // Stdout is buffered in blocks when piped, so without this a script waiting for the "serial:" or
  // "tcp:" line would see nothing while sigwait blocks.
  std::fflush(stdout);
  if (status == 0) {
    int signal = 0;
    // A signal that arrived during start-up is still pending because it was blocked, so sigwait
    // returns at once.
    sigwait(&stopSignals, &signal);
  }
  // Reached after a failed link too, so the links that did open are stopped and the state is still
  // saved when asked for.
  printer.Stop();
  if (!s.stateDir.empty()) {
    if (printer.SaveState(s.stateDir)) {
      std::printf("state saved to %s\n", s.stateDir.c_str());
    } else {
      std::fprintf(stderr, "varrow-sim: cannot save the state to %s\n", s.stateDir.c_str());
      status = 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  varrow::ParsedOptions o;
  // Only the first argument selects inspect; further along, the word goes to the serve syntax like
  // other arguments.
  if (!args.empty() && args[0] == "inspect") {
    // The test is whether a status is present, not its value, so a status of 0 also ends the run
    // here.
    if (auto status = varrow::ParseCommandLine(kInspect, {args.begin() + 1, args.end()}, o)) return *status;
    if (o.operands.size() != 1) return varrow::ReportUsageError(kInspect, "inspect takes one STATE_DIR");
    return Inspect(o.operands[0].c_str(), o.Has("json"));
  }
  if (auto status = varrow::ParseCommandLine(kServe, args, o)) return *status;
  // Checked before the operands and the other options, so --version wins over a stray argument or
  // a bad number.
  if (o.Has("version")) {
    std::printf("varrow-sim %s\n", VARROW_VERSION);
    return 0;
  }
  if (!o.operands.empty()) return varrow::ReportUsageError(kServe, "unknown argument \"" + o.operands[0] + "\"");
  ServeOptions s;
  if (auto status = ReadServeOptions(o, s)) return *status;
  Profile profile;
  if (!LoadServeProfile(s, profile)) return 2;
  return Serve(s, profile);
}
