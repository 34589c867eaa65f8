#include "DbDomain.h"

#include <vector>

#include <modeldb/platform/idx/IdxIFile.h>

#include "DbDatabase.h"
#include "DbDisplayNamesMap.h"
#include "DbNodeFactory.h"

DbDomain::DbDomain() : header_(), database_(nullptr) {}

DbDomain::~DbDomain() = default;

DbDatabase const* DbDomain::database() const { return database_; }

DbDatabase* DbDomain::database() { return database_; }

bool DbDomain::isDomain() const { return true; }

bool DbDomain::isDbObj() const { return true; }

DbNode* DbDomain::create(DbNode::Type t) {
  ApiKey key;
  generateUniqueKeyInDatabase(key);
  return create(t, key);
}

DbNode* DbDomain::create(DbNode::Type t, ApiKey const& key) { return createNode(key, t); }

DbNode* DbDomain::createWithProtoKey(DbNode::Type t, ApiProtoKey const& wanted) {
  ApiKey key;
  generateUniqueKeyInDatabase(wanted, key);
  return create(t, key);
}

DbNode* DbDomain::createNode(ApiKey const& key, DbNode::Type t) {
  // The key must name a direct child of this domain (an empty key, say from a used-up key
  // space, does not), and its proto key must be free among the live and the removed nodes:
  // one node per proto key, so that neither a lookup nor a later restore can lose a node.
  const bool direct =
      this->key().isNull() ? key.length() == 1 : key.isDirectDomainKey(this->key());
  if (!direct) return nullptr;
  const ApiProtoKey pk = key.begin()[key.length() - 1];
  // A live holder is found by the insertion itself, which refuses to replace it.
  if (pk.isNull() || header_.removedNodeContainer_.findNode(pk)) return nullptr;
  DbNode* n = RTObjVectorFactory<DbNode>::the().create(t);
  if (!n) return nullptr;
  n->setData(key, this);
  if (!nodeContainer().insertNode(pk, n)) {
    delete n;
    return nullptr;
  }
  // A key placed above the counter by hand is never generated again.
  if (pk > header_.keyGenerator_.maxKey()) header_.keyGenerator_.setMaxKey(pk);
  return n;
}

DbNode* DbDomain::keyToNode(ApiKey const& key, unsigned int level) const {
  const unsigned int last = key.length();
  if (level >= last) return nullptr;
  ApiProtoKey const* components = key.begin();
  DbDomain const* d = this;
  for (;;) {
    DbNode* n = d->nodeContainer().findNode(components[level]);
    if (level + 1 == last || !n || !n->isDomain()) return level + 1 == last ? n : nullptr;
    d = dynamic_cast<DbDomain const*>(n);
    if (!d) return nullptr;
    ++level;
  }
}

DbNode* DbDomain::databaseKeyToNode(ApiKey const& key) const {
  const unsigned int level = key.findDomainKeyLevel(this->key());
  if (level == ApiKey::npos) return nullptr;
  return keyToNode(key, level);
}

bool DbDomain::moveChild(DbNode* n, DbNodeContainer& from, DbNodeContainer& to) {
  const ApiProtoKey pk = n->protoKey();
  if (from.findNode(pk) != n || !to.insertNode(pk, n)) return false;
  from.removeNode(pk);
  return true;
}

bool DbDomain::removeNode(DbNode* n) {
  if (!n || n->domain() != this) return false;
  if (!moveChild(n, nodeContainer(), removedNodeContainer())) {
    // Not live: removed already (nothing to do), or not this domain's node.
    return removedNodeContainer().findNode(n->protoKey()) == n;
  }
  n->leaveIdentityMaps();
  return true;
}

bool DbDomain::restoreRemovedNode(DbNode* n) {
  if (!n || n->domain() != this) return false;
  if (!moveChild(n, removedNodeContainer(), nodeContainer())) return false;
  n->enterIdentityMaps();
  return true;
}

bool DbDomain::destroyNode(DbNode* n) {
  if (!n || n->domain() != this) return false;
  const ApiProtoKey pk = n->protoKey();
  const bool live = nodeContainer().findNode(pk) == n;
  if (!live && removedNodeContainer().findNode(pk) != n) return false;
  DbNodeContainer& holder = live ? nodeContainer() : removedNodeContainer();
  forgetDisplayNames(n);
  holder.removeNode(pk);
  n->leaveIdentityMaps();
  delete n;
  return true;
}

void DbDomain::destroyRemovedNodes() {
  forgetDisplayNames(removedNodeContainer());
  removedNodeContainer().clearAndDestroy();
}

unsigned int DbDomain::numOfNodes() const { return nodeContainer().numberOfNodes(); }

void DbDomain::reserveNodes(unsigned int n) { nodeContainer().reserve(n); }

bool DbDomain::restoreHeader(IdxIFile& file) {
  if (!header_.nodeContainer_.isEmpty() || !header_.removedNodeContainer_.isEmpty()) return false;
  file >> header_;
  return file.good();
}

bool DbDomain::restoreKeyGenerator(DbKeyGenerator const& generator) {
  const ApiProtoKey count = generator.maxKey();
  for (DbNodeContainer* c : {&header_.nodeContainer_, &header_.removedNodeContainer_}) {
    DbNodeContainerIterator it(*c);
    while (it()) {
      if (it.currentNode()->protoKey().value() > count.value()) return false;
    }
  }
  header_.keyGenerator_.setMaxKey(count);
  return true;
}

bool DbDomain::rewindKeyGenerator(ApiProtoKey const& count) {
  const std::int64_t from = count.value();
  const std::int64_t to = header_.keyGenerator_.maxKey().value();
  DbNodeContainer const& live = header_.nodeContainer_;
  if (to - from <= static_cast<std::int64_t>(live.numberOfNodes())) {
    // An undo usually winds back a few keys in a large domain: look those keys up.
    for (std::int64_t k = from + 1; k <= to; ++k) {
      if (live.findNode(ApiProtoKey(static_cast<std::int32_t>(k)))) return false;
    }
  } else {
    DbNodeContainerIterator it(header_.nodeContainer_);
    while (it()) {
      const std::int32_t k = it.currentNode()->protoKey().value();
      if (k > from && k <= to) return false;
    }
  }
  header_.keyGenerator_.setMaxKey(count);
  return true;
}

bool DbDomain::restoreContainsInstanceMgrs(DbDomainHeader::DoesContainInstanceManagersEnum value) {
  switch (value) {
    case DbDomainHeader::notDetermined:
    case DbDomainHeader::containsNoInstanceManagers:
    case DbDomainHeader::containsInstanceManagers:
      header_.setDoesContainInstMgrs(value);
      return true;
  }
  return false;
}

void DbDomain::refreshContainsInstanceMgrs() const {
  // Domains are never const objects themselves (they live on the heap, owned by a domain or a
  // counted database); a const path to one may bring the derived value up to date.
  const_cast<DbDomainHeader&>(header_).refreshDoesContainInstMgrs();
}

std::basic_streambuf<char>* DbDomain::carriedBufferForWriting() { return header_.getOStreamBuf(); }

std::basic_streambuf<char>* DbDomain::carriedBufferForReading() { return header_.getIStreamBuf(); }

void DbDomain::copyHeader(DbDomain const& other) {
  if (&other == this) return;
  forgetChildrenDisplayNames();
  header_ = other.header_;
}

DbDisplayNamesToNodeListsMap* DbDomain::displayNames() {
  DbDatabase* db = database();
  if (!db || db->displayNamesMap().entries() == 0) return nullptr;
  return &db->displayNamesMap();
}

void DbDomain::collectEntered(DbNode* n, DbDisplayNamesToNodeListsMap const& names,
                              std::vector<DbNode*>& out) {
  if (names.isEntered(n)) out.push_back(n);
  if (!n->isDomain()) return;
  if (DbDomain* d = dynamic_cast<DbDomain*>(n)) {
    collectEntered(d->nodeContainer(), names, out);
    collectEntered(d->removedNodeContainer(), names, out);
  }
}

void DbDomain::collectEntered(DbNodeContainer& c, DbDisplayNamesToNodeListsMap const& names,
                              std::vector<DbNode*>& out) {
  DbNodeContainerIterator it(c);
  while (it()) collectEntered(it.currentNode(), names, out);
}

namespace {

// Takes what `collect` gathers out of `names` (nothing without a map).
template <class Collect>
void forgetEntered(DbDisplayNamesToNodeListsMap* names, Collect const& collect) {
  if (!names) return;
  std::vector<DbNode*> entered;
  collect(*names, entered);
  names->forgetNodes(entered.data(), entered.size());
}

}  // namespace

void DbDomain::forgetDisplayNames(DbNode* n) {
  if (!n->isDomain()) {
    // The usual case, one plain node: nothing to gather, nothing allocated.
    if (DbDisplayNamesToNodeListsMap* names = displayNames()) names->forgetNode(n);
    return;
  }
  forgetEntered(displayNames(), [n](DbDisplayNamesToNodeListsMap const& names,
                                    std::vector<DbNode*>& out) { collectEntered(n, names, out); });
}

void DbDomain::forgetDisplayNames(DbNodeContainer& c) {
  forgetEntered(displayNames(), [&c](DbDisplayNamesToNodeListsMap const& names,
                                     std::vector<DbNode*>& out) { collectEntered(c, names, out); });
}

void DbDomain::forgetChildrenDisplayNames() {
  forgetEntered(displayNames(),
                [this](DbDisplayNamesToNodeListsMap const& names, std::vector<DbNode*>& out) {
                  collectEntered(nodeContainer(), names, out);
                  collectEntered(removedNodeContainer(), names, out);
                });
}

void DbDomain::generateUniqueKeyInDomain(ApiProtoKey const& wanted, ApiKey& key) {
  DbKeyGenerator& generator = header_.keyGenerator_;
  generator.generate(wanted, key);
  // A wanted key that no live or removed node holds is granted, also below the counter (the
  // counter has still moved on by one).
  if (!wanted.isNull() && !isProtoKeyHeld(wanted)) {
    key = ApiKey(wanted);
    return;
  }
  // Otherwise the generated key stands, as long as nobody holds it: keys placed by hand
  // above the counter, or a counter restored lower than the keys in use, are skipped.
  while (!key.isNull() && isProtoKeyHeld(*key.begin())) generator.generate(key);
}

void DbDomain::reserveProtoKey(ApiProtoKey const& p) {
  ApiKey scratch;
  generateUniqueKeyInDomain(p, scratch);
}
