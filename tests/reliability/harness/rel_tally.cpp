/*
 * Collects case verdicts and turns them into test failures and one result line. A RelCase holds
 * its verdict until its destructor passes it to the tally, so the tally must outlive its cases;
 * RelLeakCheck can add one more illegal outcome at the end. Whatever is counted after print() is
 * missing from the line.
 */
#include "reliability/harness/rel_tally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include <modeldb/platform/os/Env.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODELDB_REL_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MODELDB_REL_LSAN)
// The guard avoids a second definition when a compiler passes both tests.
#define MODELDB_REL_LSAN 1
#endif
#if defined(_WIN32)
#undef MODELDB_REL_LSAN
#endif

#ifdef MODELDB_REL_LSAN
#include <sanitizer/lsan_interface.h>
#endif

RelTally::RelTally(std::string sweep, std::string subject)
    : sweep_(std::move(sweep)), subject_(std::move(subject)) {}

RelTally::~RelTally() { print(); }

void RelTally::illegal(std::string const& what) {
  ++cases_;
  ++illegal_;
  // Failures 1 to 8 are reported in full, the 9th gives the closing message, and later ones are
  // silent.
  if (illegal_ <= kReported) {
    ADD_FAILURE() << sweep_ << " / " << subject_ << ": " << what;
  } else if (illegal_ == kReported + 1) {
    ADD_FAILURE() << sweep_ << " / " << subject_ << ": further illegal outcomes only counted";
  }
}

void RelTally::print() {
  if (printed_) return;
  printed_ = true;
  std::ostringstream line;
  line << "RELIABILITY " << sweep_ << " cases=" << cases_ << " illegal=" << illegal_;
  for (auto const& n : notes_) line << ' ' << n.first << '=' << n.second;
  line << " subject=" << subject_;
  std::printf("%s\n", line.str().c_str());
  std::fflush(stdout);
  // Written beside the file seam on purpose: the log must never move a fault counter.
  const std::string log = os::getEnv("MODELDB_RELIABILITY_LOG");
  if (!log.empty()) {
    if (std::FILE* f = std::fopen(log.c_str(), "a")) {
      std::fprintf(f, "%s\n", line.str().c_str());
      std::fclose(f);
    }
  }
}

// Counting here covers cases that end by an early return or continue.
RelCase::~RelCase() {
  if (failed_) {
    tally_.illegal(name_ + ": " + why_);
  } else {
    tally_.pass();
  }
}

void RelCase::fail(std::string const& why) {
  if (failed_) return;
  failed_ = true;
  why_ = why;
}

RelLeakCheck::RelLeakCheck(RelTally& tally) : tally_(tally), cleanAtStart_(!relLeaksNow()) {}

void RelLeakCheck::finish(std::string const& what) {
  if (!cleanAtStart_) {
    tally_.note("leak-check-skipped");
    return;
  }
  // illegal() also counts a case, so 20 passing cases and a leak print cases=21 illegal=1.
  if (relLeaksNow()) tally_.illegal("memory leaked during " + what + " (LeakSanitizer report)");
}

bool relLeaksNow() {
#ifdef MODELDB_REL_LSAN
  // The recoverable variant lets the process go on after a leak and can be called repeatedly, as
  // the start and end checks require.
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}
