// The process-wide sink behind the error stream and the logger, and the log behind their
// captures: one way of handing records on, for both kinds of record.
#ifndef PLATFORM_TOOLS_SINKS_H
#define PLATFORM_TOOLS_SINKS_H

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace tools_internal {

// Where records go: the installed sink, or a fallback (the error stream) when none is. Never
// destroyed (see slot()): code that reports while the process shuts down still finds it.
template <class Record, class Sink>
class SinkSlot {
 public:
  static SinkSlot& slot() {
    static SinkSlot* s = new SinkSlot;
    return *s;
  }
  // Installs `next` and returns the sink it replaces.
  Sink exchange(Sink next) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    std::swap(sink_, next);
    return next;
  }
  void deliver(const Record& r, void (*fallback)(const Record&)) {
    std::lock_guard<std::recursive_mutex> g(mu_);
    ++count_;
    if (sink_) {
      sink_(r);
    } else {
      fallback(r);
    }
  }
  // Records delivered so far.
  unsigned long count() {
    std::lock_guard<std::recursive_mutex> g(mu_);
    return count_;
  }

 private:
  std::recursive_mutex mu_;  // guards sink_ and count_; recursive so that a sink may report
  Sink sink_;
  unsigned long count_ = 0;
};

// The records a capture collects, arriving from any thread, in the order they came.
template <class Record>
class CaptureLog {
 public:
  void add(const Record& r) {
    std::lock_guard<std::mutex> g(mu_);
    records_.push_back(r);
  }
  std::vector<Record> copy() const {
    std::lock_guard<std::mutex> g(mu_);
    return records_;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> g(mu_);
    return records_.size();
  }
  void clear() {
    std::lock_guard<std::mutex> g(mu_);
    records_.clear();
  }

 private:
  mutable std::mutex mu_;
  std::vector<Record> records_;  // guarded by mu_
};

}  // namespace tools_internal

#endif  // PLATFORM_TOOLS_SINKS_H
