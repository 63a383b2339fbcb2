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

}  // namespace varrow::test
