// The corruption matrix: one file of a sample is damaged in every way the matrix knows, and
// opened each time under a watchdog. No damage is harmless: every byte of an indexed file lies
// under a checksum or is a magic, a length or a count that the reader checks against the rest,
// so every changed byte and every cut must make the open fail, with a report that names the
// offset of the damage. A damaged file that opens (even with the undamaged content) is counted
// as an illegal outcome.
//
// Two levels:
// - the container: the file's bytes opened from memory by the indexed-file reader, with every
//   byte changed and a cut at every byte (cheap: nothing touches the disk);
// - the model: the damaged file on disk, opened as its sample is opened (the whole model, its
//   libraries through their instances), for a seeded sample of changed bytes and a cut at every
//   block boundary of the format and beside it; no handle may stay open after a case.
#ifndef MODELDB_TESTS_RELIABILITY_REL_CORRUPT_H
#define MODELDB_TESTS_RELIABILITY_REL_CORRUPT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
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

struct RelCorruptOptions {
  std::size_t modelFlips = 1500;  // changed bytes opened at the model level (a seeded sample)
  std::uint32_t seed = 20240601;
};

// The truncation points of a file of `size` bytes: the format's block boundaries (the end of
// the header, each block's header and payload, the trailer) and the bytes on either side,
// plus the empty file; all below `size`, ascending.
std::vector<std::size_t> relTruncationPoints(std::size_t size);

// The container level over `bytes`: every byte changed, a cut at every byte.
void relCorruptContainer(std::string const& bytes, std::string const& name, RelTally& tally,
                         std::uint32_t seed = 20240601);

// Both levels on `path` (restored to its content afterwards). `name` labels the cases.
void relCorruptMatrix(std::string const& path, std::string const& name, RelOpener const& open,
                      RelTally& tally, RelCorruptOptions const& options = RelCorruptOptions());

#endif  // MODELDB_TESTS_RELIABILITY_REL_CORRUPT_H
