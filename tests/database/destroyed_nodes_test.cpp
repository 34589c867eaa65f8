// Destroyed nodes leave nothing behind that still reaches them: the display-name map, the
// identity maps, walks over the domain and climbs from what is left. Every way of destroying
// nodes is one row; the checks dereference whatever the library still hands out, so that under
// ASan a dangling pointer fails as a use after free.
#include <gtest/gtest.h>

#include <modeldb/platform/rw/ordvec.h>
#include <modeldb/platform/rw/slist.h>
#include <modeldb/platform/rw/wstring.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DbClimber.h"
#include "DbDisplayNamesMap.h"
#include "DbIterator.h"
#include "support/db_fixture.h"
#include "support/node_peer.h"

namespace {

RWClassicWString w(const char* s) { return RWClassicWString::fromAscii(s); }

// A database with probe nodes, some of them named, some inside an instance manager.
class DestroyedNodesTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    ref_ = open(dbTestDoc("plant"));
    DbTestProbeNode::onDestroy = [this](DbTestProbeNode& n) {
      destroyed_.insert(static_cast<DbNode const*>(&n));
    };
  }
  void TearDown() override {
    ref_.reset();
    DbManagerTest::TearDown();
  }

  DbDatabase& db() { return ref_->database(); }
  DbDisplayNamesToNodeListsMap& names() { return db().displayNamesMap(); }

  DbTestProbeNode* named(DbDomain& domain, const char* name) {
    DbTestProbeNode* n = addProbe(domain);
    names().insertNode(w(name), n);
    return n;
  }

  // The nodes listed under `name`. Each one is asked for its key, which under ASan fails on a
  // node that no longer exists.
  std::vector<DbNode*> listed(const char* name) {
    RWClassicTValSlist<DbNode*> list;
    std::vector<DbNode*> out;
    if (!names().getDbNodesByName(w(name), list)) return out;
    for (DbNode* n : list) {
      EXPECT_GE(n->key().length(), 1u);
      out.push_back(n);
    }
    return out;
  }

  // Compared by address only: the node may be gone.
  bool wasDestroyed(DbNode const* n) const { return destroyed_.count(n) > 0; }

  std::unique_ptr<DbDatabaseRef> ref_;
  std::set<void const*> destroyed_;
};

// How the named nodes go: each row destroys `doomed` (and, for the domain rows, what it holds)
// and leaves `kept` alone.
struct Destruction {
  const char* name;
  // Arranges the model and destroys. `db` is the database, `inner` an instance manager in it.
  std::function<void(DbDatabase& db, DbInstanceMgr& inner, DbNode& doomed)> destroy;
  bool doomedInInner;  // the doomed node lives in the instance manager, not in the database
  bool keptSurvives;   // the node under the shared name outside the destruction stays
};

class DestroyedNamedNodeTest : public DestroyedNodesTest,
                               public ::testing::WithParamInterface<Destruction> {};

TEST_P(DestroyedNamedNodeTest, LeavesTheDisplayNameMap) {
  DbInstanceMgr* inner = addInstanceMgr(db());
  ASSERT_NE(inner, nullptr);
  DbDomain& home = GetParam().doomedInInner ? static_cast<DbDomain&>(*inner) : db();
  DbTestProbeNode* doomed = named(home, "bolt");
  names().insertNode(w("second name"), doomed);
  DbTestProbeNode* kept = named(db(), "bolt");

  GetParam().destroy(db(), *inner, *doomed);
  ASSERT_TRUE(wasDestroyed(doomed)) << "the row destroys the node";

  EXPECT_FALSE(names().doesNameExist(w("second name")));
  EXPECT_FALSE(names().isEntered(doomed));
  if (GetParam().keptSurvives) {
    EXPECT_EQ(listed("bolt"), std::vector<DbNode*>{kept});
  } else {
    EXPECT_TRUE(listed("bolt").empty());
  }
  RWClassicWString unique;
  names().getUniqueDisplayName(w("second name"), w("-"), unique);
  EXPECT_EQ(unique, w("second name")) << "a name of a destroyed node is free again";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DestroyedNamedNodeTest,
    ::testing::Values(
        Destruction{"DestroyLiveNode",
                    [](DbDatabase& db, DbInstanceMgr&, DbNode& n) { db.destroyNode(&n); }, false,
                    true},
        Destruction{"DestroyRemovedNode",
                    [](DbDatabase& db, DbInstanceMgr&, DbNode& n) {
                      db.removeNode(&n);
                      db.destroyNode(&n);
                    },
                    false, true},
        Destruction{"DestroyRemovedNodes",
                    [](DbDatabase& db, DbInstanceMgr&, DbNode& n) {
                      db.removeNode(&n);
                      db.destroyRemovedNodes();
                    },
                    false, true},
        Destruction{"DestroyNodeInsideAnInstanceManager",
                    [](DbDatabase&, DbInstanceMgr& inner, DbNode& n) { inner.destroyNode(&n); },
                    true, true},
        Destruction{"DestroyTheInstanceManager",
                    [](DbDatabase& db, DbInstanceMgr& inner, DbNode&) { db.destroyNode(&inner); },
                    true, true},
        Destruction{"DestroyTheRemovedInstanceManager",
                    [](DbDatabase& db, DbInstanceMgr& inner, DbNode&) {
                      db.removeNode(&inner);
                      db.destroyRemovedNodes();
                    },
                    true, true},
        Destruction{"ResetTheInstanceManager",
                    [](DbDatabase&, DbInstanceMgr& inner, DbNode&) { inner.reset(); }, true,
                    true},
        Destruction{"ResetTheDatabase",
                    [](DbDatabase& db, DbInstanceMgr&, DbNode&) { db.reset(); }, false, false},
        Destruction{"ResetTheDatabaseAroundTheInstanceManager",
                    [](DbDatabase& db, DbInstanceMgr&, DbNode&) { db.reset(); }, true, false}),
    [](auto const& info) { return std::string(info.param.name); });

// A host that takes the name out itself first loses nothing more: its other nodes under the
// same name stay, and so do the doomed node's other names' other nodes.
TEST_F(DestroyedNodesTest, HostThatRemovedTheNameFirstKeepsEverythingElse) {
  DbTestProbeNode* doomed = named(db(), "bolt");
  DbTestProbeNode* sameName = named(db(), "bolt");
  DbTestProbeNode* other = named(db(), "nut");
  names().insertNode(w("nut"), doomed);
  names().removeNode(w("bolt"), doomed);
  names().removeNode(w("nut"), doomed);
  EXPECT_FALSE(names().isEntered(doomed));

  ASSERT_TRUE(db().destroyNode(doomed));
  EXPECT_EQ(listed("bolt"), std::vector<DbNode*>{sameName});
  EXPECT_EQ(listed("nut"), std::vector<DbNode*>{other});
  EXPECT_EQ(names().entries(), 2u);
}

// Copying a header over a domain destroys the nodes it held.
TEST_F(DestroyedNodesTest, CopiedHeaderDropsTheNamesOfTheNodesItReplaced) {
  DbInstanceMgr* target = addInstanceMgr(db());
  DbInstanceMgr* source = addInstanceMgr(db());
  DbTestProbeNode* doomed = named(*target, "bolt");
  DbTestProbeNode* kept = named(*source, "bolt");
  ASSERT_TRUE(target->copy(*source));
  ASSERT_TRUE(wasDestroyed(doomed));
  EXPECT_EQ(listed("bolt"), std::vector<DbNode*>{kept});
}

// The other places that point at nodes: the identity maps answer nothing for a destroyed
// node, its source database no longer lists it among its instances, a walk over its former
// domain does not meet it, and climbs from what is left still end at the database.
TEST_F(DestroyedNodesTest, NothingElseReachesADestroyedInstanceManager) {
  auto source = open(dbTestDoc("library"));
  DbInstanceMgr* inner = addInstanceMgr(db());
  inner->setSourceDatabase(dbTestDoc("library"));
  DbInstanceMgr* nested = addInstanceMgr(*inner);
  DbTestProbeNode* leaf = addProbe(*nested);
  ASSERT_NE(leaf, nullptr);
  ApiGlobalUniqueId::Bytes bytes{};
  bytes[0] = 7;
  DbNodeTestPeer::giveGlobalUniqueId(*inner, ApiGlobalUniqueId::fromBytes(bytes));
  DbTestProbeNode* sibling = addProbe(db());

  ASSERT_TRUE(db().destroyNode(inner));
  ASSERT_TRUE(wasDestroyed(leaf));

  RWClassicTValOrderedVector<DbInstanceMgr*> instances;
  source->database().getAllInstances(instances);
  EXPECT_EQ(instances.entries(), 0u);
  DbNode* found = nullptr;
  EXPECT_FALSE(db().globalUniqueIdMap().getDbNodeById(ApiGlobalUniqueId::fromBytes(bytes), found));
  std::unique_ptr<DbIterator> it(db().createIterator(nullptr));
  std::vector<DbNode*> walked;
  while (it->next()) walked.push_back(it->curr());
  EXPECT_EQ(walked, std::vector<DbNode*>{sibling});

  DbDomainAllAppObjClimber climber(*sibling);
  EXPECT_EQ(climber.climb(sibling->domain()), nullptr);
  EXPECT_EQ(climber.appObjPlaceHolders().length(), 1u) << "the database alone was visited";
}

// A walk that destroys the node it stands on goes on with the next node and meets every other
// node once.
TEST_F(DestroyedNodesTest, WalkGoesOnAfterItsCurrentNodeIsDestroyed) {
  for (int i = 0; i < 200; ++i) addProbe(db());
  std::unique_ptr<DbIterator> it(db().createIterator(nullptr));
  std::set<DbNode*> seen;
  int visits = 0;
  while (it->next()) {
    DbNode* n = it->curr();
    ++visits;
    seen.insert(n);
    if (n->protoKey().value() % 3 == 0) {
      ASSERT_TRUE(db().destroyNode(n));
    }
  }
  EXPECT_EQ(visits, 200);
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(db().numOfNodes(), 200u - 66u);
}

}  // namespace
