// Identity-map insertions and lookups of a million nodes beside std::unordered_map over the
// same keys, and the making of a unique display name among many nodes sharing one base.
#include "DbDisplayNamesMap.h"
#include "DbIdentityMaps.h"

#include <benchmark/benchmark.h>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/wstring.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::size_t kNodes = 1000000;

// Node stand-ins: distinct addresses inside one byte array, never dereferenced.
DbNode* fakeNode(std::size_t i) {
  // Node i stands at byte 4 * i of a 4,000,000-byte array, so fakeNode(3) is 12 bytes in, and
  // indexes from kNodes on wrap round to the start. The array is static, which keeps the addresses
  // stable between calls. Even node 0 has a non-null address, which the hit count in runLookups
  // relies on.
  static std::vector<unsigned char> storage(kNodes * 4);
  return reinterpret_cast<DbNode*>(storage.data() + 4 * (i % kNodes));
}

const std::vector<ApiGlobalUniqueId>& guids() {
  // The list is built by the first call and shared afterwards; callers fetch it before their
  // timing loop. The fixed seed repeats the same identifiers in each run.
  static const std::vector<ApiGlobalUniqueId> ids = [] {
    std::mt19937_64 rng(12345);
    std::vector<ApiGlobalUniqueId> out;
    out.reserve(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) {
      ApiGlobalUniqueId::Bytes b;
      // Each 64-bit draw fills eight bytes, lowest first: 0x0807060504030201 gives 1, 2, 3 up to
      // 8. The size of Bytes must be a multiple of 8, or the last draw would write past its end.
      for (std::size_t k = 0; k < b.size(); k += 8) {
        const std::uint64_t r = rng();
        for (std::size_t j = 0; j < 8; ++j) b[k + j] = static_cast<std::uint8_t>(r >> (8 * j));
      }
      out.push_back(ApiGlobalUniqueId::fromBytes(b));
    }
    return out;
  }();
  return ids;
}

const std::vector<RWClassicCString>& relIds() {
  static const std::vector<RWClassicCString> ids = [] {
    std::vector<RWClassicCString> out;
    out.reserve(kNodes);
    // Keys run from "Station/Robot_0" to "Station/Robot_999999". They share their first 14
    // characters and can be told apart only by the digits at the end.
    for (std::size_t i = 0; i < kNodes; ++i) out.emplace_back("Station/Robot_" + std::to_string(i));
    return out;
  }();
  return ids;
}

// The order of lookups: every key once, shuffled, so neither map gains from insertion order.
const std::vector<std::size_t>& lookupOrder() {
  static const std::vector<std::size_t> order = [] {
    std::vector<std::size_t> out(kNodes);
    for (std::size_t i = 0; i < kNodes; ++i) out[i] = i;
    std::shuffle(out.begin(), out.end(), std::mt19937_64(678));
    return out;
  }();
  return order;
}

// Takes one word of the identifier as the hash, without mixing. That spreads well here because the
// identifiers are random; keys with a common first word would all share a bucket.
struct GuidFirstWord {
  std::size_t operator()(ApiGlobalUniqueId const& id) const { return id.firstWord(); }
};

// lookup takes an index into the key list and returns the node, or null for a miss. Hits are
// summed over all iterations and compared once after the loop, so three iterations must give
// 3,000,000; this keeps the check out of the timed part.
template <class Lookup>
void runLookups(benchmark::State& state, Lookup&& lookup) {
  const std::vector<std::size_t>& order = lookupOrder();
  std::size_t found = 0;
  for (auto _ : state) {
    for (std::size_t i : order) found += lookup(i) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  if (found != order.size() * static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * order.size()));
}

void BM_GuidLookup_DbMap(benchmark::State& state) {
  const auto& ids = guids();
  DbGlobalUniqueIdToNodeMap map;
  for (std::size_t i = 0; i < kNodes; ++i) map.insertNode(ids[i], fakeNode(i));
  // The table is made by the first lookup (BM_GuidInsertAndFirstLookup_DbMap counts that).
  benchmark::DoNotOptimize(map.doesIdExist(ids[0]));
  // What getDbNodeById returns is ignored; n starts as null, and a hit is recognised by n having
  // been set.
  runLookups(state, [&](std::size_t i) {
    DbNode* n = nullptr;
    map.getDbNodeById(ids[i], n);
    return n;
  });
}

void BM_GuidLookup_StdUnorderedMap(benchmark::State& state) {
  const auto& ids = guids();
  std::unordered_map<ApiGlobalUniqueId, DbNode*, GuidFirstWord> map;
  for (std::size_t i = 0; i < kNodes; ++i) map.emplace(ids[i], fakeNode(i));
  runLookups(state, [&](std::size_t i) {
    auto it = map.find(ids[i]);
    return it == map.end() ? nullptr : it->second;
  });
}

void BM_RelStringLookup_DbMap(benchmark::State& state) {
  const auto& ids = relIds();
  DbNodeRelStringIdToNodeMap map;
  for (std::size_t i = 0; i < kNodes; ++i) map.insertNode(ids[i], fakeNode(i));
  runLookups(state, [&](std::size_t i) {
    DbNode* n = nullptr;
    map.getDbNodeById(ids[i], n);
    return n;
  });
}

void BM_RelStringLookup_StdUnorderedMap(benchmark::State& state) {
  const auto& ids = relIds();
  std::unordered_map<std::string, DbNode*> map;
  for (std::size_t i = 0; i < kNodes; ++i) map.emplace(ids[i].std(), fakeNode(i));
  runLookups(state, [&](std::size_t i) {
    auto it = map.find(ids[i].std());
    return it == map.end() ? nullptr : it->second;
  });
}

void BM_GuidInsert_DbMap(benchmark::State& state) {
  const auto& ids = guids();
  for (auto _ : state) {
    // The map is made and destroyed within the iteration, so its growth from empty and its
    // destruction are timed too. As insertNode leaves the table to the first lookup, the next
    // benchmark is the one to set beside the std::unordered_map insertion.
    DbGlobalUniqueIdToNodeMap map;
    for (std::size_t i = 0; i < kNodes; ++i) map.insertNode(ids[i], fakeNode(i));
    benchmark::DoNotOptimize(&map);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNodes));
}

// Insertions only note the identifiers; the first lookup places them all in the table. The
// two together are what a map that is filled and then looked up costs.
void BM_GuidInsertAndFirstLookup_DbMap(benchmark::State& state) {
  const auto& ids = guids();
  for (auto _ : state) {
    DbGlobalUniqueIdToNodeMap map;
    for (std::size_t i = 0; i < kNodes; ++i) map.insertNode(ids[i], fakeNode(i));
    benchmark::DoNotOptimize(map.doesIdExist(ids[kNodes / 2]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNodes));
}

// What a direct setter costs the map: each node learns at once whether it got the entry.
void BM_GuidEnter_DbMap(benchmark::State& state) {
  const auto& ids = guids();
  for (auto _ : state) {
    DbGlobalUniqueIdToNodeMap map;
    for (std::size_t i = 0; i < kNodes; ++i)
      benchmark::DoNotOptimize(map.enterNode(ids[i], fakeNode(i)));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNodes));
}

void BM_GuidInsert_StdUnorderedMap(benchmark::State& state) {
  const auto& ids = guids();
  for (auto _ : state) {
    // There is no reserve call, so the rehashing on the way to a million entries is part of the
    // time.
    std::unordered_map<ApiGlobalUniqueId, DbNode*, GuidFirstWord> map;
    for (std::size_t i = 0; i < kNodes; ++i) map.emplace(ids[i], fakeNode(i));
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kNodes));
}

// 10 000 nodes show "Part", "Part 1" ... "Part 9999": the next free name is "Part 10000".
void BM_UniqueDisplayName_10kSharingOneBase(benchmark::State& state) {
  DbDisplayNamesToNodeListsMap map;
  const RWClassicWString base = RWClassicWString::fromAscii("Part");
  const RWClassicWString separator = RWClassicWString::fromAscii(" ");
  // Node 0 takes the bare base name; the loop adds 1 to 9999, which makes 10000 names with no gap
  // in the numbers.
  map.insertNode(base, fakeNode(0));
  for (int n = 1; n < 10000; ++n) {
    map.insertNode(RWClassicWString::fromAscii(("Part " + std::to_string(n)).c_str()),
                   fakeNode(static_cast<std::size_t>(n)));
  }
  const RWClassicWString expected = RWClassicWString::fromAscii("Part 10000");
  RWClassicWString result;
  for (auto _ : state) {
    // The name found is not inserted, so each iteration asks the same question. The last result is
    // the one checked below; had an earlier call claimed the name, it would differ from "Part
    // 10000".
    map.getUniqueDisplayName(base, separator, result);
    benchmark::DoNotOptimize(result);
  }
  if (result != expected) state.SkipWithError("not the smallest free number");
}

}  // namespace

BENCHMARK(BM_GuidLookup_DbMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidLookup_StdUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelStringLookup_DbMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelStringLookup_StdUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidInsert_DbMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidInsertAndFirstLookup_DbMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidEnter_DbMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuidInsert_StdUnorderedMap)->Unit(benchmark::kMillisecond);
// One iteration is a single query rather than a million operations, hence the finer unit.
BENCHMARK(BM_UniqueDisplayName_10kSharingOneBase)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
