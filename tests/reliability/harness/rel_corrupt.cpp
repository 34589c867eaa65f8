/*
 * Damages a file one byte or one cut at a time and tallies whether the reader refuses it and names
 * an offset. The matrix reads the original once, runs the in-memory pass on it, then writes
 * damaged copies over the same path and calls the given opener. Both passes first open the
 * undamaged file, and both send their results through one judgement. The file on disk is put back
 * at the end.
 */
#include "reliability/harness/rel_corrupt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <random>
#include <set>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "reliability/harness/rel_leftovers.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/harness/rel_watchdog.h"

std::vector<std::size_t> relTruncationPoints(std::size_t size) {
  using namespace idx::format;
  // The set sorts the points and merges those that fall together, as neighbouring boundaries do in
  // a small file.
  std::set<std::size_t> at;
  auto around = [&](std::size_t p) {
    for (std::size_t q : {p - 1, p, p + 1}) {
      // For p = 0, p - 1 wraps to the largest size_t, which this test rejects.
      if (q < size && q + 1 != 0) at.insert(q);
    }
  };
  at.insert(0);
  around(kHeaderSize);
  for (std::size_t block = kHeaderSize; block < size; block += kBlockHeaderSize + kBlockPayload) {
    around(block);
    around(block + kBlockHeaderSize);
  }
  // Where the trailer of either version would begin.
  for (std::size_t t : {kTrailerSizeV1, kTrailerSizeV2}) {
    if (size >= t) around(size - t);
  }
  around(size - 1);
  return std::vector<std::size_t>(at.begin(), at.end());
}

namespace {

// A refusal counts as detected only if it also names an offset; opening at all is a failure.
void judge(RelOpened const& got, RelCase& c, RelTally& tally) {
  if (got.ok) {
    c.fail("opened although damaged");
  } else if (!got.namesOffset) {
    c.fail("refused without naming the offset: " + got.report);
  } else {
    tally.note("detected");
  }
}

// The indexed-file reader on `bytes` in memory.
RelOpened openContainer(IdxBuf& buf, std::string const& bytes) {
  buf.assign(bytes);
  IdxIFile file(&buf, std::string("damaged"));
  RelOpened out;
  std::string raw;
  out.ok = file.good() && file.readRawRemainder(raw);
  if (!out.ok) {
    out.report = file.errorMessage();
    // An offset equal to the size is accepted, since a cut file can fail exactly at its end.
    out.namesOffset = !out.report.empty() && file.errorOffset() <= bytes.size();
  }
  return out;
}

}  // namespace

void relCorruptContainer(std::string const& original, std::string const& name, RelTally& tally,
                         std::uint32_t seed) {
  ApiErrCapture quiet;
  IdxBuf buf;
  RelWatchdog watchdog;
  watchdog.calibrate([&] { openContainer(buf, original); });
  {
    // If the intact file did not open, every damaged case would pass as detected and prove
    // nothing.
    RelOpened clean = openContainer(buf, original);
    if (!clean.ok) {
      ADD_FAILURE() << name << ": the undamaged file does not open: " << clean.report;
      return;
    }
  }
  std::mt19937 rng(seed);
  // The mask starts at 1 because XOR with 0 would leave the byte unchanged; 0x41 with mask 1
  // becomes 0x40.
  std::uniform_int_distribution<int> mask(1, 255);
  std::string bad = original;
  for (std::size_t at = 0; at < original.size(); ++at) {
    RelCase c(tally, "byte " + std::to_string(at) + " changed (container)");
    bad[at] = static_cast<char>(original[at] ^ mask(rng));
    RelWatched watched(watchdog, name + ": " + c.name());
    judge(openContainer(buf, bad), c, tally);
    // Putting the byte back keeps each case to a single damaged byte without copying the file
    // again.
    bad[at] = original[at];
    quiet.clear();
  }
  for (std::size_t at = 0; at < original.size(); ++at) {
    RelCase c(tally, "cut at " + std::to_string(at) + " (container)");
    RelWatched watched(watchdog, name + ": " + c.name());
    judge(openContainer(buf, original.substr(0, at)), c, tally);
    quiet.clear();
  }
}

void relCorruptMatrix(std::string const& path, std::string const& name, RelOpener const& open,
                      RelTally& tally, RelCorruptOptions const& options) {
  std::string original;
  if (!relReadFile(path, original)) {
    ADD_FAILURE() << "cannot read " << path;
    return;
  }
  tally.note("bytes", original.size());
  relCorruptContainer(original, name, tally, options.seed);

  RelWatchdog watchdog;
  RelOpened clean;
  watchdog.calibrate([&] { clean = open(); });
  if (!clean.ok) {
    ADD_FAILURE() << name << ": the undamaged file does not open: " << clean.report;
    return;
  }
  std::vector<std::size_t> flips(original.size());
  std::iota(flips.begin(), flips.end(), std::size_t(0));
  std::mt19937 rng(options.seed);
  // Opening the model is costly, so a larger file gets a sample of positions. The generator is
  // seeded from the options, so a run can be repeated.
  if (flips.size() > options.modelFlips) {
    std::vector<std::size_t> sample;
    std::sample(flips.begin(), flips.end(), std::back_inserter(sample), options.modelFlips, rng);
    flips.swap(sample);
  }
  std::uniform_int_distribution<int> mask(1, 255);
  auto openDamaged = [&](RelCase& c, std::string const& bytes) {
    // Made before the open, so that the check at the end can tell whether the open left a handle
    // behind.
    const RelHandleCheck handles;
    relWriteFile(path, bytes);
    RelOpened got;
    {
      RelWatched watched(watchdog, name + ": " + c.name());
      got = open();
    }
    judge(got, c, tally);
    handles.check(c, "after the open");
  };
  for (std::size_t at : flips) {
    RelCase c(tally, "byte " + std::to_string(at) + " changed");
    std::string bad = original;
    bad[at] = static_cast<char>(bad[at] ^ mask(rng));
    openDamaged(c, bad);
  }
  for (std::size_t at : relTruncationPoints(original.size())) {
    RelCase c(tally, "cut at " + std::to_string(at));
    openDamaged(c, original.substr(0, at));
  }
  // The early returns above come before the first write to path, so this is the only place that
  // has to restore it.
  relWriteFile(path, original);
}
