// The process environment and a clock for timings.
#ifndef PLATFORM_OS_ENV_H
#define PLATFORM_OS_ENV_H

#include <cstdint>
#include <string>

namespace os {

// The value of environment variable `name`; false (and `out` empty) when it is not set.
bool getEnv(const std::string& name, std::string& out);
// The value, or `fallback` when it is not set.
std::string getEnv(const std::string& name, const std::string& fallback = std::string());

// Nanoseconds on a monotonic clock with an arbitrary origin: only differences mean anything.
std::int64_t nowNanos();

}  // namespace os

#endif  // PLATFORM_OS_ENV_H
