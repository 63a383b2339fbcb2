#pragma once
#include <string>

namespace varrow {

// The settings file. An empty path means there is none: reads give their defaults and writes
// do nothing.
class CIniFile {
 public:
  // Keeps `path` when the file exists or can be created empty; else keeps an empty path.
  explicit CIniFile(const std::string& path = "");

  const std::string& Path() const { return path; }

  std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  // False when the file could not be replaced; `error` then gets the errno when given.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value,
                   int* error = nullptr) const;
  bool WriteInt(const std::string& section, const std::string& key, int value, int* error = nullptr) const;

 private:
  std::string path;
};

}  // namespace varrow
