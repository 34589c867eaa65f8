// Singly linked lists: order, positional edits, walks that reach appended entries, and the
// pointer list's null-in-place protocol.
#include <modeldb/platform/rw/slist.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs the value list and the pointer list through edits, walks, copies and removals, comparing
// the order of entries after each stage. Much of it guards the tail: cases remove the last entry
// and then append, which goes wrong if the list still holds on to the removed node. The iterator
// cases call it() before each key(), since that call both advances and reports whether an entry
// was reached.
template <class L>
std::vector<int> contents(const L& l) {
  return std::vector<int>(l.begin(), l.end());
}

TEST(ValSlist, KeepsOrderThroughEdits) {
  RWClassicTValSlist<int> l;
  l.append(2);
  l.insert(3);
  l.prepend(1);
  // With three entries, position 3 equals the count and so appends 5. The next call uses the same
  // position, now occupied, and pushes 5 back to make room for 4.
  l.insertAt(3, 5);
  l.insertAt(3, 4);
  EXPECT_EQ(contents(l), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(l.entries(), 5u);
  EXPECT_EQ(l.first(), 1);
  EXPECT_EQ(l.last(), 5);
  EXPECT_EQ(l.at(3), 4);
  EXPECT_EQ(l.index(3), 2u);
  EXPECT_EQ(l.removeFirst(), 1);
  EXPECT_EQ(l.removeLast(), 5);
  EXPECT_EQ(l.removeAt(1), 3);
  EXPECT_EQ(contents(l), (std::vector<int>{2, 4}));
  EXPECT_EQ(l.last(), 4);
  l.append(6);  // the tail was kept right through the removals
  EXPECT_EQ(contents(l), (std::vector<int>{2, 4, 6}));
}

TEST(ValSlist, RemovesByValueAndPredicate) {
  RWClassicTValSlist<int> l;
  for (int x : {1, 2, 1, 3, 1}) l.append(x);
  EXPECT_TRUE(l.remove(1));
  EXPECT_EQ(contents(l), (std::vector<int>{2, 1, 3, 1}));
  EXPECT_EQ(l.removeAll(1), 2u);
  EXPECT_EQ(contents(l), (std::vector<int>{2, 3}));
  EXPECT_EQ(l.last(), 3);
  // 3 is the last entry here, so the predicate removal has to step the tail back to 2 before the
  // append below can link 9 behind it.
  EXPECT_EQ(l.removeIf([](int x) { return x == 3; }), 1u);
  EXPECT_EQ(l.last(), 2);  // removing the tail moves the tail back
  l.append(9);
  EXPECT_EQ(contents(l), (std::vector<int>{2, 9}));
  EXPECT_FALSE(l.remove(7));
  int out = 0;
  EXPECT_TRUE(l.find(9, out));
  EXPECT_EQ(out, 9);
}

TEST(ValSlist, EmptyAndBadPositionsThrow) {
  RWClassicTValSlist<int> l;
  EXPECT_THROW(l.removeFirst(), std::out_of_range);
  EXPECT_THROW(l.removeLast(), std::out_of_range);
  EXPECT_THROW(l.first(), std::out_of_range);
  EXPECT_THROW(l.last(), std::out_of_range);
  EXPECT_THROW(l.insertAt(1, 0), std::out_of_range);
  // With one entry, position 1 is out of range for at() and removeAt(), although insertAt()
  // accepts a position equal to the count.
  l.append(1);
  EXPECT_THROW(l.at(1), std::out_of_range);
  EXPECT_THROW(l.removeAt(1), std::out_of_range);
}

TEST(ValSlist, CopiesAreDeepAndMovesLeaveAnEmptyList) {
  RWClassicTValSlist<std::string> l;
  l.append("a");
  l.append("b");
  RWClassicTValSlist<std::string> copy(l);
  // Writing through the copy must not reach the original, which still starts with "a".
  copy.first() = "z";
  EXPECT_EQ(l.first(), "a");
  RWClassicTValSlist<std::string> moved(std::move(copy));
  EXPECT_EQ(moved.entries(), 2u);
  EXPECT_TRUE(copy.isEmpty());
  copy.append("c");  // usable after the move
  EXPECT_EQ(copy.last(), "c");
  l = moved;
  EXPECT_EQ(l.first(), "z");
}

TEST(SlistIterator, ReachesEntriesAppendedDuringTheWalk) {
  RWClassicTValSlist<int> l;
  l.append(1);
  RWClassicTValSlistIterator<int> it(l);
  std::vector<int> seen;
  while (it()) {
    seen.push_back(it.key());
    // Each key below 4 appends its successor while the iterator stands on the last node, so the
    // walk runs 1, 2, 3, 4 and ends because 4 appends nothing.
    if (it.key() < 4) l.append(it.key() + 1);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4}));
  // An exhausted iterator keeps answering false until reset() puts it before the first entry
  // again.
  EXPECT_FALSE(it());
  it.reset();
  ASSERT_TRUE(it());
  EXPECT_EQ(it.key(), 1);

  RWClassicTValSlist<int> empty;
  RWClassicTValSlistIterator<int> none(empty);
  EXPECT_FALSE(none());
}

// Equality looks at the id alone, so two separate objects can count as the same entry in a search.
struct Observer {
  int id;
  bool operator==(const Observer& o) const { return id == o.id; }
};

TEST(PtrSlist, EntriesCanBeNulledInPlaceAndCompactedLater) {
  RWClassicTPtrSlist<Observer> l;
  for (int i = 0; i < 4; ++i) l.append(new Observer{i});
  RWClassicTPtrSlistIterator<Observer> it(l);
  while (it()) {
    if (it.key()->id == 1) {
      delete it.key();
      // The node stays linked, which keeps the iterator valid. Nulling it right after the delete
      // matters because clearAndDestroy() would otherwise delete the same object again.
      it.setKey(nullptr);
      l.append(new Observer{9});  // appended during the walk: reached below
    }
  }
  // The list is now 0, null, 2, 3, 9. Nulling position 2 leaves five entries, two of them null,
  // and removeNulls() reduces them to 0, 3, 9.
  delete l.at(2);
  l.set(2, nullptr);
  EXPECT_EQ(l.entries(), 5u);
  EXPECT_EQ(l.at(1), nullptr);
  EXPECT_EQ(l.removeNulls(), 2u);
  std::vector<int> ids;
  for (Observer* o : l) ids.push_back(o->id);
  EXPECT_EQ(ids, (std::vector<int>{0, 3, 9}));
  l.append(nullptr);
  l.clearAndDestroy();  // skips the null; ASan checks the rest
  EXPECT_TRUE(l.isEmpty());
}

TEST(PtrSlist, SearchesByPointeeAndRemovesWithoutDeleting) {
  Observer a{1}, b{2}, a2{1};
  RWClassicTPtrSlist<Observer> l;
  // The leading null makes the searches by pointee step over an entry that cannot be dereferenced.
  l.append(nullptr);
  l.append(&a);
  l.append(&b);
  EXPECT_EQ(l.index(&a2), 1u);
  EXPECT_EQ(l.find(&a2), &a);
  EXPECT_EQ(l.index(nullptr), 0u);
  EXPECT_EQ(l.remove(&a2), &a);
  EXPECT_FALSE(l.removeReference(&a2));
  EXPECT_TRUE(l.removeReference(&b));
  EXPECT_EQ(l.removeFirst(), nullptr);
  EXPECT_TRUE(l.isEmpty());

  RWClassicTPtrSlist<Observer> src, dst;
  src.append(&a);
  dst.append(&b);
  dst.swap(src);
  EXPECT_EQ(dst.first(), &a);
  EXPECT_EQ(src.first(), &b);
}

}  // namespace
