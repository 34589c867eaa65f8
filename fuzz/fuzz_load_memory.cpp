// Reads arbitrary bytes as a model of the reference host and holds the read to the memory
// bound (docs/file-format.md, "Memory"): the heap the read takes at its peak may not pass what
// the file was charged against the bound (twice over, for what the charges leave out) plus
// four copies of the input (the indexed file holds it whole while it reads) and a fixed slack.
// A read that builds more than it pays for aborts, whatever the outcome of the read.
//
// The first byte picks what the rest is: even, a whole file; odd, a logical stream wrapped in
// an intact container, so that the fuzzer gets past the checksums to the model. Libraries named
// by instances are not read from disk.
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>


#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "fuzz_host.h"
#include "fuzz_support.h"
#include "host/HostDocuments.h"

namespace {

// Live heap bytes and their peak, counted while `counting`.
std::atomic<bool> counting{false};
std::atomic<std::int64_t> live{0};
std::atomic<std::int64_t> peak{0};

void onMalloc(const volatile void*, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return;
  const std::int64_t now = live.fetch_add(static_cast<std::int64_t>(size)) +
                           static_cast<std::int64_t>(size);
  std::int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void onFree(const volatile void* p) {
  if (!counting.load(std::memory_order_relaxed) || !p) return;
  live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
}

constexpr std::int64_t kSlack = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::HostRun host;
  const std::string bytes = fuzz::input(data, size);
  HostIoResult result;
  std::int64_t used = 0;
  {
    DbDatabaseRef ref(hostModelDocument("/fuzz/model"), DbDatabaseMgr::the(), nullptr);
    live = 0;
    peak = 0;
    counting = true;
    fuzz::readModel(ref.database(), bytes, result);
    counting = false;
    used = peak.load();
  }
  const std::int64_t allowed = 2 * static_cast<std::int64_t>(result.memory) +
                               4 * static_cast<std::int64_t>(bytes.size()) + kSlack;
  if (used > allowed) {
    std::fprintf(stderr,
                 "the read of %zu bytes took %lld bytes of heap, charged %llu (allowed %lld)\n",
                 bytes.size(), static_cast<long long>(used),
                 static_cast<unsigned long long>(result.memory), static_cast<long long>(allowed));
    std::abort();
  }
  return 0;
}
