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

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostIo.h"

namespace {

namespace fmt = idx::format;
namespace crc = idx::crc32c;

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

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An intact indexed file around `logical` (docs/file-format.md), built here byte by byte.
std::string wrap(char const* logical, std::size_t n) {
  std::string out(reinterpret_cast<char const*>(fmt::kFileMagic), sizeof fmt::kFileMagic);
  out.push_back(static_cast<char>(fmt::kCurrentVersion & 0xFF));
  out.push_back(static_cast<char>(fmt::kCurrentVersion >> 8));
  out.append(2, '\0');
  put32(out, 82);
  const std::uint32_t headerCrc = crc::Mask(crc::Value(out.data(), out.size()));
  put32(out, headerCrc);
  std::uint32_t count = 0;
  for (std::size_t off = 0; off < n; off += fmt::kBlockPayload, ++count) {
    const std::size_t len = n - off < fmt::kBlockPayload ? n - off : fmt::kBlockPayload;
    std::string index;
    put32(index, count);
    put32(out, static_cast<std::uint32_t>(len));
    put32(out, crc::Mask(crc::Extend(crc::Value(index.data(), 4), logical + off, len)));
    out.append(logical + off, len);
  }
  std::string t;
  put32(t, static_cast<std::uint32_t>(n));
  put32(t, static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32));
  put32(t, count);
  std::string hc;
  put32(hc, headerCrc);
  put32(t, crc::Mask(crc::Extend(crc::Value(t.data(), t.size()), hc.data(), 4)));
  t.append(reinterpret_cast<char const*>(fmt::kTrailerMagic), sizeof fmt::kTrailerMagic);
  return out + t;
}

constexpr std::int64_t kSlack = 256 * 1024;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  hostInit();
  HostActionManager actions;
  ApiErrCapture quiet;
  char const* rest = reinterpret_cast<char const*>(data + 1);
  const std::string bytes = (data[0] & 1) ? wrap(rest, size - 1) : std::string(rest, size - 1);
  HostIoResult result;
  std::int64_t used = 0;
  {
    DbDatabaseRef ref(hostModelDocument("/fuzz/model"), DbDatabaseMgr::the(), nullptr);
    live = 0;
    peak = 0;
    counting = true;
    {
      IdxBuf buf(64);
      buf.assign(bytes);
      IdxIFile file(&buf, std::string("fuzz model"));
      HostLoadOptions options;
      options.loadSources = false;  // never read files that the input names
      hostReadDatabase(ref.database(), file, options, result);
    }
    counting = false;
    used = peak.load();
  }
  DbDatabaseMgr::the().resetRootDatabaseRef();
  DbDatabaseMgr::the().clear();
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
