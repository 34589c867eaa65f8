// The corruption matrix: one file of a sample is damaged in every way the matrix knows (every
// byte flipped, or a seeded sample of them in large files; cut at every block boundary of the
// indexed-file format and next to it), and opened each time under a watchdog. Every open must
// either fail with a report that names the offset of the damage, or succeed with exactly the
// content of the undamaged file (which is what "every checksum verified" comes to).
#ifndef MODELDB_TESTS_RELIABILITY_REL_CORRUPT_H
#define MODELDB_TESTS_RELIABILITY_REL_CORRUPT_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RelTally;

// What opening a file gave.
struct RelOpened {
  bool ok = false;
  std::string content;  // on success: a canonical text of what was read
  std::string report;   // on failure: the reason given
  bool namesOffset = false;  // on failure: the report names a byte offset
};

// Opens the sample the damaged file belongs to (the whole model, when the file is one part).
using RelOpener = std::function<RelOpened()>;

// Ends the process when an armed case runs longer than its limit, naming the case: a hang
// would otherwise only show as a timeout of the whole test.
class RelWatchdog {
 public:
  explicit RelWatchdog(double seconds = 2.0);
  ~RelWatchdog();
  RelWatchdog(RelWatchdog const&) = delete;
  RelWatchdog& operator=(RelWatchdog const&) = delete;

  void arm(std::string const& what);
  void disarm();

 private:
  void watch();

  const double seconds_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::uint64_t generation_ = 0;  // bumped by every arm and disarm
  bool armed_ = false;
  std::string what_;
  std::thread thread_;
};

struct RelCorruptOptions {
  std::size_t maxFlips = 5000;  // files larger than this get a seeded sample of flips
  std::uint32_t seed = 20240601;
};

// The truncation points of a file of `size` bytes: the format's block boundaries (the end of
// the header, each block's header and payload, the trailer) and the bytes on either side,
// plus the empty file; all below `size`, ascending.
std::vector<std::size_t> relTruncationPoints(std::size_t size);

// Runs the matrix on `path` (restored to its content afterwards). `name` labels the cases.
void relCorruptMatrix(std::string const& path, std::string const& name, RelOpener const& open,
                      RelTally& tally, RelCorruptOptions const& options = RelCorruptOptions());

#endif  // MODELDB_TESTS_RELIABILITY_REL_CORRUPT_H
