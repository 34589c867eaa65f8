// The display-name map: entering and removing nodes, lookups, unique names, growth of the name
// table and of the node sets, and independent copies.
#include "DbDisplayNamesMap.h"

#include <gtest/gtest.h>

#include <modeldb/platform/rw/slist.h>
#include <modeldb/platform/rw/wstring.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

alignas(8) unsigned char gNodeStorage[8 * 1024];
// Different indexes give different addresses, 8 bytes apart and rising with the index, so a sorted
// result matches a list written in index order. The index must stay below 1024 to remain inside
// the buffer.
DbNode* fakeNode(std::size_t i) { return reinterpret_cast<DbNode*>(gNodeStorage + 8 * i); }

RWClassicWString w(const char* s) { return RWClassicWString::fromAscii(s); }
RWClassicWString w(std::string const& s) { return RWClassicWString::fromAscii(s.c_str()); }

// Google Test builds a new fixture for each test, so map_ starts out empty every time.
class DisplayNamesMapTest : public ::testing::Test {
 protected:
  // The nodes listed under `name`, sorted (the set's order is not promised).
  std::vector<DbNode*> nodesOf(DbDisplayNamesToNodeListsMap const& m, const char* name) {
    RWClassicTValSlist<DbNode*> list;
    std::vector<DbNode*> out;
    // An unknown name comes back as an empty vector; tests that care whether the name itself is
    // gone ask doesNameExist.
    if (!m.getDbNodesByName(w(name), list)) return out;
    for (DbNode* n : list) out.push_back(n);
    std::sort(out.begin(), out.end());
    return out;
  }
  // Each position gets its own node, starting at 0: entering "bolt" twice puts nodes 0 and 1 under
  // one name.
  void enter(std::initializer_list<const char*> names) {
    std::size_t i = 0;
    for (const char* n : names) map_.insertNode(w(n), fakeNode(i++));
  }
  std::string unique(const char* base, const char* separator) {
    // Filled beforehand, so a call that failed to set the result would show up as "left over".
    RWClassicWString result = w("left over");
    map_.getUniqueDisplayName(w(base), w(separator), result);
    return result.toUtf8();
  }

  DbDisplayNamesToNodeListsMap map_;
};

TEST_F(DisplayNamesMapTest, EmptyNameChangesNothing) {
  map_.insertNode(w(""), fakeNode(1));
  EXPECT_EQ(map_.entries(), 0u);
  EXPECT_FALSE(map_.doesNameExist(w("")));
  map_.insertNode(w("a"), fakeNode(1));
  // Removal under the empty name must not be taken as removal from the node's other names.
  map_.removeNode(w(""), fakeNode(1));
  EXPECT_EQ(nodesOf(map_, "a"), std::vector<DbNode*>{fakeNode(1)});
}

TEST_F(DisplayNamesMapTest, NodeIsListedOncePerName) {
  map_.insertNode(w("bolt"), fakeNode(1));
  // The same pair again: a set, so the node is still listed once.
  map_.insertNode(w("bolt"), fakeNode(1));
  map_.insertNode(w("bolt"), fakeNode(2));
  map_.insertNode(w("screw"), fakeNode(1));
  EXPECT_EQ(nodesOf(map_, "bolt"), (std::vector<DbNode*>{fakeNode(1), fakeNode(2)}));
  EXPECT_EQ(nodesOf(map_, "screw"), std::vector<DbNode*>{fakeNode(1)});
}

TEST_F(DisplayNamesMapTest, RemovingTheLastNodeRemovesTheName) {
  enter({"bolt", "bolt"});
  map_.removeNode(w("bolt"), fakeNode(7));  // not in the set
  map_.removeNode(w("nut"), fakeNode(0));   // not a name
  map_.removeNode(w("bolt"), fakeNode(0));
  // Node 1 still holds the name; it goes only with its last node.
  EXPECT_TRUE(map_.doesNameExist(w("bolt")));
  map_.removeNode(w("bolt"), fakeNode(1));
  EXPECT_FALSE(map_.doesNameExist(w("bolt")));
  EXPECT_EQ(map_.entries(), 0u);
  map_.insertNode(w("bolt"), fakeNode(3));  // a fresh set under the old name
  EXPECT_EQ(nodesOf(map_, "bolt"), std::vector<DbNode*>{fakeNode(3)});
}

TEST_F(DisplayNamesMapTest, LookupReplacesOrLeavesTheList) {
  enter({"bolt"});
  RWClassicTValSlist<DbNode*> list;
  // A marker: a failed lookup must leave it in the list, while a successful one must replace it
  // rather than append to it.
  list.append(fakeNode(50));
  EXPECT_FALSE(map_.getDbNodesByName(w("nut"), list));
  ASSERT_EQ(list.entries(), 1u);
  EXPECT_EQ(list.first(), fakeNode(50));
  EXPECT_TRUE(map_.getDbNodesByName(w("bolt"), list));
  ASSERT_EQ(list.entries(), 1u);
  EXPECT_EQ(list.first(), fakeNode(0));
}

TEST_F(DisplayNamesMapTest, NamesAreCaseSensitive) {
  enter({"Bolt"});
  EXPECT_FALSE(map_.doesNameExist(w("bolt")));
  EXPECT_EQ(unique("bolt", " "), "bolt");
  // Only the exact spelling is taken, so numbering starts here and not for "bolt".
  EXPECT_EQ(unique("Bolt", " "), "Bolt 1");
}

TEST_F(DisplayNamesMapTest, RenameMovesTheNode) {
  enter({"old", "old"});
  map_.renameNode(w("old"), fakeNode(0), w("new"));
  EXPECT_EQ(nodesOf(map_, "old"), std::vector<DbNode*>{fakeNode(1)});
  EXPECT_EQ(nodesOf(map_, "new"), std::vector<DbNode*>{fakeNode(0)});
  // Renaming onto a name in use merges the sets, and the old name disappears because this was its
  // last node.
  map_.renameNode(w("old"), fakeNode(1), w("new"));
  EXPECT_FALSE(map_.doesNameExist(w("old")));
  EXPECT_EQ(nodesOf(map_, "new"), (std::vector<DbNode*>{fakeNode(0), fakeNode(1)}));
}

TEST_F(DisplayNamesMapTest, RenameToTheSameNameDoesNothing) {
  // The node was not entered at all. A rename done blindly as removal plus insertion would create
  // "ghost" here.
  map_.renameNode(w("ghost"), fakeNode(5), w("ghost"));
  EXPECT_FALSE(map_.doesNameExist(w("ghost")));
  map_.renameNode(w(""), fakeNode(5), w("here"));  // empty old name: only the insertion
  EXPECT_EQ(nodesOf(map_, "here"), std::vector<DbNode*>{fakeNode(5)});
}

// One row: the names entered first, the arguments of the query and the name it must return.
struct UniqueCase {
  std::vector<std::string> present;
  const char* base;
  const char* separator;
  const char* expected;
};

// The base itself is returned if free, otherwise base, separator and the lowest free number from
// 1. The base is kept whole: with "B-1", "B-1-1" and "B-2" present, base "B-1" gives "B-1-2", and
// "B-2" plays no part.
const UniqueCase kUniqueCases[] = {
    {{}, "B", "-", "B"},
    {{"B"}, "B", "-", "B-1"},
    {{"B", "B-1", "B-3"}, "B", "-", "B-2"},                  // the smallest gap
    {{"B", "B 1", "B 2", "B 4"}, "B", " ", "B 3"},
    {{"B-1"}, "B-1", "-", "B-1-1"},                          // base ending in digits
    {{"B-1", "B-1-1", "B-2"}, "B-1", "-", "B-1-2"},
    {{"B1"}, "B1", "", "B11"},                               // empty separator
    {{"B", "B1", "B2"}, "B", "", "B3"},
    {{"Part"}, "part", "_", "part"},                         // case differs
    {{"x", "-1"}, "", "-", ""},                              // the empty name is never a key
    {{"B", "B.1", "B.2", "B.3", "B.4", "B.5", "B.6", "B.7", "B.8", "B.9"}, "B", ".", "B.10"},
};

TEST_F(DisplayNamesMapTest, UniqueNameIsTheSmallestFreeNumber) {
  for (const UniqueCase& c : kUniqueCases) {
    DbDisplayNamesToNodeListsMap fresh;
    // The helper queries map_, so each row starts by assigning an empty map over the previous
    // row's names.
    map_ = fresh;
    std::size_t i = 0;
    for (const std::string& name : c.present) map_.insertNode(w(name), fakeNode(i++));
    EXPECT_EQ(unique(c.base, c.separator), c.expected) << c.base << " / " << c.separator;
    // Asking for a unique name does not reserve it; a caller has to insert it, or the next query
    // gives the same answer.
    EXPECT_EQ(map_.entries(), c.present.size());  // nothing entered
  }
}

TEST_F(DisplayNamesMapTest, UniqueNameCountsPastManyDigits) {
  map_.insertNode(w("B"), fakeNode(0));
  for (int n = 1; n <= 1000; ++n) {
    // Leaves one gap at 777 among 1000 numbers. Once that is filled, the search has to go past the
    // end, to 1001.
    if (n != 777) map_.insertNode(w("B#" + std::to_string(n)), fakeNode(1));
  }
  EXPECT_EQ(unique("B", "#"), "B#777");
  map_.insertNode(w("B#777"), fakeNode(1));
  EXPECT_EQ(unique("B", "#"), "B#1001");
}

// Both tables double before an insertion that finds more entries than buckets; the name table
// does so even when the name entered is already a key.
TEST_F(DisplayNamesMapTest, NameTableGrowsBeforeAnyInsertion) {
  for (int i = 0; i < 500; ++i) map_.insertNode(w("n" + std::to_string(i)), fakeNode(0));
  EXPECT_EQ(map_.buckets(), 499u);  // the 500th name went in without growth
  // Now 500 entries exceed 499 buckets, so the table doubles to 998 although "n0" is already a key
  // and adds no entry.
  map_.insertNode(w("n0"), fakeNode(1));
  EXPECT_EQ(map_.buckets(), 998u);
  // Each name must still be found after its entry moved to the larger table.
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(map_.doesNameExist(w("n" + std::to_string(i))));
  EXPECT_EQ(nodesOf(map_, "n0"), (std::vector<DbNode*>{fakeNode(0), fakeNode(1)}));
}

TEST_F(DisplayNamesMapTest, NodeSetGrowsBeforeAnyInsertion) {
  // The 52nd insertion finds 51 nodes in 51 buckets, which is not yet more, so the set stays at
  // 51.
  for (std::size_t i = 0; i < 52; ++i) map_.insertNode(w("crowd"), fakeNode(i));
  EXPECT_EQ(map_.setBuckets(w("crowd")), 51u);
  map_.insertNode(w("crowd"), fakeNode(0));  // already there, but the set is crowded
  EXPECT_EQ(map_.setBuckets(w("crowd")), 102u);
  // The set doubles again when an insertion finds 103 nodes in 102 buckets; 200 nodes then fit
  // within 204.
  for (std::size_t i = 52; i < 200; ++i) map_.insertNode(w("crowd"), fakeNode(i));
  EXPECT_EQ(map_.setBuckets(w("crowd")), 204u);
  EXPECT_EQ(nodesOf(map_, "crowd").size(), 200u);
}

TEST_F(DisplayNamesMapTest, CopiesOwnTheirNodeSets) {
  // Two rounds over 300 names. Since 300 leaves 6 when divided by 7, the second round brings a
  // different node, so each name lists two: "n0" has nodes 0 and 6, and "n2" has 2 and 1.
  for (int i = 0; i < 600; ++i) map_.insertNode(w("n" + std::to_string(i % 300)), fakeNode(i % 7));
  map_.insertNode(w("n0"), fakeNode(9));
  auto* source = new DbDisplayNamesToNodeListsMap(map_);
  DbDisplayNamesToNodeListsMap copied(*source);
  DbDisplayNamesToNodeListsMap assigned;
  // Assignment must drop what the target held, so this name has to be gone afterwards.
  assigned.insertNode(w("stale"), fakeNode(1));
  assigned = *source;
  const std::vector<DbNode*> n0 = nodesOf(*source, "n0");

  // Three kinds of change after copying: a node leaves a set, a node joins a set, and a new name
  // appears. None may reach the copies, which are compared with the untouched map_.
  source->removeNode(w("n0"), fakeNode(9));
  source->insertNode(w("n1"), fakeNode(100));
  source->insertNode(w("late"), fakeNode(100));
  delete source;  // the copies' sets must outlive it

  for (DbDisplayNamesToNodeListsMap* m : {&copied, &assigned}) {
    EXPECT_EQ(m->entries(), 300u);
    EXPECT_EQ(m->buckets(), map_.buckets());
    EXPECT_EQ(nodesOf(*m, "n0"), n0);
    EXPECT_EQ(nodesOf(*m, "n1"), nodesOf(map_, "n1"));
    EXPECT_FALSE(m->doesNameExist(w("late")));
    EXPECT_FALSE(m->doesNameExist(w("stale")));
  }
  copied.removeNode(w("n2"), fakeNode(2));
  EXPECT_EQ(nodesOf(assigned, "n2"), nodesOf(map_, "n2"));
  DbDisplayNamesToNodeListsMap& alias = copied;
  // Self-assignment, through a reference, must not empty the map.
  copied = alias;
  EXPECT_EQ(copied.entries(), 300u);
  copied.forgetNode(fakeNode(9));
  EXPECT_EQ(nodesOf(assigned, "n0"), n0) << "a copy keeps counts of its own";
}

// Forgetting takes a node out of every name it is entered under, whatever the host removed
// before; names left empty go, the other nodes stay.
TEST_F(DisplayNamesMapTest, ForgottenNodesLeaveEveryName) {
  // Node 1 is alone under "bolt" but shares the other two names, so forgetting it should end one
  // name and only thin out "nut".
  for (const char* name : {"bolt", "nut", "washer"}) map_.insertNode(w(name), fakeNode(1));
  map_.insertNode(w("nut"), fakeNode(2));
  map_.insertNode(w("washer"), fakeNode(3));
  map_.insertNode(w("washer"), fakeNode(4));
  map_.removeNode(w("washer"), fakeNode(1));
  EXPECT_TRUE(map_.isEntered(fakeNode(1)));
  EXPECT_FALSE(map_.isEntered(fakeNode(5)));

  map_.forgetNode(fakeNode(5));  // entered nowhere: nothing changes
  map_.forgetNode(fakeNode(1));
  EXPECT_FALSE(map_.isEntered(fakeNode(1)));
  EXPECT_FALSE(map_.doesNameExist(w("bolt")));
  EXPECT_EQ(nodesOf(map_, "nut"), std::vector<DbNode*>{fakeNode(2)});
  EXPECT_EQ(nodesOf(map_, "washer"), (std::vector<DbNode*>{fakeNode(3), fakeNode(4)}));

  // Several at once, listed twice and mixed with nodes entered nowhere.
  DbNode* const doomed[] = {fakeNode(3), fakeNode(7), fakeNode(2), fakeNode(3)};
  // Node 2 was the last under "nut", so that name goes; "washer" loses node 3 once despite the
  // repeat and keeps node 4.
  map_.forgetNodes(doomed, 4);
  EXPECT_EQ(nodesOf(map_, "washer"), std::vector<DbNode*>{fakeNode(4)});
  EXPECT_FALSE(map_.doesNameExist(w("nut")));
  EXPECT_EQ(map_.entries(), 1u);
  map_.insertNode(w("nut"), fakeNode(2));
  EXPECT_TRUE(map_.isEntered(fakeNode(2))) << "a forgotten node can be entered again";
}

}  // namespace
