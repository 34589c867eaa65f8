// The performance log: when enabled, each ApiPerfLogCall records its name and how long it lived.
#ifndef PLATFORM_TOOLS_APIPERFLOG_H
#define PLATFORM_TOOLS_APIPERFLOG_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct ApiPerfLogRecord {
  std::string name;
  std::int64_t nanos = 0;  // on a monotonic clock
};

class ApiPerfLogMgr {
 public:
  // The process-wide manager, disabled at first. Safe against concurrent first calls.
  static ApiPerfLogMgr& the();

  bool isEnabled() const;
  void enable(bool on);

  // Adds one finished call (ApiPerfLogCall does this).
  void record(const std::string& name, std::int64_t nanos);
  // A copy of the calls recorded so far, oldest first, and their number.
  std::vector<ApiPerfLogRecord> calls() const;
  std::size_t callCount() const;
  void clear();

  ApiPerfLogMgr(const ApiPerfLogMgr&) = delete;
  ApiPerfLogMgr& operator=(const ApiPerfLogMgr&) = delete;

 private:
  ApiPerfLogMgr() = default;

  mutable std::mutex mu_;
  bool enabled_ = false;                 // guarded by mu_
  std::vector<ApiPerfLogRecord> calls_;  // guarded by mu_
};

// Times one named call from construction to destruction. Records only when the log was enabled
// at construction.
class ApiPerfLogCall {
 public:
  explicit ApiPerfLogCall(const char* name);
  ~ApiPerfLogCall();
  ApiPerfLogCall(const ApiPerfLogCall&) = delete;
  ApiPerfLogCall& operator=(const ApiPerfLogCall&) = delete;

 private:
  std::string name_;
  std::int64_t start_;
  bool active_;
};

#endif  // PLATFORM_TOOLS_APIPERFLOG_H
