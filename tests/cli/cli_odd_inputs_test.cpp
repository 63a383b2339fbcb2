// Odd files where a command expects a package, a template, firmware, a recording, element data
// or a settings file: each is refused with its path and the reason, never waited on, never read
// without a bound, and no file is changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <vector>

#include "cli/cli_fixture.h"

namespace varrow {
namespace {

namespace fs = std::filesystem;

// One command line and how it has to end. The status must match exactly, while the message need
// only occur somewhere in standard error, which is why some messages begin at the file name or
// stop in mid-sentence.
struct OddCase {
  std::string args;
  int status;
  std::string message;  // on standard error
};

// Fills a fresh folder with odd inputs before the test and can describe that folder as a value, so
// that the state before and after a command can be compared. The commands run with a configuration
// folder inside it, which keeps the settings of the user running the test out of the result.
class OddInputTest : public CliTest {
 protected:
  void SetUp() override {
    fs::create_directory(dir.File("folder"));
    fs::create_directory(dir.File("folder.ini"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // command that opened one in the plain way would hang. The extensions let the same trap stand
    // in for a package, firmware or a settings file.
    ASSERT_EQ(::mkfifo(dir.File("fifo.QOR_Package").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.p32").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.File("fifo.ini").c_str(), 0600), 0);
    // Sparse: one byte over each bound costs no disk.
    Sparse("big.QOR_Package", (64u << 20) + 1);
    // This is 16777217 bytes, while the refusal names the bound itself, 16777216. Firmware and
    // element data have the same bound but are read by different commands, so each gets a file.
    Sparse("big.p32", (16u << 20) + 1);
    Sparse("big.data", (16u << 20) + 1);
    Sparse("big.template", (1u << 20) + 1);
    Sparse("big.bin", (128u << 20) + 1);
    Sparse("big.ini", (1u << 20) + 1);
    // Were the settings file ever ignored, the probe would still stay on loopback.
    dir.Write("config/varrow/varrow.ini",
              "[Platform]\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\nDiscoveryPort=9\nUsbRoot=" +
                  dir.File("no-usb") + "\n");
    // A valid package under the name that the add and create cases write to, so that a refused
    // command which had already truncated or replaced its target would be noticed.
    fs::copy_file(kGvnSample, dir.File("out.QOR_Package"));
  }

  void Sparse(const std::string& name, std::uintmax_t size) {
    // resize_file needs an existing file, so an empty one is made first and then grown.
    dir.Write(name, "");
    fs::resize_file(dir.File(name), size);
  }

  // Every entry of the folder: its kind and size, and the bytes of each small file.
  std::map<std::string, std::string> Snapshot() const {
    // Keyed by relative path, so the order in which the folder is walked does not matter, and an
    // entry that was added or removed makes two snapshots differ.
    std::map<std::string, std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.Path())) {
      const std::string name = fs::relative(entry.path(), dir.Path()).generic_string();
      // Run sends each command's standard error to this file, so it may change with every case.
      if (name == "stderr.txt") continue;
      const fs::file_status status = entry.symlink_status();
      std::string what = std::to_string(static_cast<int>(status.type()));
      // Only regular files are opened; reading one of the FIFOs here would block the test itself.
      if (fs::is_regular_file(status)) {
        what += " " + std::to_string(entry.file_size());
        // Each sparse file is at least 1048577 bytes, one more than this limit, so it is compared
        // by size alone and never loaded.
        if (entry.file_size() <= (1u << 20)) what += " " + dir.Read(name);
      }
      entries[name] = what;
    }
    return entries;
  }

  // The shell that Run starts reads the assignment in front of the program and sets the variable
  // for that one command, leaving the test's own environment as it was.
  Outcome CliWithOwnConfig(const std::string& args) {
    return Run("XDG_CONFIG_HOME=" + dir.File("config") + " " + VARROW_CLI, args);
  }
};

TEST_F(OddInputTest, EachIsRefusedWithItsPathAndReasonAndNoFileChanges) {
  // `tcp` brings its own spaces on both sides, so the cases join it directly to the words around
  // it.
  const std::string d = dir.Path() + "/", out = d + "out.QOR_Package", tcp = " -p 127.0.0.1:1 ";
  const std::string element = "name=A,type=TICKET,arch=GVN,location=MCU_FLASH,file=";
  // Some cases pair a bad settings file with an operand that does not exist either, such as x.bin
  // or x.p32. They expect status 2 and the settings file's message, so the settings file has to be
  // the one reported.
  std::vector<OddCase> cases = {
      {"package show " + d + "folder", 1, d + "folder: File not found: is a directory"},
      {"package validate " + d + "fifo.QOR_Package", 1, d + "fifo.QOR_Package: File not found: is not a regular file"},
      {"package show /dev/zero", 1, "/dev/zero: File not found: is not a regular file"},
      {"package show " + d + "big.QOR_Package", 1,
       "big.QOR_Package: Error in the File Size: is larger than 67108864 bytes"},
      {"package show " + d + "none.QOR_Package", 1, "none.QOR_Package: File not found: No such file or directory"},
      {"package add " + out + " " + d + "fifo.QOR_Package", 1, d + "fifo.QOR_Package: Add Package had an error"},
      {"package add " + d + "folder " + kGvnSample, 1, d + "folder: File not found: is a directory"},
      {"package create " + out + " " + element + d + "folder", 1, d + "folder: is a directory"},
      {"package create " + out + " " + element + d + "fifo.p32", 1, d + "fifo.p32: is not a regular file"},
      {"package create " + out + " " + element + "/dev/zero", 1, "/dev/zero: is not a regular file"},
      {"package create " + out + " " + element + d + "big.data", 1, "big.data: is larger than 16777216 bytes"},
      {"template check " + d + "folder", 1, d + "folder: Cannot open template file: is a directory"},
      {"template check " + d + "fifo.ini", 1, d + "fifo.ini: Cannot open template file: is not a regular file"},
      {"template check " + d + "big.template", 1, "big.template: Cannot open template file: is larger than 1048576"},
      {"params show " + kGvnSample + " 1 -t " + d + "fifo.ini", 1,
       d + "fifo.ini: Cannot open template file: is not a regular file"},
      {"replay" + tcp + d + "folder", 1, d + "folder: refused, nothing was sent: is a directory"},
      {"replay" + tcp + d + "fifo.p32", 1, d + "fifo.p32: refused, nothing was sent: is not a regular file"},
      {"replay" + tcp + "/dev/zero", 1, "/dev/zero: refused, nothing was sent: is not a regular file"},
      {"replay" + tcp + d + "big.bin", 1, "big.bin: refused, nothing was sent: is larger than 134217728 bytes"},
      {"update" + tcp + d + "fifo.QOR_Package", 1, "fifo.QOR_Package: File not found: is not a regular file; nothing"},
      {"update" + tcp + d + "fifo.p32", 1, d + "fifo.p32: File not found: is not a regular file; nothing was sent"},
      {"update -o " + d + "fifo.ini" + tcp + kGvnSample, 1,
       "output binary file " + d + "fifo.ini cannot be written: is not a regular file; nothing was sent"},
      {"reflash -p COM1 " + d + "big.p32", 1,
       "big.p32: Error in the File Size: is larger than 16777216 bytes; nothing"},
      // A settings file given on the command line that is none is a usage error.
      {"search -s " + d + "none.ini", 2, "settings file " + d + "none.ini: No such file or directory"},
      {"ports -s " + d + "folder.ini", 2, "settings file " + d + "folder.ini: is a directory"},
      {"update -s " + d + "fifo.ini" + tcp + kGvnSample, 2, "settings file " + d + "fifo.ini: is not a regular file"},
      {"backup -s /dev/zero" + tcp + out, 2, "settings file /dev/zero: is not a regular file"},
      {"replay -s " + d + "big.ini" + tcp + d + "x.bin", 2, "big.ini: is larger than 1048576 bytes"},
      {"reflash -s " + d + "none.ini -p COM1 " + d + "x.p32", 2, d + "none.ini: No such file or directory"},
      {"run " + d + "prog " + d + "folder.ini", 2, "settings file " + d + "folder.ini: is a directory"},
      {"startup " + d + "prog " + d + "none.ini", 2, "settings file " + d + "none.ini: No such file or directory"},
  };
  if (::geteuid() != 0) {  // root reads whatever the mode says
    dir.Write("locked.ini", "[Platform]\n");
    // A copy of a valid package, so that its mode is the only thing wrong with it.
    dir.Write("locked.QOR_Package", dir.Read("out.QOR_Package"));
    fs::permissions(dir.File("locked.ini"), fs::perms::none);
    fs::permissions(dir.File("locked.QOR_Package"), fs::perms::none);
    cases.push_back({"search -s " + d + "locked.ini", 2, d + "locked.ini: Permission denied"});
    cases.push_back({"package show " + d + "locked.QOR_Package", 1, "locked.QOR_Package: File not found: Permission"});
  }
  for (const OddCase& c : cases) {
    // Taken anew for each case, so a change is reported against the command that made it and not
    // against all that follow.
    const auto before = Snapshot();
    const Outcome o = CliWithOwnConfig(c.args);
    EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << "\n" << o.err;
    EXPECT_EQ(Snapshot(), before) << c.args;
  }
}

}  // namespace
}  // namespace varrow
