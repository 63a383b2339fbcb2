/*
 * Carries bytes between a Core and its tools through pseudo-terminals, TCP sockets and UDP probes.
 * Start() prepares the descriptors, then launches a thread whose Run() loop polls them together
 * with the wake eventfd. Serial, USB and TCP input is queued, released at the throttled line rate
 * and passed to Core::Receive; answers from Receive and Core::Tick are queued and written out
 * under a pacer of their own. The USB variant also keeps a device tree under a chosen root and
 * removes and recreates it around printer restarts. Stop() ends the thread before closing the
 * descriptors it uses.
 */
#include "sim/transports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <vector>

namespace varrow::sim {
namespace fs = std::filesystem;
namespace {

// Turns a termios speed constant into its number. A speed that is not listed here gives 0, the
// same value as an unread speed.
int SpeedOf(speed_t s) {
  switch (s) {
    case B50:
      return 50;
    case B300:
      return 300;
    case B600:
      return 600;
    case B1200:
      return 1200;
    case B2400:
      return 2400;
    case B4800:
      return 4800;
    case B9600:
      return 9600;
    case B19200:
      return 19200;
    case B38400:
      return 38400;
    case B57600:
      return 57600;
    case B115200:
      return 115200;
    case B230400:
      return 230400;
    default:
      return 0;
  }
}

// An eventfd turns readable once its counter is above zero. Nothing here reads the counter back,
// so a poll that starts after the call also returns at once.
void Wake(int fd) {
  const std::uint64_t one = 1;
  if (fd >= 0) (void)!write(fd, &one, sizeof one);
}

// Reads errno, so it has to run before any cleanup call that could overwrite it.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Keeps the low 16 bits as four lower-case digits with leading zeros: 0x2D37 gives "2d37" and 1
// gives "0001".
std::string Hex4(int v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v & 0xFFFF);
  return text;
}

// Takes dotted IPv4 text only; a host name such as "localhost" fails because nothing is resolved.
bool ParseIpv4(const std::string& address, in_addr& out) { return inet_pton(AF_INET, address.c_str(), &out) == 1; }

// Writes what it can of `queue` to a non-blocking descriptor, paced; false on a hard error.
bool Drain(int fd, std::deque<std::uint8_t>& queue, Pacer& pacer, int baud) {
  while (!queue.empty()) {
    // The pacer is charged here for all n bytes, before the write shows how many the descriptor
    // takes.
    std::size_t n = pacer.Allow(std::min<std::size_t>(queue.size(), 4096), baud);
    if (n == 0) return true;
    std::uint8_t buffer[4096];
    std::copy_n(queue.begin(), n, buffer);
    ssize_t w = ::write(fd, buffer, n);
    // A full descriptor or an interrupted call is no failure: the bytes are still queued and go
    // out on a later turn.
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    queue.erase(queue.begin(), queue.begin() + w);
    if (static_cast<std::size_t>(w) < n) return true;
  }
  return true;
}

}  // namespace

// A token bucket: time earns credit, moved bytes spend it, and the fraction left over carries to
// the next call. At 38400 baud perMs is 3.84, so 5 ms after an empty bucket the credit is 19.2; 19
// bytes may move and 0.2 stays.
std::size_t Pacer::Allow(std::size_t wanted, int baud) {
  if (baud <= 0) return wanted;
  const std::uint64_t now = NowMs();
  const double perMs = baud / 10.0 / 1000.0;
  if (lastMs == 0) lastMs = now;
  // The cap is 10 ms worth of bytes, so an idle line cannot save up a long burst. It never falls
  // below 1: at 300 baud 10 ms earns just 0.3, and a cap that low would never let a byte through.
  credit = std::min(credit + static_cast<double>(now - lastMs) * perMs, std::max(1.0, perMs * 10));
  lastMs = now;
  const std::size_t n = std::min(wanted, static_cast<std::size_t>(credit));
  credit -= static_cast<double>(n);
  return n;
}

bool IsLoopback(const std::string& address) {
  in_addr a{};
  return ParseIpv4(address, a) && (ntohl(a.s_addr) >> 24) == 127;
}

// The eventfd must exist before the thread starts, because Run() polls it and the stop callback
// writes to it. On failure it is closed again and `wake` returns to -1.
bool Transport::StartLink(std::string& error) {
  wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    error = ErrnoText("eventfd");
    return false;
  }
  if (link.Start([this] { Run(); }, [this] { Wake(wake); })) return true;
  error = "no thread for the link";
  close(wake);
  wake = -1;
  return false;
}

// The link is stopped while `wake` is still open, since the callback has to write to it. A second
// call finds -1 and closes nothing, so an explicit Stop() followed by the destructor works.
void Transport::StopLink() {
  link.Stop();
  if (wake >= 0) close(wake);
  wake = -1;
}

// ---- PTY -------------------------------------------------------------------------------

PtyTransport::PtyTransport(Core& printer, bool usbPrinter, UsbPlace where)
    : core(printer), usb(usbPrinter), place(std::move(where)) {
  // The atomic copy can be read from other threads and may move on after a restart, while
  // place.index keeps the first value.
  usbIndex = place.index;
}

// The stop belongs in this destructor: the thread runs this class's Run() on this class's members,
// which are gone by the time the base destructor runs.
PtyTransport::~PtyTransport() { Stop(); }

// Opens both ends of the PTY and publishes the slave path last, once the line is set up. A failure
// closes whatever was opened, after the error text has been taken from errno.
bool PtyTransport::OpenPty(std::string& error) {
  master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) {
    error = ErrnoText("posix_openpt");
    return false;
  }
  if (grantpt(master) != 0 || unlockpt(master) != 0) {
    error = ErrnoText("unlockpt");
    ClosePty();
    return false;
  }
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) {
    error = ErrnoText("ptsname");
    ClosePty();
    return false;
  }
  // Our own slave descriptor keeps the line up while the tool opens and closes it.
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = ErrnoText(std::string("open ") + name);
    ClosePty();
    return false;
  }
  termios t{};
  tcgetattr(slave, &t);
  // Raw mode turns off echo and character translation, which would otherwise send answers back as
  // input and alter binary data.
  cfmakeraw(&t);
  if (!usb) {
    // Packet mode with EXTPROC: every change of the line settings is reported to us.
    t.c_lflag |= EXTPROC;
    int on = 1;
    // From here on a read of the master starts with a control byte, which ReadMaster() strips for
    // serial links. The USB variant stays out of packet mode and reads plain data.
    ioctl(master, TIOCPKT, &on);
  }
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(slave, TCSANOW, &t);
  // The link thread reopens the PTY after a USB restart while other threads may call SlavePath(),
  // so the string is guarded.
  std::lock_guard<std::mutex> lock(pathMutex);
  slavePath = name;
  return true;
}

// Copes with a half-opened pair and with repeated calls, as the descriptors go back to -1. Closing
// the master also hangs up a slave that the tool still holds open.
void PtyTransport::ClosePty() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
  slave = master = -1;
  std::lock_guard<std::mutex> lock(pathMutex);
  slavePath.clear();
}

std::string PtyTransport::SlavePath() {
  std::lock_guard<std::mutex> lock(pathMutex);
  return slavePath;
}

// Builds a sysfs-like tree under place.root. Index 0 gives lp0 on port 1-1, with its entry at
// sys/devices/varrow-sim/usb1/1-1/1-1:1.0/usbmisc/lp0. The PTY must already be open, because the
// device node links to its slave path.
bool PtyTransport::CreateUsbEntries(std::string& error) {
  const Profile& p = core.GetProfile();
  const int index = usbIndex.load();
  const std::string lp = "lp" + std::to_string(index);
  const std::string port = "1-" + std::to_string(index + 1);
  const fs::path root(place.root);
  const fs::path device = root / "sys/devices/varrow-sim/usb1" / port;
  const fs::path interface = device / (port + ":1.0");
  const fs::path misc = interface / "usbmisc" / lp;
  std::error_code ec;
  fs::create_directories(misc, ec);
  fs::create_directories(root / "sys/class/usbmisc", ec);
  fs::create_directories(root / "dev/usb", ec);
  if (ec) {
    error = "cannot create the USB tree under " + place.root + ": " + ec.message();
    return false;
  }
  // The ids live in the USB device folder (lpN/device/..); the interface folder repeats them.
  for (const fs::path& folder : {device, interface}) {
    WriteText(folder / "idVendor", Hex4(p.usbVendorId) + "\n");
    WriteText(folder / "idProduct", Hex4(p.usbProductId) + "\n");
    WriteText(folder / "serial", p.usbSerial + "\n");
  }
  WriteText(device / "product", p.identity + "\n");
  WriteText(misc / "dev", "180:" + std::to_string(index) + "\n");
  // The link sits in usbmisc/lpN, so three steps up reach the port folder and the last part goes
  // back down into the interface folder. Being relative, it resolves wherever the root lies.
  fs::create_directory_symlink("../../../" + port + ":1.0", misc / "device", ec);
  const fs::path classLink = root / "sys/class/usbmisc" / lp;
  const fs::path node = root / "dev/usb" / lp;
  // Creating a symlink fails when the name exists, so links left from an earlier run are removed
  // first; a missing one is no error.
  fs::remove(classLink, ec);
  fs::remove(node, ec);
  fs::create_directory_symlink("../../devices/varrow-sim/usb1/" + port + "/" + port + ":1.0/usbmisc/" + lp, classLink,
                               ec);
  if (!ec) fs::create_symlink(SlavePath(), node, ec);
  if (ec) {
    error = "cannot create " + node.string() + ": " + ec.message();
    return false;
  }
  // Set last, so a thread that sees true finds the node and the class link in place.
  usbPresent = true;
  core.Note(EventKind::Info, "USB device arrived as " + lp);
  return true;
}

// Works from the current usbIndex, so the index may change only after this has run. The class link
// and the node go before the tree they belong to, and errors are ignored because an entry may
// already be missing.
void PtyTransport::RemoveUsbEntries() {
  const int index = usbIndex.load();
  const std::string lp = "lp" + std::to_string(index);
  const fs::path root(place.root);
  std::error_code ec;
  fs::remove(root / "sys/class/usbmisc" / lp, ec);
  fs::remove(root / "dev/usb" / lp, ec);
  fs::remove_all(root / "sys/devices/varrow-sim/usb1" / ("1-" + std::to_string(index + 1)), ec);
  usbPresent = false;
  core.Note(EventKind::Info, "USB device " + lp + " left");
}

// The order is PTY, USB entries, thread: the node needs the slave path, and the thread uses both.
// A failure undoes the finished steps in reverse.
bool PtyTransport::Start(std::string& error) {
  if (!OpenPty(error)) return false;
  if (usb && !CreateUsbEntries(error)) {
    ClosePty();
    return false;
  }
  if (StartLink(error)) return true;
  if (usb) RemoveUsbEntries();
  ClosePty();
  return false;
}

void PtyTransport::Stop() {
  // The thread has to end first: it uses the master and could bring the USB entries back while
  // they are being removed here.
  StopLink();
  if (usb && usbPresent) RemoveUsbEntries();
  ClosePty();
}

// What the link thread carries from one turn to the next.
struct PtyTransport::Link {
  std::unique_ptr<Session> session;
  // `rx` holds bytes read but not yet released to the Core by the pacer; `tx` holds answers not
  // yet written.
  std::deque<std::uint8_t> rx, tx;
  Pacer rxPace, txPace;
  std::uint32_t generation = 0;
  // Times in milliseconds for leaving and for having left; 0 means that step is not pending.
  std::uint64_t leaveAt = 0, leftAt = 0;
  int earlierSpeed = 0;
  bool lineChanged = false;
};

void PtyTransport::Run() {
  Link link;
  link.session = std::make_unique<Session>(usb ? LinkKind::Usb : LinkKind::Serial);
  link.generation = core.Generation();
  while (!Stopping()) {
    int baud = core.ThrottleBaud();
    pollfd fds[2] = {{wake, POLLIN, 0}, {master, 0, 0}};
    nfds_t count = 1;
    if (master >= 0) {
      fds[1].events = static_cast<short>(POLLIN | (link.tx.empty() ? 0 : POLLOUT));
      count = 2;
    }
    // The timeout is always short because Tick() and the restart check need turns without input
    // too. Queued bytes under a throttle shorten it to 1 ms so they flow evenly; both values stay
    // under the 10 ms of credit the pacer can hold.
    const bool paced = baud > 0 && (!link.rx.empty() || !link.tx.empty());
    poll(fds, count, paced ? 1 : 5);
    if (Stopping()) break;
    baud = core.ThrottleBaud();  // a plan set while we waited applies to what just arrived
    const std::uint64_t now = NowMs();
    // While the USB device is away the master is -1, and the loop waits on `wake` alone until
    // FollowRestarts() reopens the PTY.
    if (master >= 0) Serve(link, fds[1].revents, baud);
    if (usb) FollowRestarts(link, now);
  }
}

// Reads until the non-blocking master is empty, but at most 16 times, so a tool that keeps writing
// cannot hold up the answers. The buffer has room for 4096 bytes plus the control byte of packet
// mode.
void PtyTransport::ReadMaster(Link& link) {
  std::uint8_t buffer[4097];
  for (int packets = 0; packets < 16; ++packets) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    if (usb) {
      link.rx.insert(link.rx.end(), buffer, buffer + n);
    } else if (buffer[0] == TIOCPKT_DATA) {
      link.rx.insert(link.rx.end(), buffer + 1, buffer + n);
    } else if (buffer[0] & TIOCPKT_IOCTL) {
      link.lineChanged = true;
    }
  }
}

void PtyTransport::Serve(Link& link, short revents, int baud) {
  if (revents & POLLIN) ReadMaster(link);
  // A hang-up makes poll() return at once, so this short sleep keeps the loop from spinning.
  if (revents & POLLHUP) usleep(2000);
  int speed = 0;
  if (!usb) {
    termios t{};
    // On Linux, asking the master gives the settings of the slave side, which is where the tool
    // sets its speed.
    if (tcgetattr(master, &t) == 0) speed = SpeedOf(cfgetispeed(&t));
  }
  if (const std::size_t n = link.rxPace.Allow(link.rx.size(), baud); n > 0) {
    std::vector<std::uint8_t> chunk(link.rx.begin(), link.rx.begin() + static_cast<std::ptrdiff_t>(n));
    link.rx.erase(link.rx.begin(), link.rx.begin() + static_cast<std::ptrdiff_t>(n));
    // The chunk is judged by the speed now, the speed before and whether a change was noticed. The
    // flag is cleared afterwards, so one notice counts for one chunk.
    LinkOutput out = core.Receive(*link.session, chunk.data(), chunk.size(),
                                   Core::LineSpeed{speed, link.earlierSpeed, link.lineChanged});
    link.lineChanged = false;
    link.tx.insert(link.tx.end(), out.bytes.begin(), out.bytes.end());
  }
  LinkOutput out = core.Tick(*link.session);
  link.tx.insert(link.tx.end(), out.bytes.begin(), out.bytes.end());
  Drain(master, link.tx, link.txPace, baud);
  if (link.rx.empty()) {
    // Sampled after the change notices read above: the line as it stands now. The system shows
    // a new speed a moment before it raises its notice, which then comes with the bytes sent at
    // that speed and passes them as a change that came back; so a notice still to come keeps
    // the earlier speed, and the line counts as settled (for those who wait for it) only once a
    // whole turn went by at that speed without one.
    const bool noticed = link.lineChanged;
    link.lineChanged = false;
    if (!usb) ReadMaster(link);
    if (!link.lineChanged) {
      // Going from 9600 to 38400 with no bytes waiting, the turn that reads the notice just moves
      // earlierSpeed to 38400. The next turn finds both speeds equal and no notice, and publishes
      // 38400 as idle.
      if (!noticed && speed == link.earlierSpeed) idleSpeed = speed;
      link.earlierSpeed = speed;
    }
  }
}

// A restart makes the USB device leave and come back, possibly under another lp index.
void PtyTransport::FollowRestarts(Link& link, std::uint64_t now) {
  const std::uint32_t g = core.Generation();
  if (g != link.generation) {
    link.generation = g;
    if (usbPresent && link.leaveAt == 0) link.leaveAt = now + 50;  // time for a last answer to be read
  }
  if (link.leaveAt && now >= link.leaveAt && usbPresent) {
    RemoveUsbEntries();
    ClosePty();
    // Bytes from before the restart must not reach the device that comes back.
    link.rx.clear();
    link.tx.clear();
    link.leaveAt = 0;
    link.leftAt = now;
  }
  if (!usbPresent && link.leftAt && now >= link.leftAt + 100 && core.Mode() != PrinterMode::Restarting) {
    std::string error;
    if (place.newIndexOnReturn) usbIndex = usbIndex.load() + 1;
    if (OpenPty(error) && CreateUsbEntries(error)) {
      // The returning device starts with a fresh session, and taking the current generation keeps
      // a restart that happened meanwhile from making it leave again.
      link.session = std::make_unique<Session>(LinkKind::Usb);
      link.generation = core.Generation();
      link.leftAt = 0;
    } else {
      core.Note(EventKind::Protocol, "USB device could not come back: " + error);
      link.leftAt = now;  // try again later
    }
  }
}

// ---- TCP -------------------------------------------------------------------------------

TcpTransport::~TcpTransport() { Stop(); }

// Refuses non-loopback addresses before a socket is opened. Port 0 lets the system choose, so the
// bound port is read back with getsockname() before the thread starts and is then returned.
int TcpTransport::Start(const std::string& address, int port, std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!ParseIpv4(address, a.sin_addr) || !IsLoopback(address)) {
    error = "the TCP address must be a loopback address (127.x.x.x): " + address;
    return -1;
  }
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 8) != 0) {
    error = ErrnoText("TCP " + address + ":" + std::to_string(port));
    if (listener >= 0) close(listener);
    listener = -1;
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  if (!StartLink(error)) {
    close(listener);
    listener = -1;
    return -1;
  }
  return ntohs(a.sin_port);
}

// Run() may already have closed the listener and set it to -1 when the printer went off. The
// connections belong to Run(), which closes them as it ends.
void TcpTransport::Stop() {
  StopLink();
  if (listener >= 0) close(listener);
  listener = -1;
}

// Serves every connection from one thread, each with its own session, queues and pacers. `closing`
// marks one to be dropped, but it is closed only once its `tx` is empty, so a last answer can
// still go out.
void TcpTransport::Run() {
  struct Connection {
    int fd;
    std::uint32_t generation;
    std::unique_ptr<Session> session;
    std::deque<std::uint8_t> tx;
    Pacer rxPace, txPace;
    std::deque<std::uint8_t> rx;
    bool closing = false;
  };
  std::vector<std::unique_ptr<Connection>> connections;
  while (!Stopping()) {
    const int baud = core.ThrottleBaud();
    std::vector<pollfd> fds = {{wake, POLLIN, 0}, {listener, POLLIN, 0}};
    // Connection i sits at fds[i + 2], after `wake` and the listener. A listener of -1 is ignored
    // by poll().
    for (auto& c : connections) fds.push_back({c->fd, static_cast<short>(POLLIN | (c->tx.empty() ? 0 : POLLOUT)), 0});
    poll(fds.data(), fds.size(), baud > 0 ? 1 : 5);
    if (Stopping()) break;
    // A printer that is off refuses connections rather than letting them hang.
    if (listener >= 0 && core.Off()) {
      close(listener);
      listener = -1;
    }
    if (listener >= 0 && (fds[1].revents & POLLIN)) {
      int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        // An answer goes out as written: the tail of a long one held back for the tool's delayed
        // acknowledgement would stall every read-back.
        const int noDelay = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->generation = core.Generation();
        c->session = std::make_unique<Session>(LinkKind::Tcp);
        connections.push_back(std::move(c));
      }
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = *connections[i];
      // A connection accepted in this turn was not polled: with one older connection fds has 3
      // entries, and the new one would need fds[3]. It gets no events until the next turn.
      const short revents = i + 2 < fds.size() && fds[i + 2].fd == c.fd ? fds[i + 2].revents : 0;
      // Input is checked before hang-up, because both can be set while unread bytes remain.
      if (revents & POLLIN) {
        std::uint8_t buffer[4096];
        ssize_t n = read(c.fd, buffer, sizeof buffer);
        if (n > 0) {
          c.rx.insert(c.rx.end(), buffer, buffer + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
          c.closing = true;
          c.tx.clear();
        }
      } else if (revents & (POLLHUP | POLLERR)) {
        c.closing = true;
        c.tx.clear();
      }
      if (const std::size_t n = c.rxPace.Allow(c.rx.size(), baud); n > 0 && !c.closing) {
        std::vector<std::uint8_t> chunk(c.rx.begin(), c.rx.begin() + static_cast<std::ptrdiff_t>(n));
        c.rx.erase(c.rx.begin(), c.rx.begin() + static_cast<std::ptrdiff_t>(n));
        LinkOutput out = core.Receive(*c.session, chunk.data(), chunk.size(), 0);
        c.tx.insert(c.tx.end(), out.bytes.begin(), out.bytes.end());
        // A drop discards the queued answer as well, unlike a restart, which lets `tx` empty
        // first.
        if (out.drop) {
          c.closing = true;
          c.tx.clear();
        }
      }
      LinkOutput out = core.Tick(*c.session);
      c.tx.insert(c.tx.end(), out.bytes.begin(), out.bytes.end());
      // A restart drops the connection once the last answer is out.
      if (core.Generation() != c.generation) c.closing = true;
      if (!Drain(c.fd, c.tx, c.txPace, baud)) c.tx.clear();
    }
    // Closed connections are removed after the service loop, since erasing inside it would break
    // the match between connections and fds.
    for (auto it = connections.begin(); it != connections.end();) {
      if ((*it)->closing && (*it)->tx.empty()) {
        close((*it)->fd);
        it = connections.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : connections) close(c->fd);
}

// ---- Discovery -------------------------------------------------------------------------

DiscoveryTransport::~DiscoveryTransport() { Stop(); }

// Follows the same steps as the TCP start: loopback check, bind, port read back, then the thread.
int DiscoveryTransport::Start(const std::string& address, int port, std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!ParseIpv4(address, a.sin_addr) || !IsLoopback(address)) {
    error = "the discovery address must be a loopback address (127.x.x.x): " + address;
    return -1;
  }
  probeSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int on = 1;
  setsockopt(probeSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (probeSocket < 0 || bind(probeSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = ErrnoText("UDP " + address + ":" + std::to_string(port));
    if (probeSocket >= 0) close(probeSocket);
    probeSocket = -1;
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(probeSocket, reinterpret_cast<sockaddr*>(&a), &len);
  if (!StartLink(error)) {
    close(probeSocket);
    probeSocket = -1;
    return -1;
  }
  return ntohs(a.sin_port);
}

void DiscoveryTransport::Stop() {
  StopLink();
  if (probeSocket >= 0) close(probeSocket);
  probeSocket = -1;
}

void DiscoveryTransport::Run() {
  while (!Stopping()) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {probeSocket, POLLIN, 0}};
    poll(fds, 2, 50);
    if (Stopping()) break;
    if (!(fds[1].revents & POLLIN)) continue;
    char buffer[512] = {};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // One byte of the zeroed buffer is left unread, so the text is terminated even for a datagram
    // that fills it.
    ssize_t n = recvfrom(probeSocket, buffer, sizeof buffer - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // The match is exact up to the first zero byte: "QOR?" followed by a newline is ignored.
    if (n <= 0 || std::strcmp(buffer, "QOR?") != 0) continue;
    // Counts matching probes even when the Core gives an empty reply and nothing is sent.
    ++probes;
    const std::string reply = core.DiscoveryReply();
    if (!reply.empty()) sendto(probeSocket, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

}  // namespace varrow::sim
