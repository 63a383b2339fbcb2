// Settings and user folders where only POSIX has the means to test them: a file size limit,
// FIFOs, devices, symbolic links and the password database.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/config.h"
#include "platform/ini_store.h"
#include "platform/registry.h"
#include "platform/user_folders.h"
#include "support/environment.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::TempDir;

// The file size limit plays the full disk: the write must fail with EFBIG and leave the old bytes
// intact, so a failed save loses no stored settings.
TEST(Profile, AFullDiskKeepsTheOldFile) {
  TempDir dir;
  const std::string path = dir.Write("s.ini", "[PLD]\r\nUnlock key=0x11\r\n");
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit([&] {
    int error = 0;
    return !ProfileWriteString(path, "General", "No FW Selection", "0", &error) && error == EFBIG;
  }));
  EXPECT_EQ(dir.Read("s.ini"), "[PLD]\r\nUnlock key=0x11\r\n");
  EXPECT_EQ(ProfileRead(path, "PLD", "Unlock key"), "0x11");
}

// Each odd input is refused for reading, with its reason, and never replaced by a write.
TEST(Profile, OddFilesAreRefusedWithTheirReasonAndNotOverwritten) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder"));
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // The content is 8 bytes of valid settings and then filler as long as the limit, so it is 8
  // bytes too large. The key k is really in it, so a failed read comes from the size and not from
  // a missing entry.
  const std::string big = dir.Write("big.ini", "[S]\nk=v\n" + std::string(kSettingsFileLimit, '#'));
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {dir.File("folder"), "is a directory"},
      {dir.File("fifo"), "is not a regular file"},  // and the open does not wait for a writer
      {"/dev/zero", "is not a regular file"},
      {big, "is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ProfileRead(c.path, "S", "k")) << c.path;
    EXPECT_EQ(ProfileFileProblem(c.path).Text(), c.reason) << c.path;
    EXPECT_FALSE(ProfileWriteString(c.path, "S", "k", "w")) << c.path;
  }
  // A write that replaced either path would show here as a changed size, or as a regular file
  // where the FIFO was.
  EXPECT_EQ(std::filesystem::file_size(big), 8 + kSettingsFileLimit);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("fifo")));
  EXPECT_EQ(ProfileFileProblem(dir.File("none.ini")).Text(), "No such file or directory");
}

// A failed write leaves the store byte for byte as it was. When a symbolic link sits at the
// store's path, a write puts a new file in the link's place, so the link's target keeps its
// content.
TEST(Registry, AFullDiskKeepsTheStoreAndAPlantedLinkIsReplaced) {
  TempDir dir;
  PlatformConfig c;
  c.registryPath = dir.File("registry.ini");
  SetPlatformConfig(c);
  ASSERT_TRUE(RegistrySetString("HKEY_LOCAL_MACHINE\\SOFTWARE\\A", "exe path", "/opt/x"));
  const std::string before = dir.Read("registry.ini");
  EXPECT_TRUE(test::HoldsUnderFileSizeLimit([] { return !RegistrySetString("K", std::string(64, 'n'), "v"); }));
  EXPECT_EQ(dir.Read("registry.ini"), before);

  const std::string target = dir.Write("target", "precious");
  std::filesystem::remove(c.registryPath);
  std::filesystem::create_symlink(target, c.registryPath);
  EXPECT_TRUE(RegistrySetString("K", "n", "v"));
  EXPECT_EQ(dir.Read("target"), "precious");
  EXPECT_EQ(RegistryGetString("K", "n"), "v");
  // The configuration outlives the test, so the default goes back before the temporary folder it
  // points into is gone.
  SetPlatformConfig(PlatformConfig{});
}

// Without HOME the folders come from the password database, never from a shared folder.
TEST(UserFolders, WithoutHomeThePasswordDatabaseSaysWhere) {
  // The XDG variables are cleared too, since a set one would take the place of the folder under
  // home.
  test::ScopedEnv noHome("HOME", nullptr), config("XDG_CONFIG_HOME", nullptr), cache("XDG_CACHE_HOME", nullptr),
      state("XDG_STATE_HOME", nullptr);
  const struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // Copied at once, because getpwuid returns a pointer into static storage that a later lookup may
  // overwrite.
  const std::string home = entry->pw_dir;
  EXPECT_EQ(HomeFolder(), home);
  EXPECT_EQ(PlatformConfig{}.RegistryFile(), home + "/.config/varrow/registry.ini");
  EXPECT_EQ(UserCacheFolder(), home + "/.cache/varrow/");
  EXPECT_EQ(UserStateFolder(), home + "/.local/state/varrow/");
  test::ScopedEnv elsewhere("XDG_STATE_HOME", "/var/x");
  EXPECT_EQ(UserStateFolder(), "/var/x/varrow/");
}

}  // namespace
}  // namespace varrow
