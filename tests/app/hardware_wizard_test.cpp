/*
 * Tests the title match and its text conversions with plain tables, then the closer's background
 * passes against a fake desktop. FakeWindows is handed to the closer and destroyed with it, while
 * the FakeDesktop behind it is shared with the test and can still be read afterwards. Enumerate
 * counts the passes and signals them, which lets a test wait for a given pass or hold one open
 * while the closer is being destroyed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/hardware_wizard_closer.h"
#include "app/hardware_wizard_titles.h"

namespace varrow {
namespace {

using namespace std::chrono_literals;

struct TitleCase {
  const char* what;
  std::string utf8;
  bool closed;
};

TEST(HardwareWizardTitles, OnlyTheSixExactTitlesMatch) {
  // The embedded NUL case gives its length, 23: the 21 characters of the real title, the NUL and
  // the x. Built from the bare literal, the string would stop at the NUL and match.
  const std::vector<TitleCase> cases = {
      {"English wizard", "Found New Hardware Wizard", true},
      {"English hardware", "Hardware Installation", true},
      {"English software", "Software Installation", true},
      {"French software", "Installation logicielle", true},
      {"French hardware, UTF-8 accent", "Installation mat\xC3\xA9rielle", true},
      {"French wizard, UTF-8 accents", "Assistant Mat\xC3\xA9riel d\xC3\xA9tect\xC3\xA9", true},
      {"lower case", "found new hardware wizard", false},
      {"one letter's case", "Found New hardware Wizard", false},
      {"trailing blank", "Found New Hardware Wizard ", false},
      {"leading blank", " Found New Hardware Wizard", false},
      {"trailing line feed", "Hardware Installation\n", false},
      {"a prefix", "Found New Hardware", false},
      {"inside a longer title", "Found New Hardware Wizard - USB Printer", false},
      {"accent left out", "Assistant Materiel detecte", false},
      {"capital accented letter", "Installation Mat\xC3\xA9rielle", false},
      {"accent as a combining mark", "Installation mate\xCC\x81rielle", false},
      {"UTF-8 read as Latin-1 and encoded again", "Installation mat\xC3\x83\xC2\xA9rielle", false},
      {"raw Latin-1 byte is not UTF-8", "Installation mat\xE9rielle", false},
      {"a character Windows-1252 lacks", "Software Installation \xE2\x9C\x93", false},
      {"embedded NUL", std::string("Software Installation\0x", 23), false},
      {"empty", "", false},
  };
  for (const TitleCase& c : cases) EXPECT_EQ(IsHardwareWizardTitle(c.utf8), c.closed) << c.what;
}

TEST(HardwareWizardTitles, TheListHoldsWindows1252Bytes) {
  const auto& titles = HardwareWizardTitles();
  // The checks go by position, so reordering the list breaks them.
  EXPECT_EQ(titles[1], "Installation mat\xE9rielle");
  EXPECT_EQ(titles[4], "Assistant Mat\xE9riel d\xE9tect\xE9");
  // One byte per character: 9 + 1 + 8 + 1 + 7. In UTF-8 the three accented letters would make it
  // 29.
  EXPECT_EQ(titles[4].size(), 26u);
  for (std::string_view title : titles) {
    std::string converted;
    // The round trip works because é is 0xE9 in both Latin-1 and Windows-1252.
    ASSERT_TRUE(Utf8ToWindows1252(Latin1ToUtf8(title), converted)) << title;
    EXPECT_EQ(converted, title);
  }
}

TEST(HardwareWizardTitles, Windows1252Conversion) {
  struct Case {
    std::string utf8;
    bool ok;
    std::string bytes;
  };
  // Accepted input is decoded and then mapped: C3 A9 is U+00E9 and stays 0xE9, while E2 82 AC is
  // U+20AC, which Windows-1252 keeps at 0x80.
  const std::vector<Case> cases = {
      {"plain", true, "plain"},
      {"\xC3\xA9", true, "\xE9"},              // é
      {"\xC2\xA0\xC3\xBF", true, "\xA0\xFF"},  // no-break space, ÿ
      {"\xE2\x82\xAC", true, "\x80"},          // €
      {"\xC5\xB8", true, "\x9F"},              // Ÿ
      {"\xE2\x80\x99", true, "\x92"},          // ’
      {"\xC4\x80", false, ""},                 // Ā
      {"\xC2\x80", false, ""},                 // a C1 control that 0x80 does not stand for
      {"\xE2\x9C\x93", false, ""},             // ✓
      {"\xF0\x9F\x96\xA8", false, ""},         // a printer emoji
      {"\xC1\x81", false, ""},                 // overlong 'A'
      {"\xE0\x80\xC1", false, ""},             // overlong, cut
      {"\xED\xA0\x80", false, ""},             // a surrogate
      {"\xF4\x90\x80\x80", false, ""},         // past U+10FFFF
      {"ab\xC3", false, ""},                   // cut at the end
      {"\xC3(", false, ""},                    // bad continuation
      {"\x80", false, ""},                     // lone continuation
      {"\xFF", false, ""},                     // never in UTF-8
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Utf8ToWindows1252(c.utf8, out), c.ok) << testing::PrintToString(c.utf8);
    // What `out` holds after a refusal is left open.
    if (c.ok) {
      EXPECT_EQ(out, c.bytes) << testing::PrintToString(c.utf8);
    }
  }
}

TEST(HardwareWizardTitles, Latin1TextsConvertByteForByte) {
  EXPECT_EQ(Latin1ToUtf8("mat\xE9rielle"), "mat\xC3\xA9rielle");
  // Every Latin-1 byte outside 0x80..0x9F is the same byte in Windows-1252; the C1 controls are
  // not, except the five bytes Windows-1252 leaves undefined.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    std::string out;
    // For example 0x81 becomes U+0081 and comes back as 0x81, but 0x80 becomes U+0080 and is
    // refused, since that byte means the euro sign in Windows-1252.
    const bool undefinedIn1252 = byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    const bool same = byte < 0x80 || byte >= 0xA0 || undefinedIn1252;
    EXPECT_EQ(Utf8ToWindows1252(Latin1ToUtf8(one), out), same) << byte;
    if (same) {
      EXPECT_EQ(out, one) << byte;
    }
  }
}

// Windows and titles the test sets; counts passes and close requests, and can hold a pass.
struct FakeDesktop {
  // Guards the fields below once the closer runs; the tests fill in windows, titles and holdPass
  // before they create it.
  std::mutex mutex;
  std::condition_variable changed;
  std::map<TopLevelWindow, std::string> titles;  // no entry: the title cannot be read
  std::vector<TopLevelWindow> windows;
  std::map<TopLevelWindow, int> closeRequests;
  int passes = 0;
  // Passes count from 1, so 0 holds none.
  int holdPass = 0;  // this pass waits in Enumerate until released
  bool released = false;
  bool destroyed = false;
  bool usedAfterDestruction = false;

  // True means that pass `count` has begun, not that it has ended, because the counter goes up at
  // the start of Enumerate. After five seconds without it the answer is false, so a stuck watcher
  // fails the test instead of hanging it.
  bool WaitForPasses(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return passes >= count; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    // Stays set, so a pass that reaches its wait after the release goes straight on.
    released = true;
    changed.notify_all();
  }
};

class FakeWindows : public CTopLevelWindows {
 public:
  explicit FakeWindows(std::shared_ptr<FakeDesktop> desktopState) : desktop(std::move(desktopState)) {}
  ~FakeWindows() override {
    std::lock_guard<std::mutex> lock(desktop->mutex);
    desktop->destroyed = true;
  }
  void Enumerate(std::vector<TopLevelWindow>& windows) override {
    std::unique_lock<std::mutex> lock(desktop->mutex);
    if (desktop->destroyed) desktop->usedAfterDestruction = true;
    const int pass = ++desktop->passes;
    // Signalled before the hold below, otherwise a test waiting for the held pass would not wake
    // until that pass was released.
    desktop->changed.notify_all();
    // The wait gives up the mutex, so the test can still call WaitForPasses and Release during the
    // hold.
    if (pass == desktop->holdPass) desktop->changed.wait(lock, [&] { return desktop->released; });
    windows = desktop->windows;
  }
  bool ReadTitle(TopLevelWindow window, std::string& title) override {
    std::lock_guard<std::mutex> lock(desktop->mutex);
    const auto found = desktop->titles.find(window);
    // A missing entry is an unreadable title; an empty string, as for window 3 below, is read
    // successfully and has to fail the match instead.
    if (found == desktop->titles.end()) return false;
    title = found->second;
    return true;
  }
  void PostClose(TopLevelWindow window) override {
    std::lock_guard<std::mutex> lock(desktop->mutex);
    // Only counts: the window stays in the list, so the next pass finds it again.
    ++desktop->closeRequests[window];
  }

 private:
  std::shared_ptr<FakeDesktop> desktop;
};

TEST(HardwareWizardCloser, EveryPassClosesEachMatchingWindowAndLeavesTheRest) {
  auto desktop = std::make_shared<FakeDesktop>();
  desktop->windows = {1, 2, 3, 4, 5, 6, 7};
  desktop->titles = {{1, "Found New Hardware Wizard"},
                     {2, "Varrow"},
                     {3, ""},
                     // 4 has no readable title
                     {5, "Assistant Mat\xC3\xA9riel d\xC3\xA9tect\xC3\xA9"},
                     {6, "Found New Hardware Wizard "},
                     {7, "Found New Hardware Wizard"}};
  auto closer = std::make_unique<CHardwareWizardCloser>(std::make_unique<FakeWindows>(desktop));
  ASSERT_TRUE(desktop->WaitForPasses(3));
  // Has to come before the lock below: the fake's destructor and a pass under way both take the
  // same mutex, so resetting while holding it would deadlock.
  closer.reset();

  std::lock_guard<std::mutex> lock(desktop->mutex);
  EXPECT_TRUE(desktop->destroyed);
  EXPECT_FALSE(desktop->usedAfterDestruction);
  std::vector<TopLevelWindow> closed;
  // The map runs in ascending key order, so the result compares with {1, 5, 7} without sorting.
  for (const auto& [window, count] : desktop->closeRequests) closed.push_back(window);
  EXPECT_EQ(closed, (std::vector<TopLevelWindow>{1, 5, 7}));
  // A window still there is asked again on every pass, and the stop lets the last pass finish.
  for (TopLevelWindow window : {1, 5, 7}) EXPECT_EQ(desktop->closeRequests[window], desktop->passes) << window;
}

TEST(HardwareWizardCloser, DestructionWaitsForThePassUnderWayAndStartsNoOther) {
  auto desktop = std::make_shared<FakeDesktop>();
  desktop->windows = {1};
  desktop->titles = {{1, "Hardware Installation"}};
  desktop->holdPass = 3;
  auto closer = std::make_unique<CHardwareWizardCloser>(std::make_unique<FakeWindows>(desktop));
  ASSERT_TRUE(desktop->WaitForPasses(3));

  std::atomic<bool> done{false};
  // Destruction blocks until the held pass ends, so it needs its own thread; on this one Release
  // would never be reached.
  std::thread stopper([&] {
    closer.reset();
    done = true;
  });
  // Gives a destructor that does not wait time to return and set `done`. A slow start of the
  // thread cannot fail the check, as `done` then simply stays false.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(done.load()) << "the watcher was destroyed while its pass was still running";
  // Taken just before the release, so the time measured leaves out the deliberate hold.
  const auto released = std::chrono::steady_clock::now();
  desktop->Release();
  // Joined before the lock is taken, because the stopper thread needs the mutex to destroy the
  // fake.
  stopper.join();
  const auto stopMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - released).count();
  RecordProperty("stop_ms_after_the_pass", static_cast<int>(stopMs));

  std::lock_guard<std::mutex> lock(desktop->mutex);
  EXPECT_TRUE(desktop->destroyed);
  EXPECT_FALSE(desktop->usedAfterDestruction);
  // The held pass finishes (its window is asked to close); the stop is seen after its sleep.
  EXPECT_EQ(desktop->closeRequests[1], desktop->passes);
  // Pass 3 is the held one, so at most one more may begin, as can happen when the stopper thread
  // gets to the reset late.
  EXPECT_LE(desktop->passes, 4);
  EXPECT_LT(stopMs, 1000) << "the stop is not bounded by one pass and one sleep";
}

}  // namespace
}  // namespace varrow
