/*
 * Builds nested domains with a foreign node at each level, beside a second database whose instance
 * manager has the same key as the model's first one. Equal keys therefore do not imply the same
 * domain.
 */
#include "support/foreign_model.h"

#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbNodeFactory.h"

void foreignRegisterClasses() {
  RTObjAllocator<DbNode, DbForeign> nodes(DbNode::foreignNode);
  RTObjAllocator<DbObjAspect, DbForeignAspect> aspects(DbObjAspect::foreignSecondaryType);
}

ApiKey foreignKeyBelow(DbDomain const& domain, int proto) {
  ApiKey key(domain.key());
  key.append(ApiProtoKey(proto));
  return key;
}

void ForeignModelTest::SetUp() {
  DbManagerTest::SetUp();
  foreignRegisterClasses();
  dbRef_ = open(dbTestDoc("foreign model"));
  otherRef_ = open(dbTestDoc("foreign other"));
  im1_ = addInstanceMgr(db());
  ASSERT_NE(im1_, nullptr);
  im2_ = addInstanceMgr(*im1_);
  sibling_ = addInstanceMgr(*im1_);
  otherIm_ = addInstanceMgr(other());
  ASSERT_TRUE(im2_ && sibling_ && otherIm_);
  // Holds because each manager is the first node created in its database; creating another node
  // earlier in only one of them could break it.
  ASSERT_EQ(otherIm_->key(), im1_->key()) << "the outside instance manager mirrors im1's key";
  f0_ = addForeign(db(), 50);
  f1_ = addForeign(*im1_, 50);
  f2_ = addForeign(*im2_, 50);
  ASSERT_TRUE(f0_ && f1_ && f2_);
}

void ForeignModelTest::TearDown() {
  // The references go before the base fixture clears the manager; as members they would otherwise
  // outlive that clearing.
  dbRef_.reset();
  otherRef_.reset();
  DbManagerTest::TearDown();
}

DbForeign* ForeignModelTest::addForeign(DbDomain& domain, int proto, DbNode::Type represented) {
  DbForeignCreator creator(represented, domain);
  DbNode* node = creator.execute(foreignKeyBelow(domain, proto));
  EXPECT_NE(node, nullptr);
  // A node of another class gives null without failing the check above, so callers test the
  // result.
  return dynamic_cast<DbForeign*>(node);
}
