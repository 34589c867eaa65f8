// Ends the process when one case of a sweep runs far longer than it should, naming the case: a
// hang would otherwise only show as the timeout of the whole test, with no case to look at.
//
// The budget of a case scales with a measured baseline (the same operation on undamaged input,
// timed when the sweep starts): `factor` times it, never below a floor, both multiplied by
// MODELDB_REL_TIME_SCALE when that is set (a slow emulator, a sanitizer). Only time the
// watchdog itself saw pass counts: when the whole machine stalls (the watchdog thread not run
// for a while), the stall counts as one tick, so a paused machine never looks like a hang.
#ifndef MODELDB_TESTS_RELIABILITY_REL_WATCHDOG_H
#define MODELDB_TESTS_RELIABILITY_REL_WATCHDOG_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class RelWatchdog {
 public:
  static constexpr double kFloorSeconds = 20.0;
  static constexpr double kFactor = 1000.0;

  explicit RelWatchdog(double floorSeconds = kFloorSeconds);
  ~RelWatchdog();
  RelWatchdog(RelWatchdog const&) = delete;
  RelWatchdog& operator=(RelWatchdog const&) = delete;

  // Times `work` (the fastest of three runs) and sets the budget from it. Returns the baseline
  // in seconds.
  double calibrate(std::function<void()> const& work);
  // The budget of one case, in seconds.
  double budget() const { return budget_; }

  void arm(std::string const& what);
  void disarm();

  // The time scale from MODELDB_REL_TIME_SCALE (1 when unset or not a positive number).
  static double timeScale();

 private:
  void watch();

  const double floor_;
  double budget_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::uint64_t generation_ = 0;  // bumped by every arm and disarm
  bool armed_ = false;
  std::string what_;
  std::thread thread_;
};

// Arms a watchdog for one scope.
class RelWatched {
 public:
  RelWatched(RelWatchdog& dog, std::string const& what) : dog_(dog) { dog_.arm(what); }
  ~RelWatched() { dog_.disarm(); }
  RelWatched(RelWatched const&) = delete;
  RelWatched& operator=(RelWatched const&) = delete;

 private:
  RelWatchdog& dog_;
};

#endif  // MODELDB_TESTS_RELIABILITY_REL_WATCHDOG_H
