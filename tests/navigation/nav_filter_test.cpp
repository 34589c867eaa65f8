// Node filters: the type board and its copies, the type, document and API-type filters, and
// how each judges nodes it cannot judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <modeldb/platform/api/ApiObjType.h>

#include "DbDatabase.h"
#include "DbInstanceMgr.h"
#include "DbNodeFilter.h"
#include "DbForeign.h"
#include "support/db_fixture.h"
#include "support/foreign_model.h"
#include "support/obj_fixtures.h"

namespace {

// A node of any type number, for judging by type alone. It can claim to be a domain without
// being one, as a host class may.
class TypedNode : public DbNode {
 public:
  // The number is kept as an int so that values without an enumerator, such as -1 or 99, can be
  // put to a filter too.
  explicit TypedNode(int t, bool claimsDomain = false) : type_(t), claimsDomain_(claimsDomain) {}
  Type type() const override { return static_cast<Type>(type_); }
  bool isDbObj() const override { return true; }  // as a foreign node answers
  bool isDomain() const override { return claimsDomain_; }

 private:
  int type_;
  bool claimsDomain_;
};

// Lets the tests loop over plain numbers, including ones outside the enumeration.
DbNode::Type type(int t) { return static_cast<DbNode::Type>(t); }

// ---- RTTypeFilter ----

TEST(TypeBoardTest, CharactersAreExported) {
  EXPECT_EQ(RTTypeFilter<DbNode::Type>::typeOn, '+');
  EXPECT_EQ(RTTypeFilter<DbNode::Type>::typeOff, '-');
}

// For such a type both queries answer false, so "not on" must not be read as "off". Callers have
// to ask the question they mean.
TEST(TypeBoardTest, TypesOutsideTheBoardAreNeitherOnNorOff) {
  RTTypeFilter<DbNode::Type> on(7, true);
  RTTypeFilter<DbNode::Type> off(7, false);
  // A board of seven covers 0 to 6, so 7 is the first number past its end. -1 and 1 << 30 try a
  // negative number and one far beyond the end.
  for (int t : {-1, 7, 8, 1 << 30}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(on.isTypeOn(type(t)));
    EXPECT_FALSE(on.isTypeOff(type(t)));
    EXPECT_FALSE(off.isTypeOn(type(t)));
    EXPECT_FALSE(off.isTypeOff(type(t)));
    // Each setter asks for the opposite of the board's fill. If a number outside were mapped to
    // some entry inside, the loop below would find that entry switched.
    on.setTypeOff(type(t));  // ignored: the board keeps its size
    off.setTypeOn(type(t));
  }
  for (int t = 0; t < 7; ++t) {
    EXPECT_TRUE(on.isTypeOn(type(t)));
    EXPECT_TRUE(off.isTypeOff(type(t)));
  }
  EXPECT_EQ(on.numTypes(), 7u);
}

// Walks the board through mixed and uniform states. Switching all types has to override earlier
// single switches, and a single switch must leave the other types as they were.
TEST(TypeBoardTest, SwitchesOneTypeOrAll) {
  RTTypeFilter<DbNode::Type> board(7, false);
  board.setTypeOn(type(2));
  for (int t = 0; t < 7; ++t) {
    EXPECT_EQ(board.isTypeOn(type(t)), t == 2) << t;
    EXPECT_EQ(board.isTypeOff(type(t)), t != 2) << t;
  }
  board.setAllTypesOn();
  board.setTypeOff(type(6));
  EXPECT_TRUE(board.isTypeOn(type(0)));
  EXPECT_TRUE(board.isTypeOff(type(6)));
  board.setAllTypesOff();
  for (int t = 0; t < 7; ++t) EXPECT_TRUE(board.isTypeOff(type(t))) << t;
}

// Covers copy construction, assignment from a named board and assignment from a temporary. The
// targets start with 3 and 1 types and must take over the size of 7 along with the contents.
TEST(TypeBoardTest, CopiesAndAssignmentsAreIndependent) {
  RTTypeFilter<DbNode::Type> original(7, true);
  RTTypeFilter<DbNode::Type> copy(original);
  RTTypeFilter<DbNode::Type> assigned(3, false);
  assigned = original;
  RTTypeFilter<DbNode::Type> moved(1, false);
  moved = RTTypeFilter<DbNode::Type>(original);
  // The change comes after all the copies were made, so a board sharing its storage with the
  // original would show type 2 as off.
  original.setTypeOff(type(2));
  for (auto* board : {&copy, &assigned, &moved}) {
    EXPECT_EQ(board->numTypes(), 7u);
    EXPECT_TRUE(board->isTypeOn(type(2)));
  }
  // The same check in the other direction: changing a copy must not reach the original.
  copy.setTypeOff(type(5));
  EXPECT_TRUE(original.isTypeOn(type(5)));
}

// ---- DbTypeFilter ----

struct TypeFilterCase {
  bool on;
  int switched;  // type switched to the opposite, or -1
  // The complete list: the test expects a type it tries that is missing here to be rejected.
  std::vector<int> accepted;
};

class TypeFilterTest : public ::testing::TestWithParam<TypeFilterCase> {};

TEST_P(TypeFilterTest, AcceptsExactlyTheTypesSwitchedOn) {
  TypeFilterCase const& c = GetParam();
  DbTypeFilter filter(c.on);
  if (c.switched >= 0) {
    if (c.on) filter.setTypeOff(type(c.switched));
    else filter.setTypeOn(type(c.switched));
  }
  // Runs from one below the valid types 0 to 6 to two above them, so even the board with
  // everything on has to reject -1, 7 and 8.
  for (int t = -1; t <= 8; ++t) {
    TypedNode n(t);
    const bool expected = std::find(c.accepted.begin(), c.accepted.end(), t) != c.accepted.end();
    EXPECT_EQ(filter.apply(&n), expected) << "type " << t;
  }
  // A null node has no type to look up and is rejected whatever the board says.
  EXPECT_FALSE(filter.apply(nullptr));
}

// In the second case type 3 is switched off on a full board, which leaves 0, 1, 2, 4, 5 and 6. The
// fourth does the reverse and leaves 2 alone.
INSTANTIATE_TEST_SUITE_P(
    Boards, TypeFilterTest,
    ::testing::Values(TypeFilterCase{true, -1, {0, 1, 2, 3, 4, 5, 6}},
                      TypeFilterCase{true, 3, {0, 1, 2, 4, 5, 6}},  // rejects foreign nodes
                      TypeFilterCase{false, -1, {}},
                      TypeFilterCase{false, 2, {2}}));

// The filter's board is copied by value. Switching type 2 off afterwards affects the source filter
// but neither the copy nor the filter assigned from it.
TEST(TypeFilterCopyTest, ACopyTakenBeforeAChangeKeepsTheOldBoard) {
  DbTypeFilter filter;  // all on
  DbTypeFilter copy(filter);
  DbTypeFilter assigned(false);
  assigned = filter;
  filter.setTypeOff(type(2));
  TypedNode instanceMgr(2);
  EXPECT_FALSE(filter.apply(&instanceMgr));
  EXPECT_TRUE(copy.apply(&instanceMgr));
  EXPECT_TRUE(assigned.apply(&instanceMgr));
  DbNodeFilter const& asBase = copy;
  EXPECT_TRUE(asBase.apply(&instanceMgr)) << "apply is virtual";
}

// Unlike the type filter, this one accepts a null node and a type number outside the board, so
// whoever uses it has to handle null itself.
TEST(VoidFilterTest, AcceptsEverything) {
  TypedNode n(99);
  EXPECT_TRUE(DbVoidFilter::theFilter_.apply(&n));
  EXPECT_TRUE(DbVoidFilter::theFilter_.apply(nullptr));
  DbVoidFilter copy(DbVoidFilter::theFilter_);
  EXPECT_TRUE(copy.apply(&n));
  DbNodeFilter base;
  EXPECT_TRUE(base.apply(&n));
}

// ---- DbDocumentFilter ----

class DocumentFilterTest : public DbManagerTest {
 protected:
  // An override replaces the base version, so the base setup has to be called explicitly.
  void SetUp() override {
    DbManagerTest::SetUp();
    foreignRegisterClasses();
  }
};

// Two conditions have to hold: the node's type is switched on, and the node is a real domain whose
// document is the one given.
TEST_F(DocumentFilterTest, AcceptsDomainsOfTheDocumentOnly) {
  const ApiDocumentRef mine = dbTestDoc("mine");
  auto db = open(mine);
  auto other = open(dbTestDoc("other"));
  DbInstanceMgr* instanceOfMine = addInstanceMgr(other->database());
  // The source is built by a second call with the same name, so the match rests on comparing
  // documents, not on sharing one object.
  instanceOfMine->setSourceDatabase(dbTestDoc("mine"));
  // Without a source it has no document that could match.
  DbInstanceMgr* unsourced = addInstanceMgr(other->database());

  DbDocumentFilter filter(true, mine);
  EXPECT_TRUE(filter.apply(&db->database()));
  EXPECT_FALSE(filter.apply(&other->database()));
  EXPECT_TRUE(filter.apply(instanceOfMine)) << "an instance manager's document is its source's";
  EXPECT_FALSE(filter.apply(unsourced));
  // A foreign node standing for a database, in the document's own database.
  DbForeignCreator creator(DbNode::externalDatabase, db->database());
  DbNode* foreign = creator.execute(foreignKeyBelow(db->database(), 1));
  ASSERT_NE(foreign, nullptr);
  // Type 0 is on and isDomain() answers true, but there is no domain object behind it. A filter
  // going by that answer alone would read a document the node does not have.
  TypedNode fakeDomain(0, /*claimsDomain=*/true);
  EXPECT_FALSE(filter.apply(foreign));
  EXPECT_FALSE(filter.apply(&fakeDomain)) << "claiming to be a domain is not enough";
  EXPECT_FALSE(filter.apply(nullptr));

  // The document still matches, but the type board is consulted as well: the database is rejected,
  // while the instance manager passes because its type is still on. The copy below has to carry
  // both the document and the board.
  DbDocumentFilter noDatabases(true, mine);
  noDatabases.setTypeOff(DbNode::externalDatabase);
  EXPECT_FALSE(noDatabases.apply(&db->database()));
  EXPECT_TRUE(noDatabases.apply(instanceOfMine));
  DbDocumentFilter copy(noDatabases);
  EXPECT_FALSE(copy.apply(&db->database()));
  EXPECT_TRUE(copy.apply(instanceOfMine));
}

// ---- DbApiTypeFilter ----

class ApiTypeFilterTest : public ::testing::Test {
 protected:
  // The classes are registered before the aspect is created from them. The aspect then carries
  // code 42, which the filters in the tests look for. If the assertion fails, GoogleTest skips the
  // test body.
  void SetUp() override {
    objRegisterTestClasses();
    auto* aspect = static_cast<ObjTestAspect*>(obj_.createAspect(objType(0), objKindA(0)));
    ASSERT_NE(aspect, nullptr);
    aspect->apiCodes = {42};
  }
  ObjTestObject obj_;
};

// The filter refers to the caller's type filter instead of copying it, so that object has to
// outlive the filter and its copies. Switching the code from 42 to 43 makes both reject an object
// whose aspect carries only 42.
TEST_F(ApiTypeFilterTest, AsksTheTypeFilterAndFollowsItsChanges) {
  ApiObjTypeCodeFilter codes(42);
  DbApiTypeFilter filter(codes);
  EXPECT_EQ(&filter.typeFilter(), &codes);
  EXPECT_TRUE(filter.apply(&obj_));
  DbApiTypeFilter copy(filter);
  codes.setCode(43);
  EXPECT_FALSE(filter.apply(&obj_));
  EXPECT_FALSE(copy.apply(&obj_)) << "a copy refers to the same type filter";
}

// The answer of isDbObj() cannot be relied on, since a foreign node also says true. The filter has
// to establish that the node really is an object before asking for its API types.
TEST_F(ApiTypeFilterTest, RejectsWhatIsNotAnObject) {
  ApiObjTypeCodeFilter codes(42);
  DbApiTypeFilter filter(codes);
  TypedNode foreign(3);  // answers isDbObj() true without being a DbObj
  EXPECT_FALSE(filter.apply(&foreign));
  EXPECT_FALSE(filter.apply(nullptr));
}

}  // namespace
