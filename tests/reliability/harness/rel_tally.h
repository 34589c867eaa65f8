// The outcome count of one sweep: how many cases ran and how many ended in an outcome that must
// never happen. Each sweep prints one machine-readable line that scripts/reliability collects:
//   RELIABILITY <sweep> cases=<n> illegal=<m> [<key>=<value> ...] subject=<name>
// The line also goes to the file named by MODELDB_RELIABILITY_LOG, when that is set.
#ifndef MODELDB_TESTS_RELIABILITY_REL_TALLY_H
#define MODELDB_TESTS_RELIABILITY_REL_TALLY_H

#include <cstddef>
#include <map>
#include <string>
#include <utility>

class RelTally {
 public:
  // `sweep` is the label the line is counted under (crash, ioerr, oom, corrupt, fuzz, tsan).
  RelTally(std::string sweep, std::string subject);
  // Prints the line if print() was not called.
  ~RelTally();
  RelTally(RelTally const&) = delete;
  RelTally& operator=(RelTally const&) = delete;

  // One case that ended legally.
  void pass() { ++cases_; }
  // One case that ended illegally: counted, and the first few are reported as test failures
  // with `what` (the rest only counted, so that a broken build does not flood the log).
  void illegal(std::string const& what);
  // Counts a named detail beside the cases (e.g. "detected", "absorbed"); printed as key=value.
  void note(std::string const& key, std::size_t n = 1) { notes_[key] += n; }

  std::size_t cases() const { return cases_; }
  std::size_t passed() const { return cases_ - illegal_; }
  std::size_t illegalCount() const { return illegal_; }

  // Prints the line now (once).
  void print();

 private:
  static constexpr std::size_t kReported = 8;

  std::string sweep_;
  std::string subject_;
  std::size_t cases_ = 0;
  std::size_t illegal_ = 0;
  std::map<std::string, std::size_t> notes_;
  bool printed_ = false;
};

// One case of a sweep: counted once when it ends, legal unless fail() was called.
class RelCase {
 public:
  RelCase(RelTally& tally, std::string name) : tally_(tally), name_(std::move(name)) {}
  ~RelCase();
  RelCase(RelCase const&) = delete;
  RelCase& operator=(RelCase const&) = delete;

  // Marks the case illegal; only the first reason is kept.
  void fail(std::string const& why);
  bool failed() const { return failed_; }
  std::string const& name() const { return name_; }
  RelTally& tally() { return tally_; }

 private:
  RelTally& tally_;
  std::string name_;
  std::string why_;
  bool failed_ = false;
};

// Under LeakSanitizer: whether the heap holds unreachable blocks right now (they are reported
// on stderr). Always false in builds without it.
bool relLeaksNow();

// Leaks of one sweep: the heap must be free of unreachable blocks at the end when it was at
// the start. A sweep that starts on a leaky heap (an earlier test leaked) cannot be judged and
// says so in its result line (leak-check-skipped=1) instead of taking the blame.
class RelLeakCheck {
 public:
  explicit RelLeakCheck(RelTally& tally);
  // Counts an illegal outcome when the sweep leaked. Call once, after everything is dropped.
  void finish(std::string const& what);

 private:
  RelTally& tally_;
  bool cleanAtStart_;
};

#endif  // MODELDB_TESTS_RELIABILITY_REL_TALLY_H
