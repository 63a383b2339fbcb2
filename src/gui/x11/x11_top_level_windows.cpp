#include "gui/x11/x11_top_level_windows.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/hardware_wizard_titles.h"

#if VARROW_HAVE_XLIB
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace varrow {
namespace {

// Said once per process, whoever asks.
void SayOnce(const std::string& line) {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) return;
  std::fprintf(stderr, "varrow: %s\n", line.c_str());
  std::fflush(stderr);
}

#if VARROW_HAVE_XLIB

// Longer titles cannot be any of the six; they are not read whole.
constexpr long kTitleLongs = 256;
constexpr long kClientListLongs = 1L << 16;

// Xlib's error handlers are one for the whole process. On our own connections, errors are the
// expected ones (a window that went away between the list and the title read) and are dropped,
// and a lost server is no reason to end the program (Xlib's default is to exit); everything else
// goes on to the handlers that were there before, Qt's or Xlib's own.
std::mutex handlerMutex;
std::vector<Display*> ourDisplays;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;

bool IsOurs(Display* display) {
  return std::find(ourDisplays.begin(), ourDisplays.end(), display) != ourDisplays.end();
}

int OnXError(Display* display, XErrorEvent* error) {
  XErrorHandler chained = nullptr;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (IsOurs(display)) return 0;
    chained = previousHandler;
  }
  return chained ? chained(display, error) : 0;
}

int OnXIoError(Display* display) {
  XIOErrorHandler chained = nullptr;
  {
    std::lock_guard<std::mutex> lock(handlerMutex);
    // Returning hands over to the connection's exit handler, which marks it lost.
    if (IsOurs(display)) return 0;
    chained = previousIoHandler;
  }
  return chained ? chained(display) : 0;
}

void AddOurDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  if (ourDisplays.empty()) {
    previousHandler = XSetErrorHandler(OnXError);
    previousIoHandler = XSetIOErrorHandler(OnXIoError);
  }
  ourDisplays.push_back(display);
}

void RemoveOurDisplay(Display* display) {
  std::lock_guard<std::mutex> lock(handlerMutex);
  ourDisplays.erase(std::remove(ourDisplays.begin(), ourDisplays.end(), display), ourDisplays.end());
  if (!ourDisplays.empty()) return;
  // Someone may have put handlers of their own in since; theirs stay.
  XErrorHandler current = XSetErrorHandler(previousHandler);
  if (current != OnXError) XSetErrorHandler(current);
  XIOErrorHandler currentIo = XSetIOErrorHandler(previousIoHandler);
  if (currentIo != OnXIoError) XSetIOErrorHandler(currentIo);
  previousHandler = nullptr;
  previousIoHandler = nullptr;
}

class CX11TopLevelWindows : public CTopLevelWindows {
 public:
  explicit CX11TopLevelWindows(Display* openDisplay) : display(openDisplay) {
    root = DefaultRootWindow(display);
    clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    utf8String = XInternAtom(display, "UTF8_STRING", False);
    compoundText = XInternAtom(display, "COMPOUND_TEXT", False);
    wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    AddOurDisplay(display);
    // After a lost server the watcher goes on with no windows.
    XSetIOErrorExitHandler(display, OnConnectionLost, this);
  }

  ~CX11TopLevelWindows() override {
    // A connection whose server is gone cannot be closed (Xlib would wait on it); it is left.
    if (!broken.load()) XCloseDisplay(display);
    RemoveOurDisplay(display);
  }

  void Enumerate(std::vector<TopLevelWindow>& windows) override {
    windows.clear();
    if (broken.load()) return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, root, clientList, 0, kClientListLongs, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    if (status == Success && type == XA_WINDOW && format == 32 && data) {
      // Format 32 items come as longs, whatever the size of long.
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      windows.assign(ids, ids + count);
      XFree(data);
      return;
    }
    if (data) XFree(data);
    if (broken.load()) return;

    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int childCount = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &childCount) && children)
      windows.assign(children, children + childCount);
    if (children) XFree(children);
  }

  bool ReadTitle(TopLevelWindow window, std::string& title) override {
    title.clear();
    if (broken.load()) return false;
    Atom type = None;
    std::string bytes;
    // _NET_WM_NAME, where set, is the title the desktop shows.
    if (ReadText(window, netWmName, type, bytes)) {
      if (type != utf8String) return false;
      title = bytes;
      return true;
    }
    if (!ReadText(window, XA_WM_NAME, type, bytes)) return false;
    if (type == XA_STRING) {
      title = Latin1ToUtf8(bytes);
    } else if (type == utf8String) {
      title = bytes;
    } else if (type == compoundText && IsPlainCompoundText(bytes)) {
      title = Latin1ToUtf8(bytes);
    } else {
      return false;
    }
    return true;
  }

  void PostClose(TopLevelWindow window) override {
    if (broken.load()) return;
    // A window that does not take WM_DELETE_WINDOW cannot be asked to close.
    Atom* protocols = nullptr;
    int protocolCount = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(display, window, &protocols, &protocolCount) && protocols) {
      takesDelete = std::find(protocols, protocols + protocolCount, wmDeleteWindow) != protocols + protocolCount;
    }
    if (protocols) XFree(protocols);
    if (!takesDelete || broken.load()) return;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = wmProtocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(wmDeleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    // Waits for the server to have handed the message on, never for the window's owner.
    XSync(display, False);
  }

 private:
  static void OnConnectionLost(Display*, void* self) { static_cast<CX11TopLevelWindows*>(self)->broken = true; }

  // Compound text in its initial state is Latin-1; escape sequences switch to other character
  // sets, which none of the titles needs.
  static bool IsPlainCompoundText(const std::string& bytes) {
    return std::none_of(bytes.begin(), bytes.end(), [](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return byte == 0x1B || (byte >= 0x80 && byte < 0xA0);
    });
  }

  // An 8-bit text property; false when the window or the property is missing or it is too long.
  bool ReadText(TopLevelWindow window, Atom property, Atom& type, std::string& bytes) {
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    type = None;
    const int status = XGetWindowProperty(display, window, property, 0, kTitleLongs, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data);
    const bool ok = status == Success && type != None && format == 8 && after == 0 && data;
    if (ok) bytes.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return ok;
  }

  Display* display;
  Window root = 0;
  Atom clientList = None;
  Atom netWmName = None;
  Atom utf8String = None;
  Atom compoundText = None;
  Atom wmDeleteWindow = None;
  Atom wmProtocols = None;
  std::atomic<bool> broken{false};
};

#endif

}  // namespace

std::unique_ptr<CTopLevelWindows> OpenX11TopLevelWindows(const char* displayName) {
  const char* name = displayName ? displayName : std::getenv("DISPLAY");
  const std::string closesNothing = "; the hardware-wizard watcher closes no window";
#if VARROW_HAVE_XLIB
  if (!name || !*name) {
    SayOnce("no X display (DISPLAY is not set)" + closesNothing);
    return nullptr;
  }
  Display* display = XOpenDisplay(name);
  if (!display) {
    SayOnce("cannot open the X display \"" + std::string(name) + "\"" + closesNothing);
    return nullptr;
  }
  return std::make_unique<CX11TopLevelWindows>(display);
#else
  (void)name;
  SayOnce("built without X11" + closesNothing);
  return nullptr;
#endif
}

}  // namespace varrow
