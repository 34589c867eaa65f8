// Ordered vectors: insertion order, capacity growth by 64 and cut-back on clear, linear search,
// and the stored form of a vector of int.
#include <modeldb/platform/rw/ordvec.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "rw_test_util.h"

namespace {

using rwtest::AllocProbe;
using rwtest::bytes;
using rwtest::hex;
using rwtest::MemReader;
using rwtest::MemWriter;
using IntVec = RWClassicTValOrderedVector<int>;

// Each case builds a vector, edits, copies or restores it, and compares its entries, capacity or
// stored bytes with literal values. filled() inserts 0 to n-1 one at a time, so growth happens on
// the way exactly as it would for a caller, and contents() copies the entries out so that order
// can be compared in one step. The stored-form cases go through in-memory streams, with an
// allocation probe around the restore of bad input. The pointer cases add the question of who
// deletes the pointees.
std::vector<int> contents(const IntVec& v) { return std::vector<int>(v.begin(), v.end()); }

IntVec filled(int n, std::size_t capacity = 64) {
  IntVec v(capacity);
  for (int i = 0; i < n; ++i) v.insert(i);
  return v;
}

TEST(OrderedVectorCapacity, GrowsBySixtyFourSlotsWhenFull) {
  struct Case {
    std::size_t initial;
    int inserts;
    std::size_t capacity;
  };
  // Growth adds 64 to the current capacity rather than rounding to a multiple of 64: 3 slots and 4
  // inserts give 3 + 64 = 67, and 2 slots and 67 inserts go 2, 66, 130. Rows whose insert count
  // equals the capacity show that a vector which is just full has not grown yet.
  const Case cases[] = {{64, 0, 64},  {64, 64, 64}, {64, 65, 128}, {64, 129, 192},
                        {3, 3, 3},    {3, 4, 67},   {2, 67, 130},  {0, 1, 64}};
  for (const Case& c : cases) {
    IntVec v = filled(c.inserts, c.initial);
    EXPECT_EQ(v.capacity(), c.capacity) << c.initial << " + " << c.inserts;
    EXPECT_EQ(v.entries(), static_cast<std::size_t>(c.inserts));
  }
  EXPECT_EQ(IntVec().capacity(), 64u);
}

TEST(OrderedVectorCapacity, ClearCutsLargeCapacityBackToSixtyFour) {
  // 200 inserts step through 64, 128, 192 and 256.
  IntVec big = filled(200);
  EXPECT_EQ(big.capacity(), 256u);
  big.clear();
  EXPECT_TRUE(big.isEmpty());
  EXPECT_EQ(big.capacity(), 64u);

  IntVec small = filled(2, 3);
  small.clear();
  EXPECT_EQ(small.capacity(), 3u);  // smaller capacities are kept
}

TEST(OrderedVectorCapacity, CopiesKeepCapacityAndResizeNeverDropsEntries) {
  IntVec v = filled(5, 3);
  EXPECT_EQ(v.capacity(), 67u);
  IntVec copy(v);
  EXPECT_EQ(copy.capacity(), 67u);
  EXPECT_EQ(contents(copy), contents(v));
  // The request for 2 is below the five entries held, so the capacity stops at 5 instead of
  // cutting entries off.
  v.resize(2);
  EXPECT_EQ(v.capacity(), 5u);
  v.resize(300);
  EXPECT_EQ(v.capacity(), 300u);
  EXPECT_EQ(contents(v), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(OrderedVectorEditing, KeepsInsertionOrderThroughEdits) {
  // Two slots are filled by 10 and 20, so prepend(5) has to grow and shift in the same call.
  IntVec v(2);
  v.insert(10);
  v.append(20);
  v.prepend(5);
  // Position 2 holds 20 at this point; it moves up and 15 takes its place.
  v.insertAt(2, 15);
  EXPECT_EQ(contents(v), (std::vector<int>{5, 10, 15, 20}));
  EXPECT_EQ(v.removeAt(1), 10);
  EXPECT_EQ(v.removeFirst(), 5);
  EXPECT_EQ(v.removeLast(), 20);
  EXPECT_EQ(contents(v), (std::vector<int>{15}));
  EXPECT_EQ(v.first(), 15);
  EXPECT_EQ(v.last(), 15);
}

TEST(OrderedVectorEditing, AppendingAnEntryOfItselfAcrossGrowthIsSafe) {
  // Capacity 1 makes the second insert reallocate, to 65. The insertAt below then has room, but
  // must shift entries while its argument refers to one of them. Strings of 100 characters keep
  // their text on the heap, so a stale reference would not go unnoticed as easily as with short
  // ones.
  RWClassicTValOrderedVector<std::string> v(1);
  v.insert(std::string(100, 'x'));
  v.insert(v[0]);       // grows while the argument refers into the old storage
  v.insertAt(0, v[1]);  // and again for a middle insertion
  EXPECT_EQ(v.entries(), 3u);
  for (const auto& s : v) EXPECT_EQ(s, std::string(100, 'x'));
}

TEST(OrderedVectorSearch, FindsFirstEqualEntryByLinearSearch) {
  IntVec v;
  for (int x : {4, 7, 4, 9}) v.insert(x);
  EXPECT_EQ(v.index(4), 0u);
  EXPECT_EQ(v.index(9), 3u);
  EXPECT_EQ(v.index(5), IntVec::npos);
  EXPECT_TRUE(v.contains(7));
  int out = -1;
  EXPECT_TRUE(v.find(9, out));
  EXPECT_EQ(out, 9);
  // The sentinel shows that a failed find leaves the output argument untouched.
  out = -1;
  EXPECT_FALSE(v.find(5, out));
  EXPECT_EQ(out, -1);
  // Only the first 4 goes; the one behind 7 stays until removeAll.
  EXPECT_TRUE(v.remove(4));
  EXPECT_EQ(contents(v), (std::vector<int>{7, 4, 9}));
  EXPECT_FALSE(v.remove(5));
  v.insert(4);
  EXPECT_EQ(v.removeAll(4), 2u);
  EXPECT_EQ(contents(v), (std::vector<int>{7, 9}));
}

TEST(OrderedVectorErrors, BadIndexesThrowOutOfRange) {
  IntVec v = filled(2);
  EXPECT_THROW(v[2], std::out_of_range);
  EXPECT_THROW(v.at(5), std::out_of_range);
  EXPECT_THROW(v.insertAt(3, 0), std::out_of_range);
  EXPECT_THROW(v.removeAt(2), std::out_of_range);
  // The end accessors need an empty vector to fail, whereas the indexes above fail against two
  // entries.
  v.clear();
  EXPECT_THROW(v.first(), std::out_of_range);
  EXPECT_THROW(v.last(), std::out_of_range);
  EXPECT_THROW(v.removeFirst(), std::out_of_range);
  EXPECT_THROW(v.removeLast(), std::out_of_range);
}

TEST(OrderedVectorStoredForm, IsColonCountThenEachInt) {
  IntVec v(3);
  // The last value has four different bytes, so its stored form 04 03 02 01 pins the byte order;
  // -2 pins the sign as two's complement, fe ff ff ff.
  for (int x : {1, -2, 0x01020304}) v.insert(x);
  MemWriter w;
  v.saveOn(w.os());
  EXPECT_EQ(hex(w.str()), "3a 03 00 00 00 01 00 00 00 fe ff ff ff 04 03 02 01");

  MemReader r(w.str());
  IntVec back(3);
  back.restoreFrom(r.is());
  ASSERT_TRUE(r.is().good());
  EXPECT_EQ(contents(back), contents(v));

  MemWriter empty;
  // An empty vector still writes the tag and a zero count, five bytes in all.
  IntVec().saveOn(empty.os());
  EXPECT_EQ(hex(empty.str()), "3a 00 00 00 00");
}

TEST(OrderedVectorStoredForm, BadInputFailsAndLeavesTheVectorEmpty) {
  struct Case {
    const char* name;
    const char* input;
  };
  // The inputs stop the restore at different stages: at the tag, inside the second int, inside the
  // count, before the first byte, and after one entry of a claimed 4294967295.
  const Case cases[] = {
      {"wrong tag", "3b 01 00 00 00 05 00 00 00"},
      {"truncated entry", "3a 02 00 00 00 05 00 00 00 06 00"},
      {"truncated count", "3a 02 00"},
      {"empty input", ""},
      {"hostile count", "3a ff ff ff ff 05 00 00 00"},
  };
  for (const Case& c : cases) {
    MemReader r(bytes(c.input));
    // Starting with three entries proves that a failed restore also discards what was there
    // before.
    IntVec v = filled(3);
    std::size_t largest;
    {
      // The probe is alive only around the restore, so allocations by filled() and by the test
      // framework do not count.
      AllocProbe probe;
      v.restoreFrom(r.is());
      largest = probe.largest();
    }
    EXPECT_TRUE(r.is().fail()) << c.name;
    EXPECT_TRUE(v.isEmpty()) << c.name;
    // Sizing storage from the hostile count would ask for about 16 GiB of ints; the bound forces
    // memory to follow the data actually read.
    EXPECT_LT(largest, 4096u) << c.name;
  }
}

struct Named {
  std::string name;
  bool operator==(const Named& o) const { return name == o.name; }
};

TEST(PtrOrderedVector, SearchesByPointeeAndOwnsNothing) {
  Named a{"a"}, b{"b"}, a2{"a"};
  RWClassicTPtrOrderedVector<Named> v(2);
  v.insert(&a);
  v.insert(&b);
  // A null is an ordinary entry with its own slot, so the search by pointee must cope with it.
  v.insert(nullptr);
  EXPECT_EQ(v.index(&a2), 0u);  // equal pointee, other object
  EXPECT_EQ(v.find(&a2), &a);
  EXPECT_EQ(v.index(nullptr), 2u);
  Named c{"c"};
  EXPECT_FALSE(v.contains(&c));
  EXPECT_EQ(v.remove(&a2), &a);
  EXPECT_EQ(v.entries(), 2u);
  EXPECT_TRUE(v.removeReference(nullptr));
  EXPECT_FALSE(v.removeReference(&a2));
  EXPECT_EQ(v[0], &b);
  v.clear();  // a and b are stack objects: clear must not delete them
  EXPECT_TRUE(v.isEmpty());
}

TEST(PtrOrderedVector, ClearAndDestroyDeletesPointeesAndCutsCapacity) {
  RWClassicTPtrOrderedVector<Named> v(2);
  // Seventy inserts from 2 slots go 2, 66, 130, which leaves a capacity above 64 to be cut back.
  for (int i = 0; i < 70; ++i) v.insert(new Named{std::to_string(i)});
  EXPECT_EQ(v.capacity(), 130u);
  v.clearAndDestroy();  // ASan reports a leak or double delete
  EXPECT_TRUE(v.isEmpty());
  EXPECT_EQ(v.capacity(), 64u);
}

}  // namespace
