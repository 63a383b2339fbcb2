/*
 * Gives a test a randomly named folder and helpers that build paths in it and write, read and
 * count files there; bytes pass through unchanged because both streams are binary.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace varrow::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("varrow-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // A destructor must not throw, so a failed removal is dropped and the folder stays behind.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path() const { return path.generic_string(); }
  std::string File(const std::string& name) const { return (path / name).generic_string(); }

  std::string Write(const std::string& name, const std::string& bytes) const {
    // The name may hold subfolders, as in "a/b.txt"; ofstream does not create them.
    std::filesystem::create_directories((path / name).parent_path());
    std::ofstream out(File(name), std::ios::binary);
    out << bytes;
    return File(name);
  }

  // How many files and folders the folder holds (a left-behind temporary shows here).
  std::size_t EntryCount() const {
    std::size_t count = 0;
    // Not recursive: a subfolder with three files counts as one.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++count;
    return count;
  }

  std::string Read(const std::string& name) const {
    // A file that cannot be opened reads as "".
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::filesystem::path path;
};

}  // namespace varrow::test
