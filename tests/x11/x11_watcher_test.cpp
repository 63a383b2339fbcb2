// The hardware-wizard watcher against a real X server (an Xvfb of the test's own): windows made
// here with plain Xlib, the close request read back as the ClientMessage it is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/hardware_wizard_closer.h"
#include "gui/x11/x11_top_level_windows.h"
#include "xvfb_server.h"

// Last: Xlib defines macros (None, Bool, Status) that GoogleTest's own names would meet.
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#if defined(__SANITIZE_ADDRESS__)
#define VARROW_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature and GCC through its own macro. The feature
// test is nested because a compiler without __has_feature could not parse the call in the same
// condition.
#define VARROW_LSAN 1
#endif
#endif
#ifdef VARROW_LSAN
#include <sanitizer/lsan_interface.h>
#endif

namespace varrow {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the watcher's passes (each starts with an enumeration) around the real X11 view.
struct PassCounter {
  // Raised when a pass begins, so a count of n means that pass n has started and pass n - 1 has
  // ended.
  std::atomic<int> passes{0};
  // Shared ownership keeps the counter alive after the view is gone, so the test can still read
  // these flags once the watcher has been destroyed.
  std::atomic<bool> destroyed{false};
  std::atomic<bool> usedAfterDestruction{false};
};

// Stands between the watcher and the real view. It forwards each call unchanged and notes passes
// and its own destruction, which lets a test wait for passes instead of guessing at sleep times.
class CountingWindows : public CTopLevelWindows {
 public:
  CountingWindows(std::unique_ptr<CTopLevelWindows> realWindows, std::shared_ptr<PassCounter> passCounter)
      : real(std::move(realWindows)), counter(std::move(passCounter)) {}
  // The body runs before the members are destroyed, so the flag is set before the real view goes.
  ~CountingWindows() override { counter->destroyed = true; }
  void Enumerate(std::vector<TopLevelWindow>& windows) override {
    // Only noted here, as this runs on the watcher's thread; the test checks it after the stop.
    if (counter->destroyed) counter->usedAfterDestruction = true;
    ++counter->passes;
    real->Enumerate(windows);
  }
  bool ReadTitle(TopLevelWindow window, std::string& title) override { return real->ReadTitle(window, title); }
  void PostClose(TopLevelWindow window) override { real->PostClose(window); }

 private:
  std::unique_ptr<CTopLevelWindows> real;
  std::shared_ptr<PassCounter> counter;
};

// Which property holds the title and with which type, since the type decides how its bytes are to
// be read.
enum class TitleProperty { WmNameString, WmNameCompoundText, NetWmName };

// One window to make and what should become of it. MakeWindow ignores the expectation and the
// description; they serve the test's checks and messages.
struct WantedWindow {
  const char* what;
  TitleProperty property;
  std::string title;  // as the property holds it: Latin-1 for WM_NAME, UTF-8 for _NET_WM_NAME
  bool closed;
  // When false the window gets no WM_PROTOCOLS entry, so it does not announce that it understands
  // a close request.
  bool takesDelete = true;
  std::string wmNameToo = "";  // a WM_NAME beside _NET_WM_NAME
};

// One X server serves the whole suite, while each test has its own connection, windows and
// counter. The test's connection creates the windows and so receives the close requests that the
// watcher sends over another connection.
class X11WatcherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::XvfbServer;
    // The outcome is kept instead of asserted, so that SetUp can report it for each test together
    // with the server's message.
    if (test::XvfbServer::Installed()) serverUp = server->Start(serverError);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    if (!test::XvfbServer::Installed()) {
      // scripts/setup installs it; in CI a missing Xvfb is a fault, not a reason to skip.
      const char* ci = std::getenv("CI");
      // Either macro returns from SetUp, and GoogleTest then leaves out the test body.
      if (ci && std::string(ci) == "true") FAIL() << "Xvfb is not installed (Debian package xvfb)";
      GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb; scripts/setup installs it)";
    }
    ASSERT_TRUE(serverUp) << serverError;
    display = XOpenDisplay(server->Display().c_str());
    ASSERT_NE(display, nullptr) << server->Display();
    root = DefaultRootWindow(display);
    // A server gives all its clients the same atom for a name, so these can be compared with what
    // the watcher sends. False creates the atom if no one has used the name yet.
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    compoundText = XInternAtom(display, "COMPOUND_TEXT", False);
    clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
  }

  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when no connection was opened.
    if (!display) return;
    // The root window belongs to the shared server, so a list left on it could steer the next
    // test's watcher.
    XDeleteProperty(display, root, clientList);
    // Newest first, so a child goes before its parent. Destroying the parent takes the child
    // along, and destroying that child again would be an X error, which by default ends the
    // process.
    for (auto window = made.rbegin(); window != made.rend(); ++window) XDestroyWindow(display, *window);
    XCloseDisplay(display);
  }

  // The watcher owns the counting view, which owns the real one; the test keeps its share of the
  // counter. The caller must hold the result, as dropping it stops the watcher.
  std::unique_ptr<CHardwareWizardCloser> StartWatcher() {
    std::unique_ptr<CTopLevelWindows> real = OpenX11TopLevelWindows(server->Display().c_str());
    EXPECT_NE(real, nullptr);
    return std::make_unique<CHardwareWizardCloser>(std::make_unique<CountingWindows>(std::move(real), counter));
  }

  // Waits for the count since the start, not for that many further passes. Returns false after
  // five seconds, so a stuck watcher fails the test instead of hanging it.
  bool WaitForPasses(int count) {
    const auto until = Clock::now() + 5s;
    while (counter->passes.load() < count) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Creates a window as the row describes it, under the root unless a parent is given. Xlib may
  // hold the requests back in its buffer, so callers sync before they rely on the window.
  Window MakeWindow(const WantedWindow& want, Window parent = 0) {
    Window window = XCreateSimpleWindow(display, parent ? parent : root, 0, 0, 120, 80, 0, 0, 0);
    made.push_back(window);
    if (want.takesDelete) {
      Atom protocols[] = {wmDeleteWindow};
      XSetWMProtocols(display, window, protocols, 1);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(want.title.data());
    // With format 8 the length counts bytes, not characters, so an accented letter in UTF-8 counts
    // as two.
    const int length = static_cast<int>(want.title.size());
    switch (want.property) {
      case TitleProperty::WmNameString:
        XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes, length);
        break;
      case TitleProperty::WmNameCompoundText:
        XChangeProperty(display, window, XA_WM_NAME, compoundText, 8, PropModeReplace, bytes, length);
        break;
      case TitleProperty::NetWmName:
        XChangeProperty(display, window, netWmName, utf8String, 8, PropModeReplace, bytes, length);
        break;
    }
    if (!want.wmNameToo.empty()) {
      XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(want.wmNameToo.data()),
                      static_cast<int>(want.wmNameToo.size()));
    }
    // Mapped last, so the title and protocols are already in place when the window is shown.
    XMapWindow(display, window);
    return window;
  }

  // Reads every close request that has arrived: window -> count.
  void DrainCloseRequests(std::map<Window, int>& requests, std::map<Window, Clock::time_point>* firstSeen = nullptr) {
    // XPending sends what is buffered and does not block, so XNextEvent is called only when an
    // event is there. Counts add up across calls unless the caller clears the map.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != ClientMessage) continue;
      const XClientMessageEvent& message = event.xclient;
      EXPECT_EQ(message.message_type, wmProtocols);
      EXPECT_EQ(message.format, 32);
      EXPECT_EQ(static_cast<Atom>(message.data.l[0]), wmDeleteWindow);
      // Notes the time of the first request alone; later ones for the same window only raise the
      // count.
      if (++requests[message.window] == 1 && firstSeen) (*firstSeen)[message.window] = Clock::now();
    }
  }

  // Waits until a pass that began after the windows existed has ended, then reads what came.
  // The watcher syncs after each request, so whatever it sent is queued for us before the
  // reply to our own sync.
  void CollectAfterOnePass(std::map<Window, int>& requests, std::map<Window, Clock::time_point>* firstSeen) {
    XSync(display, False);
    // Two more passes are needed, not one. If the count is 4, pass 4 may have listed the windows
    // before they existed; pass 5 starts afterwards, and a count of 6 shows that it has ended.
    const int before = counter->passes.load();
    const auto until = Clock::now() + 5s;
    while (counter->passes.load() < before + 2 && Clock::now() < until) {
      // Read inside the loop so that firstSeen is close to the arrival and not to the end of the
      // wait.
      DrainCloseRequests(requests, firstSeen);
      std::this_thread::sleep_for(1ms);
    }
    // The loop also ends at its time limit, and this tells the two endings apart.
    ASSERT_GE(counter->passes.load(), before + 2) << "the watcher made no pass";
    XSync(display, False);
    DrainCloseRequests(requests, firstSeen);
  }

  static test::XvfbServer* server;
  static bool serverUp;
  static std::string serverError;

  std::shared_ptr<PassCounter> counter = std::make_shared<PassCounter>();
  Display* display = nullptr;
  Window root = 0;
  std::vector<Window> made;
  Atom wmProtocols = None, wmDeleteWindow = None, netWmName = None, utf8String = None, compoundText = None,
       clientList = None;
};

test::XvfbServer* X11WatcherTest::server = nullptr;
bool X11WatcherTest::serverUp = false;
std::string X11WatcherTest::serverError;

TEST_F(X11WatcherTest, TheFirstPassAfterAWindowAppearsAsksTheMatchingOnesToClose) {
  // Near misses stand beside the matches. Another case or a trailing blank is no match, a lone E9
  // byte is not valid UTF-8, and a _NET_WM_NAME that does not match wins over a WM_NAME that
  // would.
  const std::vector<WantedWindow> wants = {
      {"English wizard", TitleProperty::WmNameString, "Found New Hardware Wizard", true},
      {"lower case", TitleProperty::WmNameString, "found new hardware wizard", false},
      {"trailing blank", TitleProperty::WmNameString, "Found New Hardware Wizard ", false},
      {"French wizard as UTF-8 _NET_WM_NAME", TitleProperty::NetWmName,
       "Assistant Mat\xC3\xA9riel d\xC3\xA9tect\xC3\xA9", true},
      {"French hardware as Latin-1 WM_NAME", TitleProperty::WmNameString, "Installation mat\xE9rielle", true},
      {"Latin-1 bytes in a UTF-8 _NET_WM_NAME", TitleProperty::NetWmName, "Installation mat\xE9rielle", false},
      {"plain compound text", TitleProperty::WmNameCompoundText, "Software Installation", true},
      {"_NET_WM_NAME before WM_NAME", TitleProperty::NetWmName, "Varrow", false, true, "Hardware Installation"},
      {"no WM_DELETE_WINDOW", TitleProperty::WmNameString, "Hardware Installation", false, false},
  };
  auto watcher = StartWatcher();
  // The watcher is already running when the windows appear, as it would be when a wizard pops up.
  ASSERT_TRUE(WaitForPasses(1));

  std::map<Window, const WantedWindow*> windows;
  for (const WantedWindow& want : wants) windows[MakeWindow(want)] = &want;
  // Only top-level windows are watched.
  const WantedWindow inner{"child window", TitleProperty::WmNameString, "Hardware Installation", false};
  // The parent is the first window made. The child has a matching title and accepts close
  // requests, so only its place below another window should spare it.
  windows[MakeWindow(inner, made.front())] = &inner;
  XSync(display, False);
  // Taken after the sync, when the server has handled the windows, so the recorded delay leaves
  // out their creation.
  const auto shown = Clock::now();

  std::map<Window, int> requests;
  std::map<Window, Clock::time_point> firstSeen;
  CollectAfterOnePass(requests, &firstSeen);
  for (const auto& [window, want] : windows) {
    // A key in the map means at least one request; the number is left open, since more than one
    // pass may have run.
    EXPECT_EQ(requests.count(window) == 1, want->closed) << want->what;
    if (want->closed && firstSeen.count(window)) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(firstSeen[window] - shown).count();
      // The delay is written to the test report and not checked against a limit.
      RecordProperty(std::string("close_request_ms: ") + want->what, static_cast<int>(ms));
    }
  }
  for (const auto& [window, count] : requests)
    EXPECT_TRUE(windows.count(window)) << "a close request went to a window the test did not make";

  // A window still there is asked again on the next passes.
  const Window wizard = made.front();
  // The map is not cleared in between, so a higher count means that new requests came.
  const int first = requests[wizard];
  CollectAfterOnePass(requests, nullptr);
  EXPECT_GT(requests[wizard], first);
}

TEST_F(X11WatcherTest, TheWindowManagersClientListIsTheListOfTopLevelWindows) {
  const WantedWindow listed{"listed", TitleProperty::WmNameString, "Found New Hardware Wizard", true};
  const WantedWindow unlisted{"not listed", TitleProperty::WmNameString, "Found New Hardware Wizard", false};
  const Window a = MakeWindow(listed);
  const Window b = MakeWindow(unlisted);
  // Xlib takes format 32 data as an array of long, which is the width of Window, so the address of
  // one window serves as a list of one.
  XChangeProperty(display, root, clientList, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&a),
                  1);
  XSync(display, False);
  auto watcher = StartWatcher();

  std::map<Window, int> requests;
  CollectAfterOnePass(requests, nullptr);
  EXPECT_GE(requests[a], 1);
  // Both windows have the same title and protocols, so absence from the list is all that can keep
  // this one from being asked.
  EXPECT_EQ(requests.count(b), 0u);

  // Without the list (no window manager), the children of the root window are looked at.
  XDeleteProperty(display, root, clientList);
  // Cleared so that requests from the first half cannot satisfy the checks below.
  requests.clear();
  CollectAfterOnePass(requests, nullptr);
  EXPECT_GE(requests[a], 1);
  EXPECT_GE(requests[b], 1);
}

TEST_F(X11WatcherTest, DestroyingTheWatcherStopsItsThreadAfterThePassUnderWay) {
  const WantedWindow want{"wizard", TitleProperty::WmNameString, "Found New Hardware Wizard", true};
  MakeWindow(want);
  XSync(display, False);
  auto watcher = StartWatcher();
  // The matching window is there throughout, so the watcher is stopped while it has real work in
  // its passes.
  ASSERT_TRUE(WaitForPasses(5));
  const auto start = Clock::now();
  watcher.reset();
  const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  RecordProperty("stop_ms", static_cast<int>(stopMs));
  EXPECT_TRUE(counter->destroyed.load());
  EXPECT_FALSE(counter->usedAfterDestruction.load());
  // A generous limit: it catches a stop that hangs or waits out many passes, while the exact time
  // goes into the report.
  EXPECT_LT(stopMs, 1000) << "the stop is not bounded by one pass and one sleep";

  // Nothing is asked once it is gone.
  std::map<Window, int> requests;
  XSync(display, False);
  // Requests sent before the stop may still be queued. They are read and thrown away, so anything
  // that arrives during the sleep was sent after it.
  DrainCloseRequests(requests);
  requests.clear();
  std::this_thread::sleep_for(50ms);
  XSync(display, False);
  DrainCloseRequests(requests);
  EXPECT_TRUE(requests.empty());
}

TEST_F(X11WatcherTest, ALostServerLeavesTheWatcherRunningWithNoWindows) {
  // A server of its own, since stopping the shared one would break the other tests.
  test::XvfbServer other;
  std::string error;
  ASSERT_TRUE(other.Start(error)) << error;
#ifdef VARROW_LSAN
  // The connection to a lost server is left open on purpose.
  __lsan_disable();
#endif
  std::unique_ptr<CTopLevelWindows> real = OpenX11TopLevelWindows(other.Display().c_str());
#ifdef VARROW_LSAN
  // Leak checking is back on before the watcher is built, so the watcher's own memory is still
  // checked.
  __lsan_enable();
#endif
  ASSERT_NE(real, nullptr);
  auto watcher = std::make_unique<CHardwareWizardCloser>(std::make_unique<CountingWindows>(std::move(real), counter));
  ASSERT_TRUE(WaitForPasses(2));
  // Xlib by default ends the process when a connection is lost, so reaching the next lines is
  // already part of the result.
  other.Stop();
  // The program goes on: the passes continue, and the watcher stops as usual.
  const int after = counter->passes.load();
  // Three passes beyond the count read after the stop, so at least two of them began without a
  // server.
  EXPECT_TRUE(WaitForPasses(after + 3));
  watcher.reset();
  EXPECT_TRUE(counter->destroyed.load());
}

// A plain TEST without the fixture, as it needs no X server and so runs where Xvfb is missing too.
TEST(X11WatcherNoDisplay, RunsClosingNothingAndSaysSoOnce) {
  testing::internal::CaptureStderr();
  std::unique_ptr<CTopLevelWindows> first = OpenX11TopLevelWindows(":59999");
  std::unique_ptr<CTopLevelWindows> second = OpenX11TopLevelWindows("");
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  // Compares the whole output, so a second message from the second failed call would make it
  // differ.
  EXPECT_EQ(said, "varrow: cannot open the X display \":59999\"; the hardware-wizard watcher closes no window\n");
  // The watcher itself still runs and stops.
  CHardwareWizardCloser watcher(std::move(first));
}

}  // namespace
}  // namespace varrow
