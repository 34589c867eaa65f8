// Environment and clock: standard-library calls, the same everywhere.
#include "modeldb/platform/os/Env.h"

#include <chrono>
#include <cstdlib>

namespace os {

// Looks up environment variables and reads a monotonic clock; a variable that is set but empty
// counts as found, so the fallback is not used.
bool getEnv(const std::string& name, std::string& out) {
  const char* v = std::getenv(name.c_str());
  if (!v) {
    out.clear();
    return false;
  }
  out = v;
  return true;
}

std::string getEnv(const std::string& name, const std::string& fallback) {
  std::string v;
  return getEnv(name, v) ? v : fallback;
}

std::int64_t nowNanos() {
  using namespace std::chrono;
  // The epoch is arbitrary: only differences between readings mean anything.
  return static_cast<std::int64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace os
