/*
 * Implements the base behaviour of nodes: their memory, their place in a domain, and their less
 * common data. That data sits in a separate extras block, allocated by the first write that needs
 * it, so the const getters must cope with its absence. A domain places a new node through
 * setData(); until then the node has no domain and reports no database. Per-level attributes are
 * handed out by domain after a check that the domain encloses the node.
 */
#include "DbNode.h"

#include "DbAction.h"
#include "DbDomain.h"
#include "DbNodeExtras.h"
#include "DbNodeSlab.h"
#include "node/DbDomainChain.h"
#include "node/DbActionDispatch.h"

#include <modeldb/platform/api/ApiId.h>
#include <modeldb/platform/attr/Attr.h>

namespace {
// Static, because relStringId() returns a reference that must stay valid for nodes without extras.
RWClassicCString const& noRelStringId() {
  static RWClassicCString const empty;
  return empty;
}
}  // namespace

// Under AddressSanitizer every node comes from the heap itself, whose quarantine catches a
// node used after its destruction; the chunks would hand its memory to the next node at once.
#if defined(__SANITIZE_ADDRESS__)
#define MODELDB_NODES_FROM_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MODELDB_NODES_FROM_HEAP 1
#endif
#endif

void* DbNode::operator new(std::size_t size) {
  // Shares the nothrow form's memory source, so the one plain operator delete fits both; here a
  // null result becomes std::bad_alloc.
  if (void* p = operator new(size, std::nothrow)) return p;
  throw std::bad_alloc();
}

void* DbNode::operator new(std::size_t size, std::nothrow_t const&) noexcept {
#if defined(MODELDB_NODES_FROM_HEAP)
  return ::operator new(size, std::nothrow);
#else
  return dbnodeslab::allocate(size);
#endif
}

// Over-aligned requests bypass the slab and use the global heap, so they must be released by the
// aligned deletes, never by the plain one.
void* DbNode::operator new(std::size_t size, std::align_val_t align) {
  return ::operator new(size, align);
}

void* DbNode::operator new(std::size_t size, std::align_val_t align,
                           std::nothrow_t const&) noexcept {
  return ::operator new(size, align, std::nothrow);
}

void DbNode::operator delete(void* p) noexcept {
#if defined(MODELDB_NODES_FROM_HEAP)
  ::operator delete(p);
#else
  dbnodeslab::release(p);
#endif
}

// The language calls this form when a constructor throws during a nothrow new.
void DbNode::operator delete(void* p, std::nothrow_t const&) noexcept { operator delete(p); }

void DbNode::operator delete(void* p, std::align_val_t align) noexcept {
  ::operator delete(p, align);
}

void DbNode::operator delete(void* p, std::align_val_t align, std::nothrow_t const&) noexcept {
  ::operator delete(p, align);
}

std::size_t DbNode::allocatorBytes() {
#if defined(MODELDB_NODES_FROM_HEAP)
  return 0;
#else
  return dbnodeslab::heldBytes();
#endif
}

DbNode::DbNode() : key_(), domain_(nullptr), globalUniqueId_(), extras_(nullptr) {}

DbNode::~DbNode() {
  if (!extras_) return;
  delete extras_->attrMgr;
  if (ApiId* apiId = extras_->apiId) {
    // Copies of the id handed out earlier may outlive this node: they must stop reaching it.
    if (ApiIdDb* db = apiId->idDb()) db->clearNode();
    delete apiId;
  }
  delete extras_;
}

DbNode::Extras& DbNode::extras() {
  if (!extras_) extras_ = new Extras();
  return *extras_;
}

RWClassicCString const& DbNode::relStringId() const {
  return extras_ ? extras_->relStringId : noRelStringId();
}

GmExNodeBehavior const* DbNode::getBehavior() const {
  return extras_ ? extras_->behavior : nullptr;
}

void DbNode::setBehavior(GmExNodeBehavior const* behavior) {
  // Clearing the behavior of a node without extras allocates nothing, as getBehavior() already
  // returns null for it.
  if (behavior || extras_) extras().behavior = behavior;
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
  // Records the place but enters no container: DbDomain::createNode() calls this first and inserts
  // the node afterwards.
  key_ = key;
  domain_ = domain;
}

DbDomainLevelsMgr<AttrMgr>& DbNode::attrMgr() {
  Extras& x = extras();
  if (!x.attrMgr) x.attrMgr = new DbDomainLevelsMgr<AttrMgr>();
  return *x.attrMgr;
}

// Climbs from the node's own domain to the top, comparing addresses rather than keys. A domain
// that is its own parent ends the climb, which would otherwise loop forever. The node itself is
// not tested, so a domain does not enclose itself.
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
  // Checked before attrMgr() is called, so a refused domain does not cause extras to be allocated.
  if (!dbIsEnclosedBy(*this, d)) return nullptr;
  return attrMgr().compute(*this, d);
}

AttrMgr const* DbNode::getLevelAttrMgr(DbDomain const& d) const {
  // Reading never allocates: null also means that no attributes were ever computed for this node.
  if (!extras_ || !extras_->attrMgr || !dbIsEnclosedBy(*this, d)) return nullptr;
  return extras_->attrMgr->get(*this, d);
}

AttrMgr const* DbNode::getLevelAttrMgr(int level) const {
  // A bare level names no domain, so no enclosure test is made here.
  return extras_ && extras_->attrMgr ? extras_->attrMgr->get(level) : nullptr;
}

// Looks its own proto key up in the domain and compares pointers; finding nothing, or a different
// node, counts as removed.
bool DbNode::isRemoved() const {
  // A database (empty key) and an unplaced node are in no domain's containers at all.
  if (!domain_ || key_.isNull()) return false;
  // Only this very node counts as live under its proto key.
  return domain_->domainKeyToNode(ApiKey(protoKey())) != this;
}

void DbNode::setGlobalUniqueId(ApiGlobalUniqueId const& id) {
  // Write-once: after a non-null id is stored, later calls are silently ignored.
  if (&id == &globalUniqueId_ || !globalUniqueId_.isNull()) return;
  globalUniqueId_ = id;
}

void DbNode::setRelStringId(RWClassicCString const& id) {
  // Also write-once; a null id returns early, before extras would be allocated.
  if (id.isNull() || !relStringId().isNull()) return;
  extras().relStringId = id;
}

void DbNode::replaceRelStringId(RWClassicCString const& id) {
  // Unlike setRelStringId(), this overwrites an existing id, also with a null one. The early
  // return just saves allocating extras to store a null.
  if (id.isNull() && !extras_) return;
  extras().relStringId = id;
}
