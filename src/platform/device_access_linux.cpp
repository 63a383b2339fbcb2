/*
 * Inspects a device path by a trial open, by the group in its file status, and by a walk over
 * /proc that matches each process's open descriptors against it.
 */
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/device_access.h"

namespace varrow {

namespace fs = std::filesystem;

int ProbeOpen(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a serial line's carrier, and O_NOCTTY keeps a
  // terminal from becoming this process's controlling one.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  close(fd);
  return 0;
}

std::string DeviceGroup(const std::string& path) {
  struct stat info{};
  if (stat(path.c_str(), &info) != 0) return "";
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(info.st_gid);
}

std::vector<std::string> DeviceHolders(const std::string& path) {
  std::vector<std::string> holders;
  std::error_code ec;
  // The descriptor links in /proc name the resolved file, so a symlinked device path must be
  // resolved before comparing.
  const fs::path wanted = fs::canonical(path, ec);
  if (ec) return holders;
  const pid_t self = getpid();
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || std::stol(pid) == self) continue;
    std::error_code fdError;
    // A folder this user may not read sets fdError and gives an empty range, so that process is
    // passed over.
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) != wanted) continue;
      std::string name;
      std::getline(std::ifstream(process.path() / "comm"), name);
      holders.push_back(name + " (pid " + pid + ")");
      // One match is enough; a process holding several descriptors is listed once.
      break;
    }
  }
  return holders;
}

}  // namespace varrow
