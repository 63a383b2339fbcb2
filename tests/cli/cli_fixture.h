#pragma once
// Runs the built varrow-cli and varrow-sim as a user would and collects what they print.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/json_check.h"
#include "support/temp_dir.h"

namespace varrow {

inline const std::string kGvnSample = std::string(VARROW_SAMPLES_DIR) + "/gvn_sample.QOR_Package";
inline constexpr const char* kDeniedDevice = "/proc/sys/kernel/osrelease";  // refuses read-write opens, even to root

struct Outcome {
  int status = -1;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  Outcome Run(const std::string& program, const std::string& args) {
    Outcome o;
    const std::string errFile = dir.File("stderr.txt");
    std::FILE* pipe = popen((program + " " + args + " 2>" + errFile).c_str(), "r");
    if (!pipe) return o;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) o.out.append(buffer, n);
    const int status = pclose(pipe);
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.err = dir.Read("stderr.txt");
    return o;
  }
  Outcome Cli(const std::string& args) { return Run(VARROW_CLI, args); }
  // Starts varrow-cli without waiting; its output goes to started.out and started.err.
  pid_t Start(const std::string& args) {
    const std::string command = std::string("exec ") + VARROW_CLI + " " + args + " >" + dir.File("started.out") +
                                " 2>" + dir.File("started.err");
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  static int ExitStatus(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // A settings file whose "Platform" section reaches nothing outside the test; `comTwo` is the
  // device of COM2. Network printers answer on 127.0.0.2.
  std::string Settings(const std::string& comTwo = "", int discoveryPort = 9) {
    std::string ini = "[Platform]\n";
    for (int n = 0; n < 16; ++n)
      ini += "COM" + std::to_string(n) + "=" + (n == 2 && !comTwo.empty() ? comTwo : dir.File("no-tty")) + "\n";
    ini += "UsbRoot=" + dir.File("no-usb") + "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\n";
    ini += "DiscoveryPort=" + std::to_string(discoveryPort) + "\n";
    return dir.Write("settings.ini", ini);
  }
  // The GVN sample with a DQE element, which makes an update ask whether to force it; empty
  // when it could not be built.
  std::string MixedPackage() {
    const std::string data = dir.Write("ticket.bin", std::string(64, 'T'));
    const std::string odd = dir.File("odd.QOR_Package"), mixed = dir.File("mixed.QOR_Package");
    if (Cli("package create " + odd + " name=Odd,type=TICKET,arch=DQE,location=MCU_FLASH,file=" + data).status != 0 ||
        Cli("package add " + mixed + " " + kGvnSample + " " + odd).status != 0)
      return "";
    return mixed;
  }
  static std::string Tcp(int port) { return "127.0.0.1:" + std::to_string(port); }
  static void ExpectJson(const Outcome& o) {
    std::string error;
    EXPECT_TRUE(test::JsonCheck::IsDocument(o.out, &error)) << error << "\n" << o.out;
    EXPECT_EQ(o.out.rfind(R"({"schema":1,)", 0), 0u) << o.out;  // every document says its format
  }

  test::TempDir dir;
};

}  // namespace varrow
