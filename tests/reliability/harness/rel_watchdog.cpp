/*
 * Aborts the test process when an armed case overruns its budget, from a thread that runs as long
 * as the object does. arm and disarm change the state under mu_ and wake that thread; it sleeps
 * while nothing is armed and otherwise adds up ticks until the budget is passed. calibrate belongs
 * before the cases it is to govern, since it replaces the starting budget.
 */
#include "reliability/harness/rel_watchdog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <modeldb/platform/os/Env.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kTick = std::chrono::milliseconds(50);

}  // namespace

double RelWatchdog::timeScale() {
  const std::string s = os::getEnv("MODELDB_REL_TIME_SCALE");
  if (s.empty()) return 1.0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // Text after the number is ignored, so "4x" gives 4, while "0", "-2" and "abc" give 1.
  return end != s.c_str() && v > 0 ? v : 1.0;
}

RelWatchdog::RelWatchdog(double floorSeconds)
    : floor_(floorSeconds), budget_(floorSeconds * timeScale()), thread_([this] { watch(); }) {}

RelWatchdog::~RelWatchdog() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

double RelWatchdog::calibrate(std::function<void()> const& work) {
  double best = 0;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    work();
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (i == 0 || s < best) best = s;
  }
  std::lock_guard<std::mutex> g(mu_);
  // With the default floor and scale 1, a baseline of 0.05 s gives 50 s; one of 0.001 s gives 1 s,
  // so the floor of 20 s wins.
  budget_ = std::max(floor_, kFactor * best) * timeScale();
  return best;
}

void RelWatchdog::arm(std::string const& what) {
  {
    std::lock_guard<std::mutex> g(mu_);
    ++generation_;
    armed_ = true;
    what_ = what;
  }
  cv_.notify_all();
}

void RelWatchdog::disarm() {
  {
    std::lock_guard<std::mutex> g(mu_);
    ++generation_;
    armed_ = false;
  }
  cv_.notify_all();
}

void RelWatchdog::watch() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    if (!armed_) {
      cv_.wait(lock);
      continue;
    }
    // A quick disarm and arm leaves armed_ true, so the changed generation is what restarts the
    // count.
    const std::uint64_t armedAt = generation_;
    // Time seen by this thread, one tick at a time: a gap much longer than a tick is a stall
    // of the machine (or of this thread), not progress of the case, and counts as two ticks.
    double seen = 0;
    auto last = Clock::now();
    while (!stop_ && generation_ == armedAt) {
      cv_.wait_for(lock, kTick);
      const auto now = Clock::now();
      const double gap = std::chrono::duration<double>(now - last).count();
      last = now;
      // A pause of 10 s adds 0.1 s.
      seen += std::min(gap, 2 * std::chrono::duration<double>(kTick).count());
      if (generation_ == armedAt && seen > budget_) {
        std::fprintf(stderr, "RELIABILITY watchdog: '%s' did not finish within %.1f s\n",
                     what_.c_str(), budget_);
        std::fflush(stderr);
        std::abort();
      }
    }
  }
}
