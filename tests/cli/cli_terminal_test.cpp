// varrow-cli on a terminal of a known width: the progress line fits it, follows a resize, and
// stops redrawing while a question waits for its answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/cli_fixture.h"
#include "sim/printer.h"

namespace varrow {
namespace {

// The widths of the redrawn progress lines ("\r\033[K" then the line) in `text`.
std::vector<std::size_t> ProgressWidths(const std::string& text) {
  std::vector<std::size_t> widths;
  const std::string redraw = "\r\033[K";
  for (std::size_t at = text.find(redraw); at != std::string::npos; at = text.find(redraw, at + 1)) {
    const std::size_t start = at + redraw.size();
    const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    widths.push_back(end - start);
  }
  return widths;
}

class Terminal {
 public:
  explicit Terminal(unsigned short columns) {
    winsize size{24, columns, 0, 0};
    pid = forkpty(&master, nullptr, nullptr, &size);
  }
  ~Terminal() {
    if (pid > 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  bool IsChild() const { return pid == 0; }
  bool Ok() const { return pid > 0; }
  // Reads what the program writes for up to `ms`; false once it has closed the terminal.
  bool Read(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count()))) <= 0) return true;
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;  // EIO: the program has ended
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void Resize(unsigned short columns) const {
    winsize size{24, columns, 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
  }
  void Type(const std::string& text) const { (void)!write(master, text.data(), text.size()); }
  int Wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    exited = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string output;

 private:
  int master = -1;
  pid_t pid = -1;
  bool exited = false;
};

TEST_F(CliTest, OnATerminalTheProgressFitsItsWidthAndWaitsForTheAnswer) {
  const std::string mixed = MixedPackage();
  ASSERT_FALSE(mixed.empty());
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << printer.LastError();
  const std::string port = Tcp(tcp);

  Terminal terminal(50);
  if (terminal.IsChild()) {
    execl(VARROW_CLI, VARROW_CLI, "update", "-p", port.c_str(), mixed.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(terminal.Ok());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgressWidths(terminal.output).empty() && std::chrono::steady_clock::now() < until && terminal.Read(100)) {
  }
  const std::string atFifty = terminal.output;
  terminal.Resize(30);
  terminal.Read(400);
  const std::size_t resized = terminal.output.size();

  std::size_t prompt = std::string::npos;
  bool running = true;
  while (running && std::chrono::steady_clock::now() < until) {
    running = terminal.Read(100);
    if ((prompt = terminal.output.find("[y/n] ")) != std::string::npos) break;
  }
  ASSERT_NE(prompt, std::string::npos) << terminal.output;
  // Several redraw periods pass: the question stays the last thing on the terminal.
  terminal.Read(700);
  EXPECT_EQ(terminal.output.substr(prompt), "[y/n] ");
  terminal.Type("n\n");
  while (terminal.Read(200) && std::chrono::steady_clock::now() < until) {
  }
  EXPECT_EQ(terminal.Wait(), 1);  // refused: the element does not suit the printer
  EXPECT_NE(terminal.output.find("there is an incompatible element"), std::string::npos) << terminal.output;

  ASSERT_FALSE(ProgressWidths(atFifty).empty()) << atFifty;
  for (std::size_t width : ProgressWidths(atFifty)) EXPECT_LT(width, 50u) << atFifty;
  const std::vector<std::size_t> after = ProgressWidths(terminal.output.substr(resized));
  ASSERT_FALSE(after.empty()) << terminal.output;
  for (std::size_t width : after) EXPECT_LT(width, 30u) << terminal.output.substr(resized);
  // The line being drawn was ended before the question, so the question starts a line of its own.
  const std::size_t question = terminal.output.find("Varrow: Incompatible element");
  ASSERT_NE(question, std::string::npos);
  EXPECT_EQ(terminal.output[question - 1], '\n');
}

}  // namespace
}  // namespace varrow
