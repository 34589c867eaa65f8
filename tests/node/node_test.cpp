// Nodes: the state of a fresh node, identifiers, attribute levels, the API identity, the
// action manager's node slots and the node header's stored form.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include <modeldb/platform/api/ApiId.h>
#include <modeldb/platform/rw/bstream.h>

#include "DbAction.h"
#include "DbDomain.h"
#include "support/db_actions.h"
#include "support/node_classes.h"
#include "support/node_peer.h"

namespace {

// A node that is not an object: the plainest thing a host can derive.
class PlainNode : public DbNode {
 public:
  DbNode::Type type() const override { return DbNode::Type(6); }
  bool isDbObj() const override { return false; }
  void place(ApiKey const& key, DbDomain* domain) { setData(key, domain); }
};

// The argument becomes the first byte and the last byte is 1, so different arguments give
// different ids and even guid(0) is not all zero bytes.
ApiGlobalUniqueId guid(std::uint8_t first) {
  ApiGlobalUniqueId::Bytes b{};
  b[0] = first;
  b[15] = 1;
  return ApiGlobalUniqueId::fromBytes(b);
}

// No key, domain or identifier has been given, so each getter must answer with its null value
// instead of failing.
TEST(NodeTest, FreshNodeIsUnplacedAndPlain) {
  PlainNode n;
  EXPECT_TRUE(n.key().isNull());
  EXPECT_EQ(n.domain(), nullptr);
  EXPECT_EQ(n.database(), nullptr);
  EXPECT_TRUE(n.globalUniqueId().isNull());
  EXPECT_TRUE(n.relStringId().isNull());
  EXPECT_EQ(n.getBehavior(), nullptr);
  EXPECT_FALSE(n.isDomain());
  EXPECT_FALSE(n.isRemoved());
  EXPECT_TRUE(n.mayBeWritten());
  EXPECT_TRUE(n.canSetGlobalUniqueId());
  EXPECT_EQ(n.writeType(), n.type());
  // isModified asks about one particular domain, so a domain is needed here although the node
  // belongs to none.
  DbTestDomain d;
  EXPECT_FALSE(n.isModified(d));
  // The base node offers no display name actions. It still returns an RTAutoPtr that counts as
  // owner, so a caller can treat the null result like any other.
  RTAutoPtr<DbAction> adder = n.createDbDisplayNameMapAdder();
  RTAutoPtr<DbAction> remover = n.createDbDisplayNameMapRemover();
  EXPECT_TRUE(adder.isNull() && adder.isOwner());
  EXPECT_TRUE(remover.isNull() && remover.isOwner());
}

// The first value given wins: a later call with another value is ignored without an error, for the
// unique id and the relative string id alike.
TEST(NodeTest, IdentifiersAreSetOnlyOnce) {
  PlainNode n;
  DbNodeTestPeer::setGlobalUniqueId(n, guid(1));
  DbNodeTestPeer::setGlobalUniqueId(n, guid(2));
  EXPECT_EQ(n.globalUniqueId(), guid(1));
  DbNodeTestPeer::setRelStringId(n, "first");
  DbNodeTestPeer::setRelStringId(n, "second");
  EXPECT_EQ(n.relStringId(), "first");
  DbNodeTestPeer::setGlobalUniqueId(n, n.globalUniqueId());  // its own field: no change
  EXPECT_EQ(n.globalUniqueId(), guid(1));
}

// The slot number shows which manager function was reached, 1 for a reader and 2 for a writer. The
// recorded node and action show that both arguments arrive by identity, not as copies.
TEST(NodeTest, ActionsGoThroughTheInstalledManager) {
  PlainNode n;
  DbTestAction outer;
  EXPECT_TRUE(n.createReader(outer).isNull());  // no manager installed
  {
    // Constructing the manager is enough to install it. When the block ends it is no longer in
    // use, which the null writer after the block confirms. The reader and writer are declared
    // later than mgr, so they are destroyed before it.
    DbRecordingActionManager mgr;
    RTAutoPtr<DbAction> reader = n.createReader(outer);
    EXPECT_EQ(mgr.lastSlot, 1);
    EXPECT_EQ(mgr.lastNode, &n);
    EXPECT_EQ(mgr.lastAction, &outer);
    // Calling through a const reference proves that a writer can be made for a node the caller may
    // not change.
    const PlainNode& cn = n;
    RTAutoPtr<DbAction> writer = cn.createWriter(outer);
    EXPECT_EQ(mgr.lastSlot, 2);
    EXPECT_EQ(mgr.lastAction, &outer);
  }
  EXPECT_TRUE(n.createWriter(outer).isNull());
}

// ---- Attribute levels ----

struct Counted {
  // The count balances only for default-constructed objects. A copy would not raise live, yet its
  // destructor would lower it.
  Counted() { ++live; }
  ~Counted() { --live; }
  static int live;
};
int Counted::live = 0;

// compute creates the object for a level on first use and returns the same one afterwards, while
// get only looks up.
TEST(DomainLevelsMgrTest, ComputesOncePerLevelAndOwnsTheObjects) {
  {
    DbDomainLevelsMgr<Counted> levels;
    // A fresh manager already has five levels, all of them empty until they are computed.
    EXPECT_EQ(levels.length(), 5u);
    Counted* zero = levels.compute(0);
    EXPECT_EQ(levels.compute(0), zero);
    EXPECT_EQ(levels.get(0), zero);
    // Level 7 lies past the five initial levels, so the length grows to 7 + 1 = 8.
    Counted* seven = levels.compute(7);
    EXPECT_EQ(levels.get(7), seven);
    EXPECT_EQ(levels.length(), 8u);
    // A negative level is refused by both calls, and compute creates nothing for it.
    EXPECT_EQ(levels.compute(-1), nullptr);
    EXPECT_EQ(levels.get(-1), nullptr);
    EXPECT_EQ(levels.get(100), nullptr);
    // Level 3 is inside the length but was never computed, so it is null just like the level far
    // past the end.
    EXPECT_EQ(levels.get(3), nullptr);
    // Only levels 0 and 7 were computed; growing to eight levels did not create objects for those
    // in between.
    EXPECT_EQ(Counted::live, 2);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(DomainLevelsMgrTest, LevelIsCountedFromTheNodesOwnDomain) {
  // Several tests that create nodes by type make this call, so it has to tolerate being repeated
  // within one process.
  dbRegisterNodeTestClasses();
  DbTestDomain root;
  auto* inner = static_cast<DbTestDomain*>(root.create(DbTestDomain::kType));
  ASSERT_NE(inner, nullptr);
  DbNode* leaf = inner->create(DbTestObjNode::kType);
  ASSERT_NE(leaf, nullptr);
  // The level is the number of domains between the node's own domain and the one asked about. The
  // leaf lies directly in inner, giving 0, and root is one step further out, giving 1. Inner
  // itself lies directly in root, so its level there is 0.
  EXPECT_EQ(DbDomainLevelsMgr<Counted>::levelOf(*leaf, *inner), 0);
  EXPECT_EQ(DbDomainLevelsMgr<Counted>::levelOf(*leaf, root), 1);
  EXPECT_EQ(DbDomainLevelsMgr<Counted>::levelOf(*inner, root), 0);

  DbDomainLevelsMgr<Counted> levels;
  Counted* outer = levels.compute(*leaf, root);
  // The overload taking a node and a domain works through levelOf, so leaf and root lead to the
  // same object as the plain level 1.
  EXPECT_EQ(levels.get(1), outer);
  EXPECT_EQ(levels.get(*leaf, root), outer);
  // Inner is level 0 for the leaf, and only level 1 has been computed.
  EXPECT_EQ(levels.get(*leaf, *inner), nullptr);
  // A domain that does not enclose the node has no level: a sibling domain whose key is not a
  // prefix of the leaf's.
  auto* sibling = static_cast<DbTestDomain*>(root.create(DbTestDomain::kType));
  ASSERT_NE(sibling, nullptr);
  EXPECT_LT(DbDomainLevelsMgr<Counted>::levelOf(*leaf, *sibling), 0);
  // The negative level is passed on to the same refusal as compute(-1), so nothing is created.
  EXPECT_EQ(levels.compute(*leaf, *sibling), nullptr);
}

// Looking up an attribute manager never creates one; only computeLevelAttrMgr does. The node lies
// directly in root, so root and level 0 name the same manager.
TEST(NodeTest, AttributeManagersAreMadeOnDemandPerLevel) {
  dbRegisterNodeTestClasses();
  DbTestDomain root;
  DbNode* n = root.create(DbTestObjNode::kType);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->getLevelAttrMgr(root), nullptr);
  EXPECT_EQ(n->getLevelAttrMgr(0), nullptr);
  AttrMgr* own = n->computeLevelAttrMgr(root);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(n->computeLevelAttrMgr(root), own);
  EXPECT_EQ(n->getLevelAttrMgr(0), own);
  EXPECT_EQ(n->getLevelAttrMgr(root), own);
  // Levels out of range give null, so a caller may ask without checking the range first.
  EXPECT_EQ(n->getLevelAttrMgr(-1), nullptr);
  EXPECT_EQ(n->getLevelAttrMgr(100), nullptr);
}

// ---- API identity ----

TEST(NodeTest, ApiIdIsSharedAndLetsGoOfTheDestroyedNode) {
  dbRegisterNodeTestClasses();
  DbTestDomain root;
  DbNode* n = root.create(DbTestObjNode::kType);
  ASSERT_NE(n, nullptr);
  ApiId first;
  ApiId second;
  n->getApiId(first);
  n->getApiId(second);
  // Both ids were filled by separate calls, yet they refer to one shared identity, which is why a
  // single destruction reaches both.
  EXPECT_TRUE(first.sharesWith(second));
  EXPECT_EQ(first.node(), n);
  EXPECT_EQ(first.getKey(), n->key());
  // From here on n dangles, so only the ids may be asked about the node.
  ASSERT_TRUE(root.destroyNode(n));
  EXPECT_EQ(first.node(), nullptr);
  EXPECT_EQ(second.node(), nullptr);
}

// ---- Node header ----

std::string bytesOf(DbNodeHeader const& h) {
  // The bytes hold everything the header stores, so comparing them compares type, key and counts
  // in one step.
  std::stringbuf buf;
  RWbostream os(&buf);
  h.write(os);
  return buf.str();
}

// The three counts are told apart only by their position in one vector: node first, attribute
// second, specific data third. The insert functions append and do not overwrite, so their call
// order decides which count a value becomes.
TEST(NodeHeaderTest, CountsAppendInCallOrder) {
  DbNodeHeader h(DbNode::Type(4), ApiKey(9));
  EXPECT_EQ(h.idxObjectsNum(), 0);
  // The total of an empty vector is 0, but reading a single count needs an entry at its position
  // and throws without one.
  EXPECT_THROW(h.nodeIdxObjects(), std::out_of_range);
  // This appends a zero for each of the three counts, which is why the specific data count can be
  // read two lines later.
  h.resetIdxObjectsNum();
  EXPECT_EQ(h.idxObjectsNum(), 0);
  EXPECT_EQ(h.specificDataIdxObjects(), 0);
  h.insertNodeIdxObjects(2);
  EXPECT_EQ(h.idxObjectsNum(), 2);
  EXPECT_EQ(h.nodeIdxObjects(), 0);  // appended after the three zeros

  DbNodeHeader g(DbNode::Type(4), ApiKey(9));
  g.insertNodeIdxObjects(2);
  g.insertAttributeIdxObjects(5);
  g.insertSpecificDataIdxObjects(1);
  EXPECT_EQ(g.nodeIdxObjects(), 2);
  EXPECT_EQ(g.attributeIdxObjects(), 5);
  EXPECT_EQ(g.specificDataIdxObjects(), 1);
  // The total is the sum of all entries, here 2 + 5 + 1 = 8.
  EXPECT_EQ(g.idxObjectsNum(), 8);
}

TEST(NodeHeaderTest, StoredFormIsTypeKeyAndCountedVector) {
  ApiKey key(5);
  key.append(9);
  DbNodeHeader h(DbNode::Type(3), key);
  h.insertNodeIdxObjects(2);
  h.insertAttributeIdxObjects(5);
  h.insertSpecificDataIdxObjects(1);

  // The expected bytes are written by hand, so a change of field order or width fails here even if
  // write and read still agree with each other. The layout is a 32-bit type, the key, a colon
  // byte, an unsigned 32-bit entry count and then the entries.
  std::stringbuf expected;
  {
    RWbostream os(&expected);
    os.putI32(3);
    key.write(os);
    os.putI8(':');
    os.putU32(3);
    os.putI32(2);
    os.putI32(5);
    os.putI32(1);
  }
  EXPECT_EQ(bytesOf(h), expected.str());

  std::stringbuf buf(bytesOf(h));
  RWbistream is(&buf);
  DbNodeHeader back;
  back.read(is);
  ASSERT_TRUE(is.good());
  EXPECT_EQ(back.type(), DbNode::Type(3));
  EXPECT_EQ(back.key(), key);
  EXPECT_EQ(bytesOf(back), bytesOf(h));

  DbNodeHeader copy(back);
  DbNodeHeader assigned;
  assigned = copy;
  DbNodeHeader& self = assigned;
  assigned = self;  // self-assignment keeps everything
  EXPECT_EQ(bytesOf(assigned), bytesOf(h));
}

TEST(NodeHeaderTest, TruncatedInputFailsTheStream) {
  DbNodeHeader h(DbNode::Type(4), ApiKey(1));
  h.resetIdxObjectsNum();
  const std::string full = bytesOf(h);
  // Each proper prefix is tried, from no bytes at all to one byte short, so the cut falls inside
  // every field in turn. The full length is left out because that read succeeds.
  for (std::size_t n = 0; n < full.size(); ++n) {
    std::stringbuf buf(full.substr(0, n));
    RWbistream is(&buf);
    DbNodeHeader back;
    back.read(is);
    EXPECT_FALSE(is.good()) << n;
  }
}

}  // namespace
