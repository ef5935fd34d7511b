#pragma once
// A cross build runs its tests in an emulator (CUPCAKE_EMULATOR, set by ctest from the toolchain),
// which is many times slower than the machine itself; CUPCAKE_TIME_SCALE says how many times, and
// limits that assume native speed grow by it.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

inline double timeScale() {
  const char* s = std::getenv("CUPCAKE_TIME_SCALE");
  double v = s ? std::atof(s) : 1.0;
  return v > 1.0 ? v : 1.0;
}

inline int scaledMs(int ms) { return static_cast<int>(ms * timeScale()); }

// The command words that go before a program of this build to start it; none in a native build.
inline std::vector<std::string> emulatorWords() {
  std::vector<std::string> words;
  if (const char* e = std::getenv("CUPCAKE_EMULATOR")) {
    std::istringstream in(e);
    for (std::string w; in >> w;) words.push_back(w);
  }
  return words;
}

}  // namespace testsupport
