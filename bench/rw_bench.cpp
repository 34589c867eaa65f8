/*
 * Times the classic hash dictionary against std::unordered_map for inserting and finding a million
 * int keys, then times iteration, string lookup and vector appends on their own. Both maps hash
 * int keys through mix in the paired runs, so a difference comes from the containers. The insert
 * and append runs build and destroy their container inside the timed loop; the others fill it
 * beforehand and time reads alone.
 */
#include <benchmark/benchmark.h>
#include <modeldb/platform/rw/hash.h>
#include <modeldb/platform/rw/ordvec.h>
#include <modeldb/platform/rw/cstring.h>
#include <unordered_map>
#include <vector>
#include <string>
static unsigned ident(const int& k) { return static_cast<unsigned>(k); }
// Folds the high half into the low half before and after a wrapping multiply, so nearby keys
// spread out: 1 becomes 0x045d9f3b, then 0x045d9b66; 0 stays 0.
static unsigned mix(const int& k) { unsigned x = static_cast<unsigned>(k); x ^= x >> 16; x *= 0x45d9f3bu; x ^= x >> 16; return x; }
constexpr int N = 1000000;
struct Mix { std::size_t operator()(int k) const { return mix(k); } };
static void BM_RWInsert(benchmark::State& st) {
  for (auto _ : st) {
    RWClassicTValHashDictionary<int, void*> d(&mix, 64);
    for (int i = 0; i < N; ++i) d.insertKeyAndValue(i, nullptr);
    benchmark::DoNotOptimize(d.entries());
  }
}
static void BM_StdInsert(benchmark::State& st) {
  for (auto _ : st) {
    std::unordered_map<int, void*, Mix> d;
    for (int i = 0; i < N; ++i) d.emplace(i, nullptr);
    benchmark::DoNotOptimize(d.size());
  }
}
static void BM_RWLookup(benchmark::State& st) {
  RWClassicTValHashDictionary<int, void*> d(&mix, 64);
  for (int i = 0; i < N; ++i) d.insertKeyAndValue(i, nullptr);
  for (auto _ : st) {
    std::size_t hits = 0;
    // 7 shares no factor with N, so the stride visits every key once, out of order: i = 142858
    // gives 1000006 % N = 6. The largest product, 6999993, fits an int.
    for (int i = 0; i < N; ++i) hits += d.lookup(i * 7 % N) != nullptr;
    benchmark::DoNotOptimize(hits);
  }
}
static void BM_StdLookup(benchmark::State& st) {
  std::unordered_map<int, void*, Mix> d;
  for (int i = 0; i < N; ++i) d.emplace(i, nullptr);
  for (auto _ : st) {
    std::size_t hits = 0;
    for (int i = 0; i < N; ++i) hits += d.find(i * 7 % N) != d.end();
    benchmark::DoNotOptimize(hits);
  }
}
static void BM_RWIterate(benchmark::State& st) {
  // With ident a key is its own hash, unlike the other int runs.
  RWClassicTValHashDictionary<int, void*> d(&ident, 64);
  for (int i = 0; i < N; ++i) d.insertKeyAndValue(i, nullptr);
  for (auto _ : st) {
    long s = 0;
    for (auto& e : d) s += e.first;
    benchmark::DoNotOptimize(s);
  }
}
static void BM_RWStringLookup(benchmark::State& st) {
  RWClassicTValHashDictionary<RWClassicCString, int> d(&RWClassicCString::hash, 64);
  std::vector<RWClassicCString> keys;
  for (int i = 0; i < N; ++i) keys.emplace_back("node/" + std::to_string(i));
  for (auto& k : keys) d.insertKeyAndValue(k, 1);
  for (auto _ : st) {
    std::size_t hits = 0;
    for (auto& k : keys) hits += d.contains(k);
    benchmark::DoNotOptimize(hits);
  }
}
static void BM_OrdVecAppend(benchmark::State& st) {
  for (auto _ : st) {
    RWClassicTValOrderedVector<int> v;
    for (int i = 0; i < 100000; ++i) v.append(i);
    benchmark::DoNotOptimize(v.entries());
  }
}
BENCHMARK(BM_RWInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RWLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RWIterate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RWStringLookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdVecAppend)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
struct MixU { unsigned operator()(const int& k) const { return mix(k); } };
static void BM_RWLookupFunctor(benchmark::State& st) {
  // The hash is part of the type here, not a function pointer given to the constructor as in
  // BM_RWLookup.
  RWClassicTValHashDictionary<int, void*, MixU> d(64);
  for (int i = 0; i < N; ++i) d.insertKeyAndValue(i, nullptr);
  for (auto _ : st) {
    std::size_t hits = 0;
    for (int i = 0; i < N; ++i) hits += d.lookup(i * 7 % N) != nullptr;
    benchmark::DoNotOptimize(hits);
  }
}
// Registration happens during static initialisation, before main runs, so its place after
// BENCHMARK_MAIN does no harm.
BENCHMARK(BM_RWLookupFunctor)->Unit(benchmark::kMillisecond);
