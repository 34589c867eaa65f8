/*
 * Times named calls: an ApiPerfLogCall reads the clock when it is built and again when it is
 * destroyed, and adds the difference to one process-wide list guarded by a mutex.
 */
#include "modeldb/platform/tools/ApiPerfLog.h"

#include "modeldb/platform/os/Env.h"

ApiPerfLogMgr& ApiPerfLogMgr::the() {
  static ApiPerfLogMgr mgr;
  return mgr;
}

bool ApiPerfLogMgr::isEnabled() const {
  std::lock_guard<std::mutex> g(mu_);
  return enabled_;
}

void ApiPerfLogMgr::enable(bool on) {
  std::lock_guard<std::mutex> g(mu_);
  enabled_ = on;
}

void ApiPerfLogMgr::record(const std::string& name, std::int64_t nanos) {
  std::lock_guard<std::mutex> g(mu_);
  calls_.push_back(ApiPerfLogRecord{name, nanos});
}

std::vector<ApiPerfLogRecord> ApiPerfLogMgr::calls() const {
  std::lock_guard<std::mutex> g(mu_);
  return calls_;
}

std::size_t ApiPerfLogMgr::callCount() const {
  std::lock_guard<std::mutex> g(mu_);
  return calls_.size();
}

void ApiPerfLogMgr::clear() {
  std::lock_guard<std::mutex> g(mu_);
  calls_.clear();
}

// Whether to record is settled here once: switching the log on or off during the call changes
// nothing for it.
ApiPerfLogCall::ApiPerfLogCall(const char* name)
    : name_(name ? name : ""), start_(0), active_(ApiPerfLogMgr::the().isEnabled()) {
  if (active_) start_ = os::nowNanos();
}

ApiPerfLogCall::~ApiPerfLogCall() {
  if (active_) ApiPerfLogMgr::the().record(name_, os::nowNanos() - start_);
}
