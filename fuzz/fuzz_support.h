// What the fuzz targets share: the input's first byte picking between a whole file and a logical
// stream in an intact container (so that the fuzzer gets past the checksums), and the checks
// every output of mdb must pass.
#ifndef MODELDB_FUZZ_FUZZ_SUPPORT_H
#define MODELDB_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/idx_container.h"
#include "support/output_checks.h"

namespace fuzz {

// The bytes a target reads: after the first byte, a whole file where that byte is even, and
// where it is odd a logical stream wrapped in an intact container of version 1 (the seed
// corpora's streams are of that container). REQUIRES: size > 0.
inline std::string input(std::uint8_t const* data, std::size_t size) {
  const std::string rest(reinterpret_cast<char const*>(data + 1), size - 1);
  return (data[0] & 1) ? idxcontainer::Encapsulate(rest, 82, idx::format::kVersion1) : rest;
}

// Fails the run (a crash libFuzzer reports) when `ok` is false.
inline void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace fuzz

#endif  // MODELDB_FUZZ_FUZZ_SUPPORT_H
