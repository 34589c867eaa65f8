#include "reliability/harness/rel_corrupt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <set>

#include <idx/IdxFormat.h>

#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"

// ------------------------------------------------------------------------ RelWatchdog

RelWatchdog::RelWatchdog(double seconds) : seconds_(seconds), thread_([this] { watch(); }) {}

RelWatchdog::~RelWatchdog() {
  {
    std::lock_guard<std::mutex> g(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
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
    const std::uint64_t armedAt = generation_;
    const auto limit = std::chrono::duration<double>(seconds_);
    if (cv_.wait_for(lock, limit, [&] { return stop_ || generation_ != armedAt; })) continue;
    std::fprintf(stderr, "RELIABILITY watchdog: '%s' did not finish within %.1f s\n",
                 what_.c_str(), seconds_);
    std::fflush(stderr);
    std::abort();
  }
}

// ------------------------------------------------------------------------ the matrix

std::vector<std::size_t> relTruncationPoints(std::size_t size) {
  using namespace idx::format;
  std::set<std::size_t> at;
  auto around = [&](std::size_t p) {
    for (std::size_t q : {p - 1, p, p + 1}) {
      if (q < size && q + 1 != 0) at.insert(q);
    }
  };
  at.insert(0);
  around(kHeaderSize);
  for (std::size_t block = kHeaderSize; block < size; block += kBlockHeaderSize + kBlockPayload) {
    around(block);
    around(block + kBlockHeaderSize);
  }
  if (size >= kTrailerSize) around(size - kTrailerSize);
  around(size - 1);
  return std::vector<std::size_t>(at.begin(), at.end());
}

namespace {

void judge(RelOpened const& got, RelOpened const& clean, RelCase& c, RelTally& tally) {
  if (got.ok) {
    if (got.content != clean.content) c.fail("opened without complaint, with different content");
    else tally.note("harmless");
  } else if (!got.namesOffset) {
    c.fail("refused without naming the offset: " + got.report);
  } else {
    tally.note("detected");
  }
}

}  // namespace

void relCorruptMatrix(std::string const& path, std::string const& name, RelOpener const& open,
                      RelTally& tally, RelCorruptOptions const& options) {
  std::string original;
  if (!relReadFile(path, original)) {
    ADD_FAILURE() << "cannot read " << path;
    return;
  }
  RelWatchdog watchdog;
  watchdog.arm(name + ": the undamaged file");
  const RelOpened clean = open();
  watchdog.disarm();
  if (!clean.ok) {
    ADD_FAILURE() << name << ": the undamaged file does not open: " << clean.report;
    return;
  }
  tally.note("bytes", original.size());

  std::vector<std::size_t> flips(original.size());
  std::iota(flips.begin(), flips.end(), std::size_t(0));
  std::mt19937 rng(options.seed);
  if (flips.size() > options.maxFlips) {
    std::vector<std::size_t> sample;
    std::sample(flips.begin(), flips.end(), std::back_inserter(sample), options.maxFlips, rng);
    flips.swap(sample);
  }
  std::uniform_int_distribution<int> mask(1, 255);
  for (std::size_t at : flips) {
    RelCase c(tally, name + ": byte " + std::to_string(at) + " changed");
    std::string bad = original;
    bad[at] = static_cast<char>(bad[at] ^ mask(rng));
    relWriteFile(path, bad);
    watchdog.arm(c.name());
    const RelOpened got = open();
    watchdog.disarm();
    judge(got, clean, c, tally);
  }
  for (std::size_t at : relTruncationPoints(original.size())) {
    RelCase c(tally, name + ": cut at " + std::to_string(at));
    relWriteFile(path, original.substr(0, at));
    watchdog.arm(c.name());
    const RelOpened got = open();
    watchdog.disarm();
    judge(got, clean, c, tally);
  }
  relWriteFile(path, original);
}
