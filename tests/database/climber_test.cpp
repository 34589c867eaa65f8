// Domain climbers and handles over the three-level model (database -> im1 -> im2): the order in
// which a climb visits domains, finding domains by distance and identity, heights, the
// application-object placeholders per level, and handle equality. Broken chains end a climb
// with the specified null or zero result.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <modeldb/platform/attr/Attr.h>
#include <modeldb/platform/tools/ApiLogLogger.h>
#include <modeldb/platform/tools/ApiSizeConversion.h>

#include "DbClimber.h"
#include "DbNodeFactory.h"
#include "support/foreign_model.h"
#include "support/obj_fixtures.h"

namespace {

// Records every call of a climb; stops at one given domain (or never).
class RecordingClimber : public DbDomainClimber<DbDomain const> {
 public:
  explicit RecordingClimber(DbDomain const* stopAt = nullptr) : stopAt_(stopAt) {}
  void start(DbDomain const& d) override { calls.push_back("start " + name(d)); }
  bool stop(DbDomain const& d) override {
    calls.push_back("stop " + name(d));
    return &d == stopAt_;
  }
  void action(DbDomain const& d) override { calls.push_back("action " + name(d)); }

  std::vector<std::string> calls;
  std::vector<std::pair<DbDomain const*, std::string>> names;

 private:
  std::string name(DbDomain const& d) const {
    for (auto const& n : names)
      if (n.first == &d) return n.second;
    return "?";
  }
  DbDomain const* stopAt_;
};

// A host handle: names a node; the kind and the sameness are set by the test.
class TestHandle : public DbHandle {
 public:
  explicit TestHandle(int kind, DbNode const* node = nullptr) : kind_(kind), node_(node) {}
  int handleType() const override { return kind_; }
  DbNode const* handledNode() const override { return node_; }
  unsigned int hash() const override { return static_cast<unsigned int>(kind_); }
  bool isSameHandle(DbHandle const& other) const override {
    ++sameCalls;
    return handledNode() == other.handledNode();
  }

  using DbHandle::computeCommonDomain;
  using DbHandle::getCommonDomain;
  using DbHandle::getDomainHeight;
  using DbHandle::setCommonDomain;

  mutable int sameCalls = 0;

 private:
  int kind_;
  DbNode const* node_;
};

class ClimberTest : public ForeignModelTest {
 protected:
  void SetUp() override {
    ForeignModelTest::SetUp();
    n2_ = addProbe(*im2_);
    ASSERT_NE(n2_, nullptr);
  }
  RecordingClimber named(DbDomain const* stopAt = nullptr) {
    RecordingClimber c(stopAt);
    c.names = {{&db(), "db"}, {im1_, "im1"}, {im2_, "im2"}};
    return c;
  }
  static void addAttrs(AttrMgr* mgr, std::vector<AttrObj*> const& attrs) {
    ASSERT_NE(mgr, nullptr);
    for (AttrObj* a : attrs) mgr->add(a);
  }

  DbNode* n2_ = nullptr;  // a plain node in im2, beside the foreign node f2
  TestHandle handle_{1};
};

TEST_F(ClimberTest, ClimbVisitsEveryDomainUpToTheDatabaseActionBeforeStop) {
  RecordingClimber all = named();
  EXPECT_EQ(all.climb(im2_), nullptr) << "no stop: the chain is exhausted";
  EXPECT_EQ(all.calls, (std::vector<std::string>{"start im2", "action im2", "stop im2",
                                                 "action im1", "stop im1", "action db",
                                                 "stop db"}));

  RecordingClimber atIm1 = named(im1_);
  EXPECT_EQ(atIm1.climb(im2_), im1_);
  EXPECT_EQ(atIm1.calls, (std::vector<std::string>{"start im2", "action im2", "stop im2",
                                                   "action im1", "stop im1"}));

  RecordingClimber atDb = named(&db());
  EXPECT_EQ(atDb.climb(&db()), &db());
  EXPECT_EQ(atDb.calls.size(), 3u);

  RecordingClimber none = named();
  EXPECT_EQ(none.climb(nullptr), nullptr);
  EXPECT_TRUE(none.calls.empty()) << "a null start calls neither start nor action";
}

TEST_F(ClimberTest, CommonDomainIsFoundByDistanceFromAnyNode) {
  struct Row {
    std::string name;
    DbNode const* node;
    int level;
    DbDomain const* expected;
  };
  const std::vector<Row> rows = {
      {"plain node, own domain", n2_, 0, im2_},
      {"plain node, one up", n2_, 1, im1_},
      {"plain node, the database", n2_, 2, &db()},
      {"plain node, past the database", n2_, 3, nullptr},
      {"plain node, negative", n2_, -1, nullptr},
      {"foreign node in im2, one up", f2_, 1, im1_},
      {"foreign node in im1, the database", f1_, 1, &db()},
      {"foreign node in the database, past it", f0_, 1, nullptr},
      {"instance manager, its own domain", im2_, 0, im1_},
      {"the database itself", &db(), 0, &db()},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(handle_.computeCommonDomain(*row.node, row.level), row.expected);
  }
  EXPECT_EQ(handle_.getCommonDomain(), nullptr) << "computing does not set the common domain";
}

TEST_F(ClimberTest, HeightIsTheKeyDistanceToAnEnclosingDomain) {
  struct Row {
    std::string name;
    DbNode const* node;
    DbDomain const* domain;
    int found;
    int height;  // -7: left untouched
  };
  const std::vector<Row> rows = {
      {"own domain", n2_, im2_, 1, 0},
      {"one up", n2_, im1_, 1, 1},
      {"the database", n2_, &db(), 1, 2},
      {"foreign node, the database", f2_, &db(), 1, 2},
      {"foreign node in im1, im1", f1_, im1_, 1, 0},
      {"a domain below the node", f1_, im2_, 0, -7},
      {"a sibling instance manager", n2_, sibling_, 0, -7},
      {"an instance manager of another database", n2_, otherIm_, 0, -7},
      {"another database", n2_, &other(), 0, -7},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    int height = -7;
    EXPECT_EQ(handle_.getDomainHeight(*row.node, *row.domain, height), row.found);
    EXPECT_EQ(height, row.height);
  }
}

TEST_F(ClimberTest, BrokenChainsGiveNullAndZero) {
  // A removed instance manager keeps its domain, so nodes below it still climb to the database.
  ASSERT_TRUE(im1_->removeNode(im2_));
  EXPECT_EQ(handle_.computeCommonDomain(*n2_, 2), &db());
  int height = -7;
  EXPECT_EQ(handle_.getDomainHeight(*f2_, db(), height), 1);
  EXPECT_EQ(height, 2);
  ASSERT_TRUE(im1_->restoreRemovedNode(im2_));

  // A node of another database never reaches this one.
  DbNode* outside = addProbe(*otherIm_);
  height = -7;
  EXPECT_EQ(handle_.getDomainHeight(*outside, db(), height), 0);
  EXPECT_EQ(height, -7);
  EXPECT_EQ(handle_.computeCommonDomain(*outside, 1), &other());

  // A node placed in no domain has no chain at all.
  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbNode::foreignNode));
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(handle_.computeCommonDomain(*loose, 0), nullptr);
  EXPECT_EQ(handle_.getDomainHeight(*loose, db(), height), 0);
  EXPECT_EQ(DbDomainMatcher(&db()).climb(loose->domain()), nullptr);

  // A domain placed in no domain ends the climb like the database does.
  ObjTestDomain detached;
  detached.placeIn(ApiKey(1), nullptr);
  ObjTestObject below;
  below.place(foreignKeyBelow(detached, 1), &detached);
  EXPECT_EQ(handle_.computeCommonDomain(below, 0), &detached);
  EXPECT_EQ(handle_.computeCommonDomain(below, 1), nullptr);
  height = -7;
  EXPECT_EQ(handle_.getDomainHeight(below, db(), height), 0);
  EXPECT_EQ(height, -7);
  RecordingClimber past = named();
  EXPECT_EQ(past.climb(&detached), nullptr);
  EXPECT_EQ(past.calls.size(), 3u) << "start, action and stop of the detached domain only";
}

TEST_F(ClimberTest, HeightThatDoesNotFitAnIntIsLoggedAndTruncated) {
  // Domains whose keys do not nest: the inner one has the shorter key.
  ObjTestDomain outer;
  ApiKey longKey(1);
  longKey.append(ApiProtoKey(2));
  outer.placeIn(longKey, nullptr);
  ObjTestDomain inner;
  inner.placeIn(ApiKey(3), &outer);
  ObjTestObject node;
  node.place(foreignKeyBelow(inner, 4), &inner);

  ApiLogCapture log;
  int height = 0;
  EXPECT_EQ(handle_.getDomainHeight(node, outer, height), 1);
  EXPECT_EQ(height, -1) << "1 - 2 wraps to the largest unsigned value, truncated";
  ASSERT_EQ(log.count(), 1u);
  EXPECT_EQ(log.records()[0].level, 2);
  EXPECT_EQ(log.records()[0].message, ApiSizeConversion::kDataLostMessage);
}

TEST_F(ClimberTest, AppObjClimberCollectsPlaceHoldersPerLevel) {
  AttrObj* own1 = new AttrObj(AttrObj::kAppObjPlaceHolder);
  AttrObj* own2 = new AttrObj(AttrObj::kAppObjPlaceHolder);
  AttrObj* dbPlace = new AttrObj(AttrObj::kAppObjPlaceHolder);
  addAttrs(n2_->computeLevelAttrMgr(*im2_), {own1, new AttrObj(5), own2});
  // A null entry ends the manager's list: what follows it is not collected.
  addAttrs(n2_->computeLevelAttrMgr(db()),
           {dbPlace, nullptr, new AttrObj(AttrObj::kAppObjPlaceHolder)});
  // im1: no attribute manager at all.

  DbDomainAllAppObjClimber climber(*n2_);
  EXPECT_EQ(climber.climb(n2_->domain()), nullptr);
  DbDomainAllAppObjClimber::PlaceHolders& lists = climber.appObjPlaceHolders();
  ASSERT_EQ(lists.length(), 3u);
  EXPECT_EQ(std::vector<AttrObj*>(lists[0].begin(), lists[0].end()),
            (std::vector<AttrObj*>{own1, own2}));
  EXPECT_TRUE(lists[1].isEmpty());
  EXPECT_EQ(std::vector<AttrObj*>(lists[2].begin(), lists[2].end()),
            (std::vector<AttrObj*>{dbPlace}));
  EXPECT_EQ(climber.level(), 3);

  // Copies are deep: changing a copy's lists leaves the original alone.
  DbDomainAllAppObjClimber copy(climber);
  copy.appObjPlaceHolders()[0].clear();
  EXPECT_EQ(climber.appObjPlaceHolders()[0].entries(), 2u);

  // A second climb restarts the level and keeps the earlier lists: its placeholders join them
  // from list 0 on, and every visited domain appends a list of its own.
  climber.climb(n2_->domain());
  ASSERT_EQ(lists.length(), 6u);
  EXPECT_EQ(lists[0].entries(), 4u);
  EXPECT_EQ(lists[2].entries(), 2u);
  for (std::size_t i = 3; i < 6; ++i) EXPECT_TRUE(lists[i].isEmpty());
}

TEST_F(ClimberTest, AppObjClimberWithoutAttributeManagersHasOneEmptyListPerDomain) {
  for (DbNode const* node : {static_cast<DbNode const*>(f2_), static_cast<DbNode const*>(f0_)}) {
    DbDomainAllAppObjClimber climber(*node);
    climber.climb(node->domain());
    const std::size_t expected = node == f2_ ? 3u : 1u;
    ASSERT_EQ(climber.appObjPlaceHolders().length(), expected);
    for (std::size_t i = 0; i < expected; ++i)
      EXPECT_TRUE(climber.appObjPlaceHolders()[i].isEmpty());
  }
}

TEST_F(ClimberTest, HandlesOfDifferentKindsAreUnequalWithoutComparingThem) {
  TestHandle a(1, n2_), b(2, n2_), c(1, n2_), d(1, f2_);
  EXPECT_FALSE(a == b);
  EXPECT_EQ(a.sameCalls, 0);
  EXPECT_TRUE(a == c);
  EXPECT_EQ(a.sameCalls, 1);
  EXPECT_FALSE(a == d);
  EXPECT_TRUE(a != d);

  a.setCommonDomain(im1_);
  TestHandle copied(a);
  EXPECT_EQ(copied.getCommonDomain(), im1_);
  TestHandle assigned(3);
  assigned = a;
  EXPECT_EQ(assigned.getCommonDomain(), im1_);
  EXPECT_EQ(TestHandle(1).getCommonDomain(), nullptr);
}

}  // namespace
