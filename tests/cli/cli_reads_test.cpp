// How often a command reads its settings: once, however many values it looks up.
#include <sys/inotify.h>
#include <unistd.h>

#include "cli/cli_fixture.h"

namespace varrow {
namespace {

// Counts the opens of one file from the moment it is made.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // Closes are watched too: the kernel merges an event into an identical one just before it.
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;

  bool Watching() const { return watch_ >= 0; }
  // The opens queued so far; the kernel queues each as it happens, so a finished command's are all there.
  int Opens() {
    alignas(inotify_event) char buffer[4096];
    for (long got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens_;
        at += static_cast<long>(sizeof(inotify_event) + event->len);
      }
    }
    return opens_;
  }

 private:
  int fd_ = -1;
  int watch_ = -1;
  int opens_ = 0;
};

using CliReadsTest = CliTest;

TEST_F(CliReadsTest, ASearchReadsItsSettingsAndTheRegistryOnceEach) {
  const std::string registry = dir.Write("registry.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\r\nx=1\r\n");
  const std::string settings = Settings();
  dir.Write("settings.ini", dir.Read("settings.ini") + "RegistryFile=" + registry + "\n");
  OpenCounter settingsOpens(settings), registryOpens(registry);
  ASSERT_TRUE(settingsOpens.Watching() && registryOpens.Watching());
  const Outcome o = Cli("search --settings " + settings);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(settingsOpens.Opens(), 1);
  EXPECT_EQ(registryOpens.Opens(), 1);
}

}  // namespace
}  // namespace varrow
