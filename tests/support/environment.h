#pragma once
#include <cstdlib>
#include <string>

namespace varrow::test {

// Sets or clears a variable of the test's own environment (the C library's call differs by system).
inline void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

// Sets (or, with nullptr, unsets) a variable for the object's life.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name(name) {
    const char* old = std::getenv(name);
    hadValue = old != nullptr;
    if (old) saved = old;
    if (value)
      SetEnvironment(name, value);
    else
      UnsetEnvironment(name);
  }
  ~ScopedEnv() {
    if (hadValue)
      SetEnvironment(name.c_str(), saved);
    else
      UnsetEnvironment(name.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name, saved;
  bool hadValue = false;
};

}  // namespace varrow::test
