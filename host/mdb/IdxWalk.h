// A generic walk over an indexed file: verifies it opens (header, checksums, trailer) and reads
// every item of every object, counting what it finds. Used by `mdb check` until the host's
// typed reader knows the model's own layout.
#ifndef MDB_IDXWALK_H
#define MDB_IDXWALK_H

#include <cstdint>
#include <iosfwd>
#include <string>

namespace mdb {

struct WalkResult {
  bool ok = false;
  std::string error;          // reason of the first failure
  std::uint64_t offset = 0;   // byte offset of the first failure
  std::uint64_t objects = 0;
  std::uint64_t values = 0;
  std::uint64_t bytes = 0;    // file size
};

// Walks the file at `path`. With `print`, writes one indented line per item to `out`.
WalkResult walkIdxFile(const std::string& path, std::ostream* out);

}  // namespace mdb

#endif  // MDB_IDXWALK_H
