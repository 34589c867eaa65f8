#include "DbNode.h"

#include "DbAction.h"
#include "DbDomain.h"
#include "node/DbDomainChain.h"
#include "node/DbActionDispatch.h"

#include <api/ApiId.h>
#include <attr/Attr.h>

DbNode::DbNode()
    : key_(),
      domain_(nullptr),
      attrMgr_(nullptr),
      behavior_(nullptr),
      apiId_(nullptr),
      globalUniqueId_(),
      relStringId_() {}

DbNode::~DbNode() {
  delete attrMgr_;
  if (apiId_) {
    // Copies of the id handed out earlier may outlive this node: they must stop reaching it.
    if (ApiIdDb* db = apiId_->idDb()) db->clearNode();
    delete apiId_;
  }
}

DbDatabase const* DbNode::database() const {
  return domain_ ? static_cast<DbDomain const*>(domain_)->database() : nullptr;
}

DbDatabase* DbNode::database() { return domain_ ? domain_->database() : nullptr; }

bool DbNode::isDomain() const { return false; }

bool DbNode::isPrototypeNode(DbDomain const& d) const { return key_.isDirectDomainKey(d.key()); }

bool DbNode::isModified(DbDomain const&) const { return false; }

DbNode::Type DbNode::writeType() const { return type(); }

bool DbNode::mayBeWritten() const { return true; }

RTAutoPtr<DbAction> DbNode::createReader(DbAction& action) {
  return dbActionFromManager(&DbActionManager::createNodeReader, *this, action);
}

RTAutoPtr<DbAction> DbNode::createWriter(DbAction& action) const {
  return dbActionFromManager(&DbActionManager::createNodeWriter, *this, action);
}

RTAutoPtr<DbAction> DbNode::createDbDisplayNameMapAdder() { return RTAutoPtr<DbAction>(); }

RTAutoPtr<DbAction> DbNode::createDbDisplayNameMapRemover() { return RTAutoPtr<DbAction>(); }

void DbNode::setData(ApiKey const& key, DbDomain* domain) {
  key_ = key;
  domain_ = domain;
}

DbDomainLevelsMgr<AttrMgr>& DbNode::attrMgr() {
  if (!attrMgr_) attrMgr_ = new DbDomainLevelsMgr<AttrMgr>();
  return *attrMgr_;
}

bool dbIsEnclosedBy(DbNode const& node, DbDomain const& d) {
  for (DbDomain const* cur = node.domain(); cur;) {
    if (cur == &d) return true;
    DbDomain const* up = cur->domain();
    if (up == cur) return false;
    cur = up;
  }
  return false;
}

AttrMgr* DbNode::computeLevelAttrMgr(DbDomain const& d) {
  if (!dbIsEnclosedBy(*this, d)) return nullptr;
  return attrMgr().compute(*this, d);
}

AttrMgr const* DbNode::getLevelAttrMgr(DbDomain const& d) const {
  if (!attrMgr_ || !dbIsEnclosedBy(*this, d)) return nullptr;
  return attrMgr_->get(*this, d);
}

AttrMgr const* DbNode::getLevelAttrMgr(int level) const {
  return attrMgr_ ? attrMgr_->get(level) : nullptr;
}

bool DbNode::isRemoved() const {
  // A database (empty key) and an unplaced node are in no domain's containers at all.
  if (!domain_ || key_.isNull()) return false;
  // Only this very node counts as live under its proto key.
  return domain_->domainKeyToNode(ApiKey(protoKey())) != this;
}

void DbNode::setGlobalUniqueId(ApiGlobalUniqueId const& id) {
  if (&id == &globalUniqueId_ || !globalUniqueId_.isNull()) return;
  globalUniqueId_ = id;
}

void DbNode::setRelStringId(RWClassicCString const& id) {
  if (&id == &relStringId_ || !relStringId_.isNull()) return;
  relStringId_ = id;
}
