// ApiPmSessionManager: the process's session. Its first data member is the 32-bit session value,
// which callers read directly from the object.
#ifndef PLATFORM_SESSION_APIPMSESSIONMANAGER_H
#define PLATFORM_SESSION_APIPMSESSIONMANAGER_H

#include <cstdint>

class ApiPmSessionManager {
 public:
  // The process-wide manager (session value 0 at first). Safe against concurrent first calls.
  static ApiPmSessionManager& the();

  std::int32_t sessionValue() const { return sessionValue_; }
  void setSessionValue(std::int32_t v) { sessionValue_ = v; }

  ApiPmSessionManager(const ApiPmSessionManager&) = delete;
  ApiPmSessionManager& operator=(const ApiPmSessionManager&) = delete;

  // Public and first, at offset 0: read directly, set by hosts and tests. Unsynchronised.
  std::int32_t sessionValue_ = 0;

 private:
  ApiPmSessionManager() = default;
};

#endif  // PLATFORM_SESSION_APIPMSESSIONMANAGER_H
