// Fault injection state: counters per kind of operation and the armed faults.
#include "modeldb/platform/os/Fault.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "OsInternal.h"

namespace os {
namespace fault {
namespace {

constexpr std::size_t kKinds = static_cast<std::size_t>(Op::count_);

struct Armed {
  Op op;
  unsigned base;  // count of `op` when armed
  unsigned nth;
  bool sticky;
};

struct State {
  std::mutex mu;
  unsigned counts[kKinds] = {};
  unsigned total = 0;
  std::vector<Armed> armed;
  bool crashArmed = false;
  unsigned crashBase = 0;
  unsigned crashNth = 0;
  bool tornWrite = false;
  bool tornPending = false;  // the write allowed at the crash point must be torn
  bool crashed = false;
};

State& state() {
  static State s;
  return s;
}

}  // namespace

void failAt(Op op, unsigned nth, bool sticky) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  s.armed.push_back(Armed{op, s.counts[static_cast<std::size_t>(op)], nth, sticky});
}

void crashAfter(unsigned nth, bool tornWrite) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  s.crashArmed = true;
  s.crashBase = s.total;
  s.crashNth = nth;
  s.tornWrite = tornWrite;
  s.tornPending = false;
  s.crashed = false;
}

void reset() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  for (unsigned& c : s.counts) c = 0;
  s.total = 0;
  s.armed.clear();
  s.crashArmed = false;
  s.crashBase = s.crashNth = 0;
  s.tornWrite = s.tornPending = s.crashed = false;
  internal::durability::stop();
}

unsigned count(Op op) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  return op == Op::count_ ? s.total : s.counts[static_cast<std::size_t>(op)];
}

unsigned countAll() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  return s.total;
}

bool crashed() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  return s.crashed;
}

bool allow(Op op) {
  if (op == Op::count_) return false;
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  const std::size_t k = static_cast<std::size_t>(op);
  ++s.counts[k];
  ++s.total;
  if (s.crashed) return false;
  if (s.crashArmed && s.total - s.crashBase > s.crashNth) {
    s.crashed = true;
    // The operation that meets the crash point: a write is let through so that its prefix can
    // land, and allowWriteBytes makes it torn.
    if (s.tornWrite && op == Op::write) {
      s.tornPending = true;
      return true;
    }
    return false;
  }
  bool ok = true;
  for (const Armed& a : s.armed) {
    if (a.op != op || a.nth == 0) continue;
    const unsigned seen = s.counts[k] - a.base;
    if (seen == a.nth || (a.sticky && seen > a.nth)) ok = false;
  }
  return ok;
}

unsigned long allowWriteBytes(unsigned long n, bool* torn) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  const bool tear = s.tornPending;
  s.tornPending = false;
  if (torn) *torn = tear;
  return tear ? n / 2 : n;
}

unsigned char garbageByte(unsigned long i) {
  // A small integer hash: the same garbage for the same offset, so failures are reproducible.
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 0x9e3779b9u;
  x ^= x >> 15;
  x *= 2246822519u;
  x ^= x >> 13;
  return static_cast<unsigned char>(x | 1u);  // never zero: a hole of zeros would look clean
}

namespace {
std::atomic<unsigned> gOpenHandles{0};
}  // namespace

unsigned openHandles() { return gOpenHandles.load(); }

}  // namespace fault

namespace internal {

void handleOpened() { ++fault::gOpenHandles; }
void handleClosed() { --fault::gOpenHandles; }

}  // namespace internal
}  // namespace os
