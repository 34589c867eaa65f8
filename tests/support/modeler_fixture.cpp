/*
 * Puts a root database on the manager, plants nodes in it and turns the modeler's answers into
 * values a test can compare. SetUp has to run first, because the other helpers work on the root it
 * installs. The list queries fill an empty vector, expect the call to succeed and convert the
 * vector to a set, so a test does not depend on listing order.
 */
#include "support/modeler_fixture.h"

#include <gtest/gtest.h>

#include "DbInstanceMgr.h"

std::string DbDatabaseDocumentModelerTestPeer::membership(DbDatabaseDocumentModeler const& m,
                                                          ApiKey const& key) {
  std::string out;
  // The plus sign goes in only before a second or later name: a key in the first two sets gives
  // "changed+original".
  auto add = [&out](bool in, char const* name) {
    if (!in) return;
    if (!out.empty()) out += '+';
    out += name;
  };
  add(m.changedInstances_.contains(key), "changed");
  add(m.originalLocalInstances_.contains(key), "original");
  add(m.unchangedOriginalLocalInstances_.contains(key), "unchanged");
  add(m.localInstancesWithNoChange_.contains(key), "noChange");
  return out.empty() ? "none" : out;
}

void DbModelerTest::SetUp() {
  DbManagerTest::SetUp();
  mgr().setRootDatabaseRef(new DbDatabaseRef(dbTestDoc("root"), mgr(), nullptr));
}

ApiKey DbModelerTest::addInstance(ApiDocumentRef const& source) {
  DbInstanceMgr* im = addInstanceMgr(root());
  if (!im) return ApiKey();
  im->setSourceDatabase(source);
  return im->key();
}

// A failed ASSERT_TRUE leaves only this function, so the calling test goes on. The type check has
// to come before the static_cast, which checks nothing itself.
void DbModelerTest::setSource(ApiKey const& key, ApiDocumentRef const& source) {
  DbNode* node = root().domainKeyToNode(key);
  ASSERT_TRUE(node && node->type() == DbNode::instanceManager);
  static_cast<DbInstanceMgr*>(node)->setSourceDatabase(source);
}

ApiKey DbModelerTest::addPlainNode() {
  DbNode* node = addProbe(root());
  return node ? node->key() : ApiKey();
}

RWClassicTValOrderedVector<ApiKey> DbModelerTest::keyList(std::initializer_list<ApiKey> keys) {
  RWClassicTValOrderedVector<ApiKey> out;
  for (ApiKey const& k : keys) out.append(k);
  return out;
}

DbModelerTest::Keys DbModelerTest::asSet(RWClassicTValOrderedVector<ApiKey> const& keys) {
  Keys out;
  for (ApiKey const& k : keys) out.insert(k);
  // The set drops repeats: three entries with one key listed twice leave a size of two, and the
  // test fails but carries on.
  EXPECT_EQ(out.size(), keys.entries()) << "a key listed twice";
  return out;
}

// Names is a multiset, so two documents with the same name stay two entries.
DbModelerTest::Names DbModelerTest::names(RWClassicTValOrderedVector<ApiDocumentRef> const& docs) {
  Names out;
  for (ApiDocumentRef const& d : docs) out.insert(dbTestDocName(d));
  return out;
}

DbModelerTest::Keys DbModelerTest::changed() {
  RWClassicTValOrderedVector<ApiKey> keys;
  EXPECT_TRUE(modeler().getChangedInstances(keys));
  return asSet(keys);
}

DbModelerTest::Keys DbModelerTest::originals() {
  RWClassicTValOrderedVector<ApiKey> keys;
  EXPECT_TRUE(modeler().getOriginalLocalInstances(keys));
  return asSet(keys);
}

DbModelerTest::Names DbModelerTest::deleted() {
  RWClassicTValOrderedVector<ApiDocumentRef> docs;
  EXPECT_TRUE(modeler().getDeletedDocuments(docs));
  return names(docs);
}

DbModelerTest::Names DbModelerTest::toDelete() {
  RWClassicTValOrderedVector<ApiDocumentRef> docs;
  EXPECT_TRUE(modeler().getLocalDocumentsToDelete(docs));
  return names(docs);
}

bool DbModelerTest::toBeDeleted(ApiKey const& key) {
  bool answer = false;
  EXPECT_TRUE(modeler().isDocumentToBeDeleted(key, answer));
  return answer;
}
