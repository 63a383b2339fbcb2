// varrow-cli as scripts use it: --json documents on standard output, permission problems said
// plainly, backups and replays against virtual printers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "cli/cli_fixture.h"
#include "platform/pld_settings.h"
#include "ports/port_fixtures.h"
#include "sim/printer.h"

namespace varrow {
namespace {

// Serves `printer` over loopback TCP with its links moving at `baud`, so that a command against
// it takes a few seconds and can be caught in the middle; 0 when it could not serve.
int ServeSlowly(sim::VirtualPrinter& printer, int baud) {
  // The throttle is set before the printer starts to serve, so even the first connection is slow.
  // Port 0 lets the system pick a free port, and the chosen number is returned.
  sim::FaultPlan slow;
  slow.throttleBaud = baud;
  printer.SetFaults(slow);
  return printer.ServeTcp("127.0.0.1", 0);
}

// Picks out the monitor codes 0x44 and 0x46 as programming. It is a plain function so that it can
// be passed as the function pointer WaitForRequest takes.
bool Programming(const sim::MonitorRequest& r) { return r.code == 0x44 || r.code == 0x46; }

// Waits up to a minute for the printer to get a request that `busy` accepts.
bool WaitForRequest(const sim::VirtualPrinter& printer, bool (*busy)(const sim::MonitorRequest&)) {
  // Goes through the whole request list on each call, so a request that came and went between two
  // polls is still noticed.
  auto seen = [&] {
    for (const auto& r : printer.Requests())
      if (busy(r)) return true;
    return false;
  };
  // usleep counts microseconds, so each round waits 20 ms, and 60000 / 20 gives at most 3000
  // rounds.
  for (int waited = 0; waited < 60000 && !seen(); waited += 20) usleep(20000);
  // Looks once more after the loop, so that a request arriving during the last sleep counts.
  return seen();
}

TEST_F(CliTest, PackageCommandsPrintOneJsonDocument) {
  Outcome show = Cli("package show --json " + kGvnSample);
  EXPECT_EQ(show.status, 0);
  ExpectJson(show);
  // The match runs across several fields, so it pins their order as well as their values.
  EXPECT_NE(show.out.find(R"({"name":"Logo_sample","type":"NV_IMAGE","architecture":"ARCH_GVN","size":256,)"),
            std::string::npos)
      << show.out;

  Outcome valid = Cli("package validate --json " + kGvnSample);
  EXPECT_EQ(valid.status, 0);
  ExpectJson(valid);
  EXPECT_NE(valid.out.find(R"("valid":true,"incomplete":false)"), std::string::npos);

  Outcome missing = Cli("package validate --json " + dir.File("none.QOR_Package"));
  // A missing file gives status 1 and still a whole document, so a script can parse standard
  // output whatever the status is.
  EXPECT_EQ(missing.status, 1);
  ExpectJson(missing);
  // 16777219 is 0x1000003 in decimal, given together with its text.
  EXPECT_NE(missing.out.find(R"("loaded":false,"result":16777219,"resultText":"File not found")"), std::string::npos);
}

TEST_F(CliTest, UpdateWithVerifyAndBackupAsJsonThenTheSimulatorsReport) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0);
  Outcome update = Cli("update --json --verify --port " + Tcp(tcp) + " " + kGvnSample);
  EXPECT_EQ(update.status, 0) << update.out << update.err;
  ExpectJson(update);
  // The match is anchored at position 0, so the document must open with exactly these keys in this
  // order. Adding a key in front of "title" breaks the test.
  EXPECT_EQ(
      update.out.rfind(R"({"schema":1,"succeeded":true,"result":0,"resultText":"Successful.",)"
                       R"("title":"Congratulation, your printer firmware is now updated...")",
                       0),
      0u)
      << update.out;
  // The verification cannot read a protected element back, so it reports "protected" and gives no
  // checksum. The logo below is readable and therefore carries a dataCrc, whose value depends on
  // the sample's bytes.
  EXPECT_NE(update.out.find(R"({"name":"Firmware_GVN_mcu","location":"MCU_FLASH","check":"protected"})"),
            std::string::npos);
  EXPECT_NE(update.out.find(R"({"name":"Logo_sample","location":"MCU_FLASH","check":"entryAndData","dataCrc":35422})"),
            std::string::npos);
  EXPECT_NE(update.err.find("Saving MCU_FLASH"), std::string::npos);  // the progress went to standard error

  const std::string backupFile = dir.File("backup.QOR_Package");
  Outcome backup = Cli("backup --json --port " + Tcp(tcp) + " " + backupFile);
  EXPECT_EQ(backup.status, 0) << backup.out << backup.err;
  ExpectJson(backup);
  EXPECT_NE(backup.out.find(R"("succeeded":true,"result":0,"resultText":"Successful.")"), std::string::npos)
      << backup.out;
  // A protected element cannot be saved, so the backup lists it with a reason. That does not make
  // the backup fail: its status above is still 0.
  EXPECT_NE(backup.out.find(R"({"name":"Font_A_12x24","type":"FONT_A","location":"MCU_FLASH","size":6144,)"
                            R"("reason":"protected: the monitor does not give its data back"})"),
            std::string::npos)
      << backup.out;
  // A backup is itself a package, so the ordinary package command must be able to read it.
  Outcome shown = Cli("package show " + backupFile);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.out.find("Logo_sample"), std::string::npos);

  // The printer stops serving before its state is saved. The simulator then inspects the saved
  // folder in a process of its own, without the live printer object.
  printer.Stop();
  ASSERT_TRUE(printer.SaveState(dir.File("state")));
  Outcome inspect = Run(VARROW_SIM, "inspect --json " + dir.File("state"));
  EXPECT_EQ(inspect.status, 0);
  ExpectJson(inspect);
  EXPECT_NE(inspect.out.find(R"("name":"Logo_sample","type":"NV_IMAGE","protected":false,)"), std::string::npos);
  EXPECT_NE(inspect.out.find(R"("violations":[]})"), std::string::npos);
}

TEST_F(CliTest, UpdateWithSkipUnchangedListsWhatItLeftAlone) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0);
  // The three runs build on each other: the first fills the printer, and the second and third find
  // the same elements there and report them as text and as JSON. Their order cannot be changed.
  Outcome first = Cli("update --skip-unchanged --port " + Tcp(tcp) + " " + kGvnSample);
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out.find("Skipped"), std::string::npos) << first.out;  // the printer held none of it
  Outcome text = Cli("update --skip-unchanged --port " + Tcp(tcp) + " " + kGvnSample);
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_NE(text.out.find("Skipped, unchanged in the printer:\n"), std::string::npos) << text.out;
  // The firmware is protected, so its data cannot be compared and the line says that the table
  // entry decided. The logo has no such remark.
  EXPECT_NE(text.out.find("  Firmware_GVN_mcu (MCU_FLASH): protected, judged by its table entry\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  Logo_sample (MCU_FLASH)\n"), std::string::npos) << text.out;
  Outcome json = Cli("update --json --skip-unchanged --port " + Tcp(tcp) + " " + kGvnSample);
  EXPECT_EQ(json.status, 0) << json.out << json.err;
  ExpectJson(json);
  EXPECT_NE(json.out.find(R"({"name":"Firmware_GVN_mcu","location":"MCU_FLASH","check":"protected"})"),
            std::string::npos)
      << json.out;
  // The closing brace directly after "check" is part of the match: unlike the list that --verify
  // prints, a skipped element has no dataCrc.
  EXPECT_NE(json.out.find(R"({"name":"Logo_sample","location":"MCU_FLASH","check":"entryAndData"})"),
            std::string::npos)
      << json.out;
  EXPECT_TRUE(printer.Violations().empty());
}

TEST_F(CliTest, PortsAndSearchAsJson) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  // Discovery uses UDP and the connection uses TCP. Their port numbers are separate, so the
  // printer can hold the same number on both, and the assertion on ServeTcp insists on that.
  const int discovery = printer.ServeDiscovery("127.0.0.2", test::FreeUdpPort());
  ASSERT_GT(discovery, 0);
  ASSERT_EQ(printer.ServeTcp("127.0.0.2", discovery), discovery);
  const std::string settings = Settings("", discovery);
  Outcome ports = Cli("ports --json --settings " + settings);
  EXPECT_EQ(ports.status, 0) << ports.err;
  ExpectJson(ports);
  EXPECT_NE(ports.out.find(R"("type":"ethernet")"), std::string::npos) << ports.out;
  // Settings points the COM ports and the USB root at paths that do not exist, so the count of 1
  // is the virtual printer alone, whatever hardware the test machine has.
  EXPECT_NE(ports.out.find(R"("count":1,"permissionProblems":[]})"), std::string::npos);

  Outcome search = Cli("search --json --settings " + settings);
  EXPECT_EQ(search.status, 0) << search.err;
  ExpectJson(search);
  EXPECT_NE(search.out.find(R"("kind":"ethernet")"), std::string::npos) << search.out;
}

// A crafted package, template or printer cannot send escape sequences to the user's terminal;
// Windows-1252 letters are printed as they are.
TEST_F(CliTest, OutsideTextShowsItsControlBytesAndKeepsItsLetters) {
  // Checks both halves: the escaped text is there, and no raw ESC, BEL, 0x9B or carriage return is
  // left anywhere in the output. 0x9B matters because terminals with 8-bit controls take it as ESC
  // followed by "[".
  auto expectShown = [](const Outcome& o, const std::vector<std::string>& shown) {
    for (const std::string& text : shown) EXPECT_NE(o.out.find(text), std::string::npos) << text << "\n" << o.out;
    for (char raw : {'\x1B', '\x07', '\x9B', '\r'}) EXPECT_EQ(o.out.find(raw), std::string::npos) << o.out;
  };
  const std::string data = dir.Write("logo.bin", std::string(16, 'L'));
  const std::string package = dir.File("crafted.QOR_Package");
  // The element description is in single quotes because the command passes through a shell, which
  // could otherwise treat the bracket as a file name pattern.
  ASSERT_EQ(Cli("package create " + package +
                " 'name=Logo\x1B[31m\x07\xE9,type=NV_IMAGE,arch=GVN,"
                "location=MCU_FLASH,file=" +
                data + "'")
                .status,
            0);
  const Outcome show = Cli("package show " + package);
  EXPECT_EQ(show.status, 0) << show.err;
  // The doubled backslash stands for the four visible characters \x1B, whereas \xE9 is the raw
  // letter byte, which must come through unchanged.
  expectShown(show, {"Logo\\x1B[31m\\x07\xE9  NV_IMAGE"});

  // The string is split after \x9B because a hex escape swallows all hex digits that follow:
  // unsplit, the 6 of "6n" would become part of it. The line also ends in a carriage return, which
  // must not reach the output.
  const std::string crafted = dir.Write("crafted.template",
                                        "PRINTER_ARCHI PRINTER_ARCH_GVN\nPARAMS_FACT\nId\x1B[2J SECTION\n"
                                        "Serial STRING 0 8 SN PARAM Serial \x9B"
                                        "6n caf\xE9\r\nPARAMS_CUST\n");
  const Outcome check = Cli("template check " + crafted);
  EXPECT_EQ(check.status, 0) << check.err;
  expectShown(check, {"Section Id\\x1B[2J (",
                      "Serial \\x9B"
                      "6n caf\xE9"});

  sim::Profile profile = sim::Profile::Gvn();
  // The identity comes from the printer over the network. Its raw carriage return would let a
  // terminal overwrite the start of the line, so it has to appear as \x0D.
  profile.identity = "GVN\x1B[31m\rSpoof";
  sim::VirtualPrinter printer(profile);
  const int discovery = printer.ServeDiscovery("127.0.0.2", test::FreeUdpPort());
  ASSERT_GT(discovery, 0);
  ASSERT_EQ(printer.ServeTcp("127.0.0.2", discovery), discovery);
  const Outcome search = Cli("search --settings " + Settings("", discovery));
  EXPECT_EQ(search.status, 0) << search.err;
  expectShown(search, {"GVN\\x1B[31m\\x0DSpoof"});
}

TEST_F(CliTest, APortThatMayNotBeOpenedIsSaidPlainly) {
  // Tries the device first, because the test needs a refusal with EACCES. If the open succeeds or
  // fails for another reason, the messages below would not apply and the test is skipped.
  const int probe = open(kDeniedDevice, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (probe >= 0 || errno != EACCES) {
    if (probe >= 0) close(probe);
    GTEST_SKIP() << kDeniedDevice << " does not refuse read-write opens here";
  }
  // A serial port.
  const std::string settings = Settings(kDeniedDevice);
  // The group in the message is root, which owns this /proc file.
  const std::string expected = std::string("permission denied on ") + kDeniedDevice +
                               ": add your user to the root group and log in again, or install the udev rule 60-varrow.rules";
  Outcome update = Cli("update --settings " + settings + " --port COM2 " + kGvnSample);
  EXPECT_EQ(update.status, 1);
  EXPECT_NE(update.out.find("Fail to connect..."), std::string::npos) << update.out;  // the result is unchanged
  EXPECT_NE(update.err.find(expected), std::string::npos) << update.err;
  Outcome json = Cli("update --json --settings " + settings + " --port COM2 " + kGvnSample);
  ExpectJson(json);
  // The match stops after the path, without a closing quote, since the advice about the group
  // follows in the same string.
  EXPECT_NE(json.out.find(R"("permissionProblem":"permission denied on /proc/sys/kernel/osrelease)"),
            std::string::npos);
  Outcome backup = Cli("backup --settings " + settings + " --port COM2 " + dir.File("b.QOR_Package"));
  EXPECT_EQ(backup.status, 1);
  EXPECT_NE(backup.err.find(expected), std::string::npos) << backup.err;
  // The port list cannot show it, and says why.
  Outcome ports = Cli("ports --json --settings " + settings);
  // A port that may not be opened does not make the listing fail. The problem is reported in the
  // document and on standard error, and the status stays 0.
  EXPECT_EQ(ports.status, 0);
  ExpectJson(ports);
  EXPECT_NE(ports.out.find(R"("permissionProblems":["permission denied on /proc/sys/kernel/osrelease: )"),
            std::string::npos)
      << ports.out;
  EXPECT_NE(ports.err.find(expected), std::string::npos);

  // A USB printer whose node the user may not open.
  test::FakeUsbTree usb(dir.File("usb"));
  // The printer added with index 0 gets the node dev/usb/lp0 in the fake tree and is addressed as
  // USB1. The message below names that node and not the device behind it.
  usb.Add(0, "2d37", "0101", "GVN000123", kDeniedDevice);
  const std::string usbSettings =
      dir.Write("usb.ini", "[Platform]\nUsbRoot=" + dir.File("usb") + "\nDiscoveryAddress=127.0.0.1\n");
  Outcome overUsb = Cli("update --settings " + usbSettings + " --port USB1 " + kGvnSample);
  EXPECT_EQ(overUsb.status, 1);
  EXPECT_NE(overUsb.err.find("permission denied on " + dir.File("usb") + "/dev/usb/lp0: add your user to the root group"),
            std::string::npos)
      << overUsb.err;
}

// A USB-serial adapter as Linux lists it, with the virtual printer behind its node.
TEST_F(CliTest, AUsbSerialAdapterIsListedAndUpdatedByItsComNameAndByItsDevicePath) {
  const sim::Profile profile = sim::Profile::Gvn();
  sim::VirtualPrinter printer(profile);
  const std::string tty = printer.ServeSerial();
  ASSERT_FALSE(tty.empty());
  test::PtyPair spare;
  test::FakeSerialTree tree(dir.File("root"));
  tree.AddUart(0, false, spare.SlavePath());  // a placeholder 8250 port
  // The adapter's node leads to the virtual printer's PTY, so the updates below talk to a real
  // serial line although the device tree is made up.
  tree.AddUsbAdapter("ttyUSB0", "1-2", "usb-FTDI_FT232R_USB_UART_A10K-if00-port0", tty);
  // The registry file is in the test's own folder and outlives each run of the command. The last
  // step, which expects COM3 again, relies on both listings using the same file.
  const std::string settings = dir.Write(
      "adapter.ini", "[Platform]\nDeviceRoot=" + dir.File("root") + "\nRegistryFile=" + dir.File("registry.ini") +
                         "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\nDiscoveryPort=9\n");
  Outcome ports = Cli("ports --json --settings " + settings);
  EXPECT_EQ(ports.status, 0) << ports.err;
  ExpectJson(ports);
  // JSON gives the USB numbers in decimal: 1027 is 0x0403 and 24577 is 0x6001, the form in which
  // the text listing below prints them.
  EXPECT_NE(ports.out.find(R"({"type":"serial","name":"COM3","number":3,"device":")" + tree.Node("ttyUSB0") +
                           R"(","driver":"ftdi_sio","vendorId":1027,"productId":24577,"product":"FT232R USB UART",)"
                           R"("byId":"usb-FTDI_FT232R_USB_UART_A10K-if00-port0"})"),
            std::string::npos)
      << ports.out;
  EXPECT_NE(ports.out.find(R"("count":1,)"), std::string::npos) << ports.out;  // no COM1 for the placeholder
  Outcome text = Cli("ports --settings " + settings);
  EXPECT_NE(text.out.find("serial  COM3  number=3  device=" + tree.Node("ttyUSB0") +
                          "  driver=ftdi_sio  vendor=0x0403  product=0x6001 \"FT232R USB UART\"  by-id="),
            std::string::npos)
      << text.out;

  // The suffix is speed and then handshake, both taken from the profile. It is written the same
  // way after a COM name and after a device path.
  const std::string line = ":" + std::to_string(profile.baud) + ":" + std::to_string(profile.handshake);
  Outcome byName = Cli("update --settings " + settings + " --port COM3" + line + " " + kGvnSample);
  EXPECT_EQ(byName.status, 0) << byName.out << byName.err;
  EXPECT_NE(byName.out.find("Congratulation"), std::string::npos) << byName.out;
  Outcome byPath = Cli("update --settings " + settings + " --port " + tree.Node("ttyUSB0") + line + " " + kGvnSample);
  EXPECT_EQ(byPath.status, 0) << byPath.out << byPath.err;
  EXPECT_NE(byPath.out.find("Congratulation"), std::string::npos) << byPath.out;
  // The path is a real PTY, but it belongs to the placeholder port, which is not listed. A device
  // path is accepted just for a listed port, so the result is a usage error with status 2.
  Outcome unknown = Cli("update --settings " + settings + " --port " + spare.SlavePath() + " " + kGvnSample);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("no serial device " + spare.SlavePath() + " among the COM ports"), std::string::npos);

  // Unplugged and plugged in again under another name, it is still COM3.
  tree.Remove("ttyUSB0");
  // The node name changes from ttyUSB0 to ttyUSB1 and the USB position from 1-2 to 1-3, while the
  // by-id name stays the same.
  tree.AddUsbAdapter("ttyUSB1", "1-3", "usb-FTDI_FT232R_USB_UART_A10K-if00-port0", tty);
  Outcome again = Cli("ports --json --settings " + settings);
  EXPECT_NE(again.out.find(R"("name":"COM3","number":3,"device":")" + tree.Node("ttyUSB1")), std::string::npos)
      << again.out;
}

// The user's own varrow.ini maps a port for every command; --settings wins key by key.
TEST_F(CliTest, TheUsersSettingsMapAPortAndTheChosenFileWins) {
  test::PtyPair pty;
  ASSERT_TRUE(pty.Ok());
  dir.Write("xdg/varrow/varrow.ini", "[Platform]\nCOM2=" + pty.SlavePath() + "\nDeviceRoot=" + dir.File("none") +
                                         "\nRegistryFile=" + dir.File("registry.ini") +
                                         "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\nDiscoveryPort=9\n");
  // The variable assignment goes in front of the program name, so the shell sets it for that one
  // command and the test's own environment is left alone.
  const std::string user = "XDG_CONFIG_HOME=" + dir.File("xdg") + " ";
  Outcome mapped = Run(user + VARROW_CLI, "ports --json");
  EXPECT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_NE(mapped.out.find(R"({"type":"serial","name":"COM2","number":2,"device":")" + pty.SlavePath() + "\""),
            std::string::npos)
      << mapped.out;
  // Sets just COM2. The other keys, such as DeviceRoot, must still come from the user's file,
  // because the two files are merged key by key and neither replaces the other whole.
  const std::string chosen = dir.Write("chosen.ini", "[Platform]\nCOM2=" + dir.File("no-tty") + "\n");
  Outcome overridden = Run(user + VARROW_CLI, "ports --json --settings " + chosen);
  EXPECT_EQ(overridden.status, 0) << overridden.err;
  // COM2 now leads to a missing device, and the DeviceRoot kept from the user's file hides the
  // machine's own ports, so the list is empty.
  EXPECT_NE(overridden.out.find(R"("ports":[],"count":0,)"), std::string::npos) << overridden.out;
}

TEST_F(CliTest, AFailedConnectionSaysWhy) {
  const std::string settings = Settings();
  const int nobody = test::FreeUdpPort();  // nothing listens there for TCP either
  Outcome refused = Cli("update -v --json --settings " + settings + " --port " + Tcp(nobody) + " " + kGvnSample);
  EXPECT_EQ(refused.status, 1);
  ExpectJson(refused);
  EXPECT_NE(refused.out.find(R"("title":"Fail to connect...")"), std::string::npos) << refused.out;
  // The closing quote is part of the match, so the cause must end with the address and have
  // nothing after it.
  EXPECT_NE(refused.out.find(R"("connectionProblem":"connection refused: )" + Tcp(nobody) + "\""), std::string::npos)
      << refused.out;
  // A refused connection is not a matter of permissions, so the other key must be absent and not
  // merely empty.
  EXPECT_EQ(refused.out.find("permissionProblem"), std::string::npos);
  // The log names the cause too. Its text comes from -v: the log file in the program folder is
  // shared with the other tests that run at the same time.
  EXPECT_NE(refused.out.find(R"("log":")"), std::string::npos) << refused.out;
  EXPECT_NE(refused.err.find("Cause: connection refused: " + Tcp(nobody)), std::string::npos) << refused.err;

  // Without an argument, Settings maps COM2 to the path "no-tty", which does not exist. The backup
  // must name that path, not the COM name.
  Outcome missing = Cli("backup --settings " + settings + " --port COM2 " + dir.File("b.QOR_Package"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no such device: " + dir.File("no-tty")), std::string::npos) << missing.err;
}

TEST_F(CliTest, CtrlCWhileProgrammingAbortsAndASecondUpdateKeepsTheCalibration) {
  sim::Profile profile = sim::Profile::Gvn();
  profile.startInMonitor = true;
  sim::VirtualPrinter printer(profile);
  // At full speed the update could be over before the signal arrives. The throttle keeps it
  // programming long enough to be caught.
  const int tcp = ServeSlowly(printer, 115200);
  ASSERT_GT(tcp, 0);
  // Start runs the command through "exec" in the shell, so this process id is that of varrow-cli
  // itself and the signal reaches it directly.
  const pid_t pid = Start("update -v --port " + Tcp(tcp) + " " + kGvnSample);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForRequest(printer, Programming));  // a command already ended fails the exit status below
  kill(pid, SIGINT);
  // 130 is 128 + 2, the number of SIGINT. ExitStatus returns -1 for a process killed by a signal,
  // so the command must have caught it and exited by itself.
  EXPECT_EQ(ExitStatus(pid), 130);
  const std::string err = dir.Read("started.err");
  EXPECT_NE(err.find("Aborted by the user: the printer is in its monitor; run the update again"), std::string::npos)
      << err;
  // The log's text from -v: the log file in the program folder is shared with the other tests.
  EXPECT_NE(err.find("Log: "), std::string::npos) << err;
  EXPECT_NE(err.find("Error: aborted by the user: the printer is in its monitor"), std::string::npos) << err;

  // An empty plan removes the throttle, so the second update runs at full speed.
  printer.SetFaults({});
  Outcome again = Cli("update --port " + Tcp(tcp) + " " + kGvnSample);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  printer.Stop();
  const sim::InspectReport report = printer.Inspect();
  ASSERT_TRUE(report.hasCustom);
  EXPECT_TRUE(report.custom.crcValid);
  // The calibration must equal the one the printer started with, so neither the broken-off update
  // nor the one after it may have lost it.
  EXPECT_EQ(report.custom.params.calibration, profile.custom.params.calibration);
}

// SIGTERM or Ctrl-C while a command is busy with the printer ends it through its abort path: it
// says what became of the printer or the file and exits with 128 + the signal.
TEST_F(CliTest, AnInterruptedCommandSaysWhatItLeftAndExitsWithTheSignal) {
  const std::string bin = dir.File("out.QOR_Package.bin"), backup = dir.File("backup.QOR_Package");
  {
    // Makes the recording that the replay case needs, at full speed. The printer lives in a block
    // of its own and is gone before the interrupted runs begin.
    sim::VirtualPrinter recorder(sim::Profile::Gvn());
    const int port = recorder.ServeTcp("127.0.0.1", 0);
    ASSERT_GT(port, 0);
    ASSERT_EQ(Cli("update --port " + Tcp(port) + " --output-binary " + bin + " " + kGvnSample).status, 0);
  }
  // A backup reads only what is not protected, so the printers hold a large data element, and
  // the backup's line is slower.
  using Busy = bool (*)(const sim::MonitorRequest&);  // a request that shows the command at work
  // The length is in bytes 2 and 3 of the head, low byte first: 0x00 and 0x40 give 0x4000. Smaller
  // reads are passed over, so the signal comes during the long transfer. The lambda captures
  // nothing, which lets it convert to a function pointer.
  const Busy readingTheLargeElement = [](const sim::MonitorRequest& r) {
    return r.code == 0x45 && r.head.size() >= 4 && (r.head[2] | r.head[3] << 8) >= 0x4000;
  };
  // The operand is the package to send, the file to create or the recording to replay, depending
  // on the command. Each case also has its own sign of being at work and its own speed.
  struct Case {
    const char* command;
    std::string operand;
    Busy busy;
    int throttleBaud;
    int signal;
    std::string text;
  } cases[] = {
      {"update", kGvnSample, Programming, 57600, SIGTERM,
       "Aborted by the user: the printer is in its monitor; run the update again"},
      {"backup", backup, readingTheLargeElement, 19200, SIGINT,
       "Backup aborted by the user: " + backup + " was not written"},
      {"replay", bin, Programming, 57600, SIGTERM,
       "Replay aborted by the user: the printer may be left in its monitor; run the replay again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    sim::Profile profile = sim::Profile::Gvn();
    profile.startInMonitor = true;
    sim::ElementPlan data;
    data.name = "Data_large";
    // 0x4000 is 16384 bytes. At 19200 baud and ten bits a byte that takes about 8.5 seconds, which
    // leaves time to interrupt the read.
    data.data.assign(0x4000, 0x5A);
    profile.elements.push_back(data);
    sim::VirtualPrinter printer(profile);
    const int tcp = ServeSlowly(printer, c.throttleBaud);
    ASSERT_GT(tcp, 0);
    const pid_t pid = Start(std::string(c.command) + " --port " + Tcp(tcp) + " " + c.operand);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitForRequest(printer, c.busy));
    kill(pid, c.signal);
    // SIGINT is 2 and SIGTERM is 15, so the expected values are 130 and 143.
    EXPECT_EQ(ExitStatus(pid), 128 + c.signal);
    const std::string err = dir.Read("started.err");
    EXPECT_NE(err.find(c.text), std::string::npos) << err;
    // Has an effect in a sanitizer build, where a memory error on the abort path would show up in
    // this text.
    EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << err;
  }
  // The interrupted backup must not leave even a partial file, as its message says that nothing
  // was written.
  EXPECT_FALSE(std::ifstream(backup).good());
}

// The output file's folder goes away while the printer is programmed: the update still ends, and
// the command says the file is missing and fails.
TEST_F(CliTest, AnOutputBinaryThatCannotBeWrittenAtTheEndFailsTheCommandAfterTheUpdate) {
  sim::Profile profile = sim::Profile::Gvn();
  profile.startInMonitor = true;
  sim::VirtualPrinter printer(profile);
  const int tcp = ServeSlowly(printer, 57600);
  ASSERT_GT(tcp, 0);
  const std::string folder = dir.File("out"), path = folder + "/gvn.QOR_Package.bin";
  // The folder has to exist when the command starts, because an output file that cannot be created
  // is refused before anything is sent.
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const pid_t pid = Start("update --port " + Tcp(tcp) + " --output-binary " + path + " " + kGvnSample);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(WaitForRequest(printer, Programming)) << dir.Read("started.err");
  // rmdir fails on a folder that is not empty, so its success also shows that no output file is
  // lying there while the printer is being programmed.
  EXPECT_EQ(rmdir(folder.c_str()), 0);
  // The status is 1 because the requested file is missing, although the output below still reports
  // the update itself as done.
  EXPECT_EQ(ExitStatus(pid), 1);
  const std::string out = dir.Read("started.out");
  EXPECT_NE(out.find("Congratulation"), std::string::npos) << out;
  EXPECT_NE(out.find("The printer was updated, but the output binary file " + path + " was not written."),
            std::string::npos)
      << out;
  printer.Stop();
  EXPECT_TRUE(printer.Inspect().violations.empty());
}

TEST_F(CliTest, AnOutputBinaryThatCannotBeCreatedIsRefusedBeforeAnythingIsSent) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0);
  // The folder is not created, so opening the file fails with "No such file or directory", the
  // system's text that the message has to repeat.
  const std::string path = dir.File("no-such-folder/out.QOR_Package.bin");
  Outcome update = Cli("update --port " + Tcp(tcp) + " --output-binary " + path + " " + kGvnSample);
  EXPECT_EQ(update.status, 1);
  EXPECT_NE(update.err.find("the output binary file " + path +
                            " cannot be written: No such file or directory; nothing was sent to the printer"),
            std::string::npos)
      << update.err;
  EXPECT_TRUE(printer.Requests().empty());

  // An unattended run's "Output Binary" is checked the same way, before its port is opened.
  const std::string ini = dir.Write("silent.ini", "[General]\nIsSilent=1\nFirmware File=" + kGvnSample +
                                                      "\nOutput Binary=" + path +
                                                      "\n[Silent mode config]\nPort type=SERIAL\nPort=1\n"
                                                      "[Platform]\nCOM1=" + dir.File("no-such-tty") + "\n");
  Outcome run = Cli("run " + dir.File("prog") + " " + ini);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the output binary file " + path + " cannot be written"), std::string::npos) << run.err;
  // COM1 leads to a missing device, so an attempt to open the port would print "Fail to connect".
  // Its absence shows that the file was checked first.
  EXPECT_EQ(run.out.find("Fail to connect"), std::string::npos) << run.out;
}

// The reflash's progress thread posts to the command's window up to its end: under the sanitizer
// build a window gone too early is a failed run.
TEST_F(CliTest, ReflashOfAPldPrinterRunsCleanly) {
  sim::VirtualPrinter printer(sim::Profile::Pld());
  const std::string tty = printer.ServeSerial();
  ASSERT_FALSE(tty.empty());
  std::string firmware;
  // Builds 20 records of 13 bytes, 260 in all. Each is filled with its own number, so a lost,
  // repeated or swapped record changes the result.
  for (int k = 0; k < 20; ++k) {
    std::string record(13, static_cast<char>(k));
    // The first byte is the record type: 0x01 for records 0 to 18, and the configured last type
    // for record 19, which marks the end of the firmware.
    record[0] = static_cast<char>(k == 19 ? DefaultPldSettings().lastRecordType : 0x01);
    firmware += record;
  }
  const std::string file = dir.Write("fw.p32", firmware);
  Outcome reflash = Cli("reflash --settings " + Settings(tty) + " --port COM2:9600:1 " + file);
  EXPECT_EQ(reflash.status, 0) << reflash.out << reflash.err;
  EXPECT_EQ(reflash.err.find("AddressSanitizer"), std::string::npos) << reflash.err;
  // Compares the whole firmware byte for byte, since a status of 0 alone would not show that the
  // records arrived intact and in order.
  EXPECT_EQ(printer.PldFirmware(), Bytes(firmware.begin(), firmware.end()));
}

TEST_F(CliTest, ReplayGivesASecondPrinterTheFirstOnesFlashAndRefusesBrokenFiles) {
  // Both printers start from the same profile, so any difference in their flash at the end comes
  // from the replay.
  sim::VirtualPrinter first(sim::Profile::Gvn()), second(sim::Profile::Gvn());
  const int a = first.ServeTcp("127.0.0.1", 0), b = second.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  const std::string bin = dir.File("out.QOR_Package.bin");
  ASSERT_EQ(Cli("update --port " + Tcp(a) + " --output-binary " + bin + " " + kGvnSample).status, 0);
  Outcome replay = Cli("replay --json --port " + Tcp(b) + " " + bin);
  EXPECT_EQ(replay.status, 0) << replay.out << replay.err;
  ExpectJson(replay);
  EXPECT_NE(replay.out.find(R"("succeeded":true,"result":0,"resultText":"Successful.")"), std::string::npos)
      << replay.out;
  // The plain sentence goes to standard error, which leaves standard output to the JSON document.
  EXPECT_NE(replay.err.find("The printer was reflashed with " + bin), std::string::npos) << replay.err;
  // Compares the flash itself and not the element lists, so differences outside the elements would
  // be caught as well.
  EXPECT_EQ(first.Flash(sim::kMcu), second.Flash(sim::kMcu));

  std::ifstream in(bin, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Drops one byte from a good recording. The contents are otherwise intact, so the refusal can
  // only come from the check for the closing byte.
  bytes.resize(bytes.size() - 1);  // no closing 0x00
  const std::string cut = dir.Write("cut.bin", bytes);
  sim::VirtualPrinter third(sim::Profile::Gvn());
  const int c = third.ServeTcp("127.0.0.1", 0);
  Outcome refused = Cli("replay --port " + Tcp(c) + " " + cut);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("refused, nothing was sent: the file ends without its closing 0x00 byte"),
            std::string::npos)
      << refused.err;
  // The third printer is listening, so an empty request list means that the file was judged before
  // anything was sent to it.
  EXPECT_TRUE(third.Requests().empty());
  Outcome refusedJson = Cli("replay --json --port " + Tcp(c) + " " + cut);
  EXPECT_EQ(refusedJson.status, 1);
  ExpectJson(refusedJson);
  EXPECT_NE(refusedJson.out.find(R"("succeeded":false,"result":)"), std::string::npos) << refusedJson.out;
  // "sent":false tells a script that the printer was not touched, which the status 1 does not say
  // by itself.
  EXPECT_NE(refusedJson.out.find(R"("sent":false)"), std::string::npos) << refusedJson.out;
  EXPECT_TRUE(third.Requests().empty());
}

}  // namespace
}  // namespace varrow
