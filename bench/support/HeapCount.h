// Heap accounting for the benchmarks that report the bytes a layout keeps alive. A program
// that links the object library modeldb_bench_heap replaces the global allocation functions
// (every form) with ones that count the bytes requested and not yet released; the allocator's
// own overhead is not counted. Counting covers every thread.
#ifndef MODELDB_BENCH_SUPPORT_HEAPCOUNT_H
#define MODELDB_BENCH_SUPPORT_HEAPCOUNT_H

#include <cstdint>

namespace bench {

// Bytes requested through operator new and not yet released, in this program.
std::int64_t heapBytesInUse();

}  // namespace bench

#endif  // MODELDB_BENCH_SUPPORT_HEAPCOUNT_H
