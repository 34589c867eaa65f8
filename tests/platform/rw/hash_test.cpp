// Hash collections: bucket layout, iteration order, the growth rules, value and pointer
// semantics, copies and the RW-style iterators.
#include <modeldb/platform/rw/hash.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <modeldb/platform/rw/cstring.h>

namespace {

// Pins down the hash collections through their iteration order. With this identity hash the bucket
// is the key modulo the bucket count, so each layout can be worked out by hand. dictOf() builds a
// dictionary holding key * 10 under each key, keysOf() lists the keys in iteration order, and the
// tests compare such lists after growth, removal and copying. The pointer collections hash and
// compare the objects pointed to and leave ownership with the caller until a clearAndDestroy call.
unsigned identity(const int& k) { return static_cast<unsigned>(k); }

using IntSet = RWClassicTValHashSet<int>;
using IntDict = RWClassicTValHashDictionary<int, int>;

template <class C>
std::vector<int> keysOf(const C& c) {
  std::vector<int> out;
  c.forEach([&out](const int& k, const int&) { out.push_back(k); });
  return out;
}
// Overload resolution prefers this non-template version for an IntSet; the template above needs a
// forEach that passes a key and a value.
std::vector<int> keysOf(const IntSet& s) {
  std::vector<int> out;
  for (int k : s) out.push_back(k);
  return out;
}

// Inserts the keys in the order given, so the caller decides the order within each chain and the
// moment of growth.
IntDict dictOf(std::size_t buckets, const std::vector<int>& keys,
               RWHashGrowth g = RWHashGrowth::entriesExceedBuckets) {
  IntDict d(&identity, buckets, g);
  for (int k : keys) d.insertKeyAndValue(k, k * 10);
  return d;
}

TEST(HashIterationOrder, BucketsAscendingThenInsertionOrderWithinABucket) {
  // 65 and 1 share bucket 1 in insertion order; 2 lies in bucket 2.
  EXPECT_EQ(keysOf(dictOf(64, {2, 65, 1})), (std::vector<int>{65, 1, 2}));
  // Modulo 5, keys 0 and 5 fall in bucket 0 and keys 9, 4 and 14 in bucket 4, each group in the
  // order inserted.
  EXPECT_EQ(keysOf(dictOf(5, {9, 4, 14, 0, 5})), (std::vector<int>{0, 5, 9, 4, 14}));
}

TEST(HashIterationOrder, RehashKeepsEachChainInItsOrder) {
  // 2 buckets: 5, 1, 9 chain in bucket 1; inserting 3 first doubles to 4 buckets, where
  // 5, 1, 9 all land in bucket 1 again, in the same order.
  IntDict d = dictOf(2, {5, 1, 9, 3});
  // The fourth insertion finds 3 entries in 2 buckets, so the table doubles before 3 is placed in
  // bucket 3.
  EXPECT_EQ(d.buckets(), 4u);
  EXPECT_EQ(keysOf(d), (std::vector<int>{5, 1, 9, 3}));
}

TEST(HashIterationOrder, ResizeTakesOldBucketsInAscendingOrder) {
  IntDict d = dictOf(4, {1, 2, 5, 0});  // b0 [0], b1 [1 5], b2 [2]
  d.resize(3);                          // 5 (old b1) reaches new b2 before 2 (old b2)
  EXPECT_EQ(keysOf(d), (std::vector<int>{0, 1, 5, 2}));
  d.resize(0);  // at least one bucket
  EXPECT_EQ(d.buckets(), 1u);
  // With a single bucket the order is simply the old buckets read one after another.
  EXPECT_EQ(keysOf(d), (std::vector<int>{0, 1, 5, 2}));
}

TEST(HashGrowth, RehashesBeforeAnInsertionByTheChosenRule) {
  struct Case {
    RWHashGrowth rule;
    std::size_t initial;
    int inserts;
    std::size_t buckets;
  };
  // The check runs before an insertion and counts the entries already there. With 64 buckets,
  // "exceed" lets the 65th key in because 64 > 64 is false, and doubles at the 66th. "reach"
  // already doubles at the 65th because 64 >= 64 holds.
  const auto exceed = RWHashGrowth::entriesExceedBuckets;
  const auto reach = RWHashGrowth::entriesReachBuckets;
  const Case cases[] = {
      {exceed, 64, 64, 64},   {exceed, 64, 65, 64},  {exceed, 64, 66, 128},
      {exceed, 64, 130, 256}, {exceed, 5, 6, 5},     {exceed, 5, 7, 10},
      {exceed, 499, 500, 499}, {exceed, 499, 501, 998},
      {reach, 64, 64, 64},    {reach, 64, 65, 128},  {reach, 64, 129, 256},
      {RWHashGrowth::fixed, 5, 1000, 5},
  };
  for (const Case& c : cases) {
    std::vector<int> keys;
    // Multiples of 7 are all different, so every insertion adds an entry and the counts in the
    // table above hold.
    for (int i = 0; i < c.inserts; ++i) keys.push_back(i * 7);
    IntDict d = dictOf(c.initial, keys, c.rule);
    IntSet s(&identity, c.initial, c.rule);
    for (int k : keys) s.insert(k);
    EXPECT_EQ(d.buckets(), c.buckets) << c.initial << " + " << c.inserts;
    EXPECT_EQ(s.buckets(), c.buckets) << c.initial << " + " << c.inserts;
    EXPECT_EQ(d.entries(), keys.size());
  }
}

TEST(HashGrowth, ReplacingOrRefusingAnExistingKeyNeverRehashes) {
  IntDict d = dictOf(4, {0, 1, 2, 3, 4});  // 5 entries > 4 buckets: the next new key grows
  ASSERT_EQ(d.buckets(), 4u);
  // False means no entry was added; the value is replaced all the same. The growth check must come
  // after the search for the key, or this call would double the table.
  EXPECT_FALSE(d.insertKeyAndValue(3, 33));
  EXPECT_FALSE(d.insertIfAbsent(4, 44));
  d[2] = 22;
  EXPECT_EQ(d.buckets(), 4u);
  // Key 5 is new and finds 5 entries in 4 buckets, so the table doubles to 8.
  EXPECT_TRUE(d.insertIfAbsent(5, 50));
  EXPECT_EQ(d.buckets(), 8u);
}

TEST(HashDictionary, InsertKeyAndValueReplacesInPlaceInsertIfAbsentLeaves) {
  IntDict d = dictOf(2, {1, 3, 5});  // one chain: 1 3 5
  EXPECT_FALSE(d.insertKeyAndValue(3, 300));
  EXPECT_FALSE(d.insertIfAbsent(5, 500));
  EXPECT_EQ(keysOf(d), (std::vector<int>{1, 3, 5}));
  int v = 0;
  ASSERT_TRUE(d.findValue(3, v));
  EXPECT_EQ(v, 300);
  ASSERT_TRUE(d.findValue(5, v));
  EXPECT_EQ(v, 50);
  EXPECT_EQ(*d.lookup(1), 10);
  EXPECT_EQ(d.lookup(7), nullptr);
  v = -1;
  EXPECT_FALSE(d.findValue(7, v));
  // A failed lookup leaves the output argument untouched.
  EXPECT_EQ(v, -1);
  int k = -1;
  EXPECT_TRUE(d.find(5, k));
  EXPECT_EQ(k, 5);
  // operator[] adds a missing key, which takes the entry count from 3 to 4.
  EXPECT_EQ(d[9], 0);  // value-initialised on first use
  EXPECT_EQ(d.entries(), 4u);
}

TEST(HashDictionary, RemoveKeepsTheOrderOfTheOthers) {
  IntDict d = dictOf(2, {1, 3, 5, 2});  // 2 grows it to 4 buckets: b1 [1 5], b2 [2], b3 [3]
  ASSERT_EQ(keysOf(d), (std::vector<int>{1, 5, 2, 3}));
  int v = 0;
  EXPECT_TRUE(d.remove(3, v));
  EXPECT_EQ(v, 30);
  EXPECT_FALSE(d.remove(3));
  EXPECT_TRUE(d.remove(1));  // chain head
  EXPECT_EQ(keysOf(d), (std::vector<int>{5, 2}));
  d.insertKeyAndValue(1, 1);  // re-inserted at the end of its chain, behind 5
  EXPECT_EQ(keysOf(d), (std::vector<int>{5, 1, 2}));
  d.clear();
  EXPECT_TRUE(d.isEmpty());
  EXPECT_EQ(d.buckets(), 4u);  // clear keeps the bucket count
}

TEST(HashDictionary, CopiesAreDeepWithTheSameBucketsAndOrder) {
  IntDict d = dictOf(2, {1, 3, 5, 2});
  IntDict copy(d);
  EXPECT_EQ(copy.buckets(), d.buckets());
  EXPECT_EQ(keysOf(copy), keysOf(d));
  // Changes to the copy must not reach d, which still has the value 10 under key 1 and still holds
  // key 5.
  copy.insertKeyAndValue(1, -1);
  copy.remove(5);
  int v = 0;
  ASSERT_TRUE(d.findValue(1, v));
  EXPECT_EQ(v, 10);
  EXPECT_TRUE(d.contains(5));

  // Starts with 99 buckets, so the check shows that assignment takes over the source's bucket
  // count too.
  IntDict assigned(&identity, 99);
  assigned = d;
  EXPECT_EQ(assigned.buckets(), d.buckets());
  EXPECT_EQ(keysOf(assigned), keysOf(d));

  IntDict moved(std::move(copy));
  EXPECT_EQ(keysOf(moved), (std::vector<int>{1, 2, 3}));
  copy.insertKeyAndValue(8, 8);  // a moved-from dictionary is empty and still usable
  EXPECT_EQ(keysOf(copy), (std::vector<int>{8}));
}

TEST(HashDictionary, RangeForAndForEachMayUpdateValues) {
  IntDict d = dictOf(8, {1, 2, 3});
  for (auto& e : d) e.second += 1;
  d.forEach([](const int&, int& v) { v *= 2; });
  std::vector<int> values;
  // The cast selects the const iterators, which must see the updates made above.
  for (const auto& e : static_cast<const IntDict&>(d)) values.push_back(e.second);
  // Key 1 goes from 10 to 11 by the loop and to 22 by forEach; 20 and 30 become 42 and 62 the same
  // way.
  EXPECT_EQ(values, (std::vector<int>{22, 42, 62}));
}

TEST(HashIterator, WalksInOrderThenStaysAtTheEndUntilReset) {
  IntDict d = dictOf(64, {2, 65, 1});
  RWClassicTValHashDictionaryIterator<int, int> it(d);
  std::vector<int> seen;
  // The iterator starts before the first entry. Each call moves it on and reports whether it
  // stands on an entry, so key() and value() are read only after a true result.
  while (it()) {
    seen.push_back(it.key());
    // Writes into the dictionary itself, which is why value() gives 0 after the reset below.
    it.value() = 0;
  }
  EXPECT_EQ(seen, (std::vector<int>{65, 1, 2}));
  EXPECT_FALSE(it());
  it.reset();
  ASSERT_TRUE(it());
  EXPECT_EQ(it.key(), 65);
  EXPECT_EQ(it.value(), 0);

  IntDict empty(&identity, 4);
  RWClassicTValHashDictionaryIterator<int, int> none(empty);
  EXPECT_FALSE(none());
}

TEST(HashSet, HoldsEachValueOnce) {
  IntSet s(&identity, 51);
  EXPECT_TRUE(s.insert(7));
  EXPECT_FALSE(s.insert(7));
  // 58 % 51 = 7, so both values share one chain and the lookups and removals below must compare
  // values, not just buckets.
  EXPECT_TRUE(s.insert(58));  // same bucket as 7
  EXPECT_EQ(s.entries(), 2u);
  int out = 0;
  EXPECT_TRUE(s.find(58, out));
  EXPECT_EQ(out, 58);
  EXPECT_TRUE(s.remove(7));
  EXPECT_FALSE(s.contains(7));
  EXPECT_FALSE(s.remove(7));

  RWClassicTValHashSetIterator<int> it(s);
  ASSERT_TRUE(it());
  EXPECT_EQ(it.key(), 58);
  EXPECT_FALSE(it());
}

TEST(HashSet, HashesNodePointersByAddressShiftedRight) {
  struct Node {
    int pad[4];
  };
  using NodeSet = RWClassicTValHashSet<Node*>;
  // The lowest address bits of aligned nodes are the same for all of them and would add nothing to
  // the hash. With a 4-byte int a Node takes 16 bytes, so neighbours in the array hash to values 4
  // apart.
  auto byAddress = [](Node* const& n) {
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(n) >> 2);
  };
  // The unary plus turns the captureless lambda into a plain function pointer, the form in which
  // identity is passed elsewhere.
  NodeSet s(+byAddress, 51);
  Node nodes[100];
  for (Node& n : nodes) EXPECT_TRUE(s.insert(&n));
  for (Node& n : nodes) EXPECT_TRUE(s.contains(&n));
  EXPECT_EQ(s.entries(), 100u);
  EXPECT_EQ(s.buckets(), 102u);  // 51 -> 102 before the 53rd insertion
}

struct ModHash {
  unsigned operator()(const int& k) const { return static_cast<unsigned>(k) % 1000u; }
};

TEST(HashSet, AcceptsAFunctorHashWithoutArguments) {
  // Only a bucket count is given; the set default-constructs the functor itself.
  RWClassicTValHashSet<int, ModHash> s(8);
  s.insert(1001);
  s.insert(1);
  EXPECT_EQ(s.entries(), 2u);
  EXPECT_EQ(keysOf(RWClassicTValHashSet<int>(&identity)), std::vector<int>{});
  std::vector<int> order;
  for (int k : s) order.push_back(k);
  EXPECT_EQ(order, (std::vector<int>{1001, 1}));  // both hash to 1
}

// Receives the string, not its pointer, in the pointer collections too, so equal strings at
// different addresses get the same hash.
unsigned stringHash(const RWClassicCString& s) { return s.hash(); }

TEST(PtrHashDictionary, HashesAndComparesByPointee) {
  RWClassicTPtrHashDictionary<RWClassicCString, int> d(&stringHash, 5);
  auto* k1 = new RWClassicCString("gm");
  auto* v1 = new int(1);
  EXPECT_TRUE(d.insertKeyAndValue(k1, v1));
  RWClassicCString probe("gm");
  EXPECT_TRUE(d.contains(probe));
  EXPECT_EQ(d.find(probe), k1);
  EXPECT_EQ(d.findValue(&probe), v1);

  // An equal key keeps the stored key; the value is replaced and handed back.
  RWClassicCString other("gm");
  int* v2 = new int(2);
  int* old = nullptr;
  // The replaced value comes back through the third argument and then belongs to the caller, which
  // is why the test deletes it. Since the stored key stays, &other never enters the dictionary and
  // may live on the stack.
  EXPECT_FALSE(d.insertKeyAndValue(&other, v2, &old));
  EXPECT_EQ(old, v1);
  delete old;
  EXPECT_EQ(d.find(probe), k1);
  EXPECT_EQ(d.findValue(probe), v2);
  int stack = 3;
  // Refused because an equal key exists, so neither stack pointer is stored and v2 remains.
  EXPECT_FALSE(d.insertIfAbsent(&other, &stack));
  EXPECT_EQ(d.findValue(probe), v2);

  RWClassicCString* kOut = nullptr;
  int* vOut = nullptr;
  // Hands back the stored pointers, not the probe, and gives them up without deleting, so the
  // caller must delete both.
  EXPECT_TRUE(d.removeKeyAndValue(probe, kOut, vOut));
  EXPECT_EQ(kOut, k1);
  EXPECT_EQ(vOut, v2);
  delete kOut;
  delete vOut;
  EXPECT_TRUE(d.isEmpty());
  EXPECT_EQ(d.remove(probe), nullptr);
}

TEST(PtrHashDictionary, ClearAndDestroyDeletesKeysAndValues) {
  // With a fixed size, 40 keys in 5 buckets form chains of 8 on average, so the cleanup has to
  // walk whole chains.
  RWClassicTPtrHashDictionary<RWClassicCString, int> d(&stringHash, 5, RWHashGrowth::fixed);
  for (int i = 0; i < 40; ++i) d.insertKeyAndValue(new RWClassicCString(std::to_string(i)), new int(i));
  EXPECT_EQ(d.buckets(), 5u);
  EXPECT_EQ(d.entries(), 40u);

  // A copy shares the pointers: it must only be cleared, never destroyed as well.
  RWClassicTPtrHashDictionary<RWClassicCString, int> copy(d);
  EXPECT_EQ(copy.buckets(), 5u);
  std::vector<RWClassicCString*> a, b;
  d.forEach([&a](RWClassicCString* k, int*) { a.push_back(k); });
  copy.forEach([&b](RWClassicCString* k, int*) { b.push_back(k); });
  EXPECT_EQ(a, b);
  // clear() forgets the pointers without deleting them. Doing it before d destroys the objects
  // leaves the copy with no dangling pointers.
  copy.clear();

  d.clearAndDestroy();  // ASan reports leaks or double deletes
  EXPECT_TRUE(d.isEmpty());
  EXPECT_EQ(d.buckets(), 5u);

  RWClassicTPtrHashDictionary<RWClassicCString, int> values(&stringHash);
  RWClassicCString key("k");
  values.insertKeyAndValue(&key, new int(1));
  values.clearAndDestroyValues();  // the stack key is left alone
  EXPECT_TRUE(values.isEmpty());
}

TEST(PtrHashDictionary, IteratorCanReplaceValuesInPlace) {
  RWClassicTPtrHashDictionary<RWClassicCString, int> d(&stringHash);
  RWClassicCString k("a");
  int one = 1, two = 2;
  // Key and values live on the stack, so this test relies on the dictionary's destructor leaving
  // them alone.
  d.insertKeyAndValue(&k, &one);
  RWClassicTPtrHashDictionaryIterator<RWClassicCString, int> it(d);
  ASSERT_TRUE(it());
  EXPECT_EQ(it.key(), &k);
  // value() refers to the stored pointer itself, so the assignment redirects the entry; the int it
  // pointed to before keeps its value.
  it.value() = &two;
  EXPECT_EQ(d.findValue(k), &two);
  EXPECT_FALSE(it());
}

TEST(PtrHashSet, StoresPointersComparedByPointee) {
  RWClassicTPtrHashSet<RWClassicCString> s(&stringHash, 4);
  RWClassicCString a("x"), a2("x"), b("y");
  EXPECT_TRUE(s.insert(&a));
  EXPECT_FALSE(s.insert(&a2));
  EXPECT_TRUE(s.insert(&b));
  // Lookup by an equal string returns the stored pointer, not the one passed in; remove() below
  // does the same.
  EXPECT_EQ(s.find(&a2), &a);
  EXPECT_EQ(s.remove(&a2), &a);
  EXPECT_EQ(s.entries(), 1u);
  s.insert(new RWClassicCString("heap"));
  // b is on the stack and must be out before clearAndDestroy() deletes what is left, which is then
  // just the heap string.
  s.remove(&b);
  s.clearAndDestroy();
  EXPECT_TRUE(s.isEmpty());
}

}  // namespace
