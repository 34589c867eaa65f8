/*
 * Implements a node that stands in for another node type: it reports foreignNode as its own type
 * but gives the represented type for writing. Its per-level data is reachable just through domains
 * that enclose it. The creator first has the domain place a node, then stamps the represented type
 * on it.
 */
#include "DbForeign.h"

#include "DbAction.h"
#include "DbDomain.h"
#include "node/DbDomainChain.h"
#include "node/DbActionDispatch.h"

DbForeign::DbForeign() : foreignType_(unknownType), levelNodeData_() {}

DbForeign::~DbForeign() = default;

DbNode::Type DbForeign::type() const { return DbNode::foreignNode; }

bool DbForeign::isDbObj() const { return true; }

DbNode::Type DbForeign::writeType() const { return foreignType_; }

RTAutoPtr<DbAction> DbForeign::createReader(DbAction& action) {
  return dbActionFromManager(&DbActionManager::createForeignReader, *this, action);
}

RTAutoPtr<DbAction> DbForeign::createWriter(DbAction& action) const {
  return dbActionFromManager(&DbActionManager::createForeignWriter, *this, action);
}

DbForeignNodeData* DbForeign::computeLevelNodeData(DbDomain const& d) {
  // Tested before compute(), so a domain outside the node's chain creates no level data.
  if (!dbIsEnclosedBy(*this, d)) return nullptr;
  return levelNodeData_.compute(*this, d);
}

DbForeignNodeData const* DbForeign::getLevelNodeData(DbDomain const& d) const {
  if (!dbIsEnclosedBy(*this, d)) return nullptr;
  return levelNodeData_.get(*this, d);
}

DbForeignCreator::DbForeignCreator(DbNode::Type const& type, DbDomain& domain)
    : type_(type), domain_(&domain) {}

DbNode::Type DbForeignCreator::type() const { return DbNode::foreignNode; }

DbNode* DbForeignCreator::execute(ApiKey const& key) {
  DbNode* node = domain_->create(DbNode::foreignNode, key);
  // The domain refuses a key that is not its direct child or is already held; nothing is left to
  // clean up then.
  if (!node) return nullptr;
  create(*node);
  return node;
}

void DbForeignCreator::create(DbNode& node) const {
  // The host may register its own class under node type 3; only a real foreign node takes the
  // represented type.
  if (DbForeign* foreign = dynamic_cast<DbForeign*>(&node)) foreign->foreignType_ = type_;
}
