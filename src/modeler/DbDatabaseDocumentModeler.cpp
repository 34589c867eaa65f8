#include "DbDatabaseDocumentModeler.h"

#include <stdexcept>
#include <utility>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"
#include "DbNode.h"

namespace {

constexpr std::size_t kStartBuckets = 64;
// The document type that keeps an instance local when a modification is applied to it, and
// the only type of reverted document worth recording.
constexpr ApiDocument::DocType kLocalDocType = ApiDocument::localDocType;

// The root key ApiKey(0), tested without building a key.
bool isRootKey(ApiKey const& key) {
  return key.length() == 1 && *key.begin() == ApiProtoKey(0);
}

// The tables never grow by themselves (their growth rule is fixed); before a new key goes in,
// a table with more than three entries per bucket is spread over as many buckets as it has
// entries.
template <class Table>
void makeRoomForNewKey(Table& table) {
  if (table.entries() > 3 * table.buckets()) table.resize(table.entries());
}

template <class Set>
void addKey(Set& set, ApiKey const& key) {
  if (set.contains(key)) return;
  makeRoomForNewKey(set);
  set.insert(key);
}

// Adds or replaces the value of `key`.
template <class Table, class Value>
void putValue(Table& table, ApiKey const& key, Value const& value) {
  if (Value* present = table.lookup(key)) {
    *present = value;
    return;
  }
  makeRoomForNewKey(table);
  table.insertKeyAndValue(key, value);
}

}  // namespace

DbDatabaseDocumentModeler::DbDatabaseDocumentModeler()
    : modelingInstance_(0),
      changedInstances_(kStartBuckets, RWHashGrowth::fixed),
      originalLocalInstances_(kStartBuckets, RWHashGrowth::fixed),
      deletedDocuments_(kStartBuckets, RWHashGrowth::fixed),
      revertedDocuments_(kStartBuckets, RWHashGrowth::fixed),
      documentsRevertedBeforeSave_(64),
      shouldRemoveRootDocumentFolder_(true),
      instanceEditingStates_(kStartBuckets, RWHashGrowth::fixed),
      unchangedOriginalLocalInstances_(kStartBuckets, RWHashGrowth::fixed),
      freezeFlags_(),
      localInstancesWithNoChange_(kStartBuckets, RWHashGrowth::fixed),
      databaseMgr_(nullptr) {}

DbDatabaseDocumentModeler::DbDatabaseDocumentModeler(DbDatabaseDocumentModeler const&) = default;

DbDatabaseDocumentModeler& DbDatabaseDocumentModeler::operator=(
    DbDatabaseDocumentModeler const&) = default;

DbDatabaseDocumentModeler::~DbDatabaseDocumentModeler() = default;

// ------------------------------------------------------------ modelled instance, states

bool DbDatabaseDocumentModeler::getModelingInstance(ApiKey& key) const {
  key = modelingInstance_;
  return true;
}

bool DbDatabaseDocumentModeler::isCurrentModelingInstance(ApiKey const& key) {
  return key == modelingInstance_;
}

bool DbDatabaseDocumentModeler::setModelingInstance(ApiKey const& key) {
  instanceEditingStates_.remove(key);
  modelingInstance_ = key;
  if (isRootKey(key)) return true;
  if (!changedInstances_.contains(key)) {
    addKey(changedInstances_, key);
    unchangedOriginalLocalInstances_.remove(key);
  }
  localInstancesWithNoChange_.remove(key);
  return true;
}

bool DbDatabaseDocumentModeler::setRootModeling() {
  modelingInstance_ = ApiKey(0);
  return true;
}

bool DbDatabaseDocumentModeler::isInstanceInModelingState(ApiKey const& key) {
  const bool local = changedInstances_.contains(key) ||
                     unchangedOriginalLocalInstances_.contains(key) ||
                     localInstancesWithNoChange_.contains(key);
  return local && !instanceEditingStates_.contains(key);
}

bool DbDatabaseDocumentModeler::setInstanceEditingState(ApiKey const& key, EditingState state) {
  if (isRootKey(key)) return false;
  if (state == noEditingState) {
    instanceEditingStates_.remove(key);
    return true;
  }
  putValue(instanceEditingStates_, key, state);
  if (key == modelingInstance_) setRootModeling();
  return true;
}

void DbDatabaseDocumentModeler::setFreeze(FreezeType type, bool on) {
  switch (type) {
    case freezeAll:
      if (on)
        freezeFlags_.set();
      else
        freezeFlags_.reset();
      return;
    case freezeChangedInstances:
    case freezeDeletedDocuments:
      freezeFlags_.set(static_cast<std::size_t>(type), on);
      return;
  }
  // The standard bit set's own message differs between standard libraries; callers know
  // this one.
  throw std::out_of_range("invalid bitset<N> position");
}

void DbDatabaseDocumentModeler::setFreezeInternalRegistrationToChangedInstances(bool on) {
  setFreeze(freezeChangedInstances, on);
}

// ------------------------------------------------------------ changed and local instances

bool DbDatabaseDocumentModeler::addToChangedInstances(ApiKey const& key) {
  if (isRootKey(key)) return false;
  if (!changedInstances_.contains(key)) {
    instanceEditingStates_.remove(key);
    addKey(changedInstances_, key);
    unchangedOriginalLocalInstances_.remove(key);
  }
  localInstancesWithNoChange_.remove(key);
  return true;
}

bool DbDatabaseDocumentModeler::internalAddToChangedInstances(ApiKey const& key) {
  if (freezeFlags_.test(freezeChangedInstances)) return true;
  if (isRootKey(key)) return true;
  if (!unchangedOriginalLocalInstances_.contains(key) &&
      !localInstancesWithNoChange_.contains(key))
    return true;
  addToChangedInstances(key);
  return true;
}

bool DbDatabaseDocumentModeler::removeFromChangedInstances(ApiKey const& key) {
  if (!changedInstances_.remove(key)) return false;
  if (originalLocalInstances_.contains(key)) addKey(unchangedOriginalLocalInstances_, key);
  return true;
}

bool DbDatabaseDocumentModeler::getChangedInstances(RWClassicTValOrderedVector<ApiKey>& out) {
  out.clear();
  for (ApiKey const& key : changedInstances_) {
    EditingState const* state = instanceEditingStates_.lookup(key);
    if (state && *state == editingHiddenFromChanges) continue;
    out.append(key);
  }
  return true;
}

bool DbDatabaseDocumentModeler::addToOriginalLocalInstances(ApiKey const& key) {
  addKey(originalLocalInstances_, key);
  addKey(unchangedOriginalLocalInstances_, key);
  return true;
}

bool DbDatabaseDocumentModeler::removeFromOriginalLocalInstances(ApiKey const& key) {
  const bool was = originalLocalInstances_.remove(key);
  unchangedOriginalLocalInstances_.remove(key);
  return was;
}

bool DbDatabaseDocumentModeler::setOriginalLocalInstances(
    RWClassicTValOrderedVector<ApiKey> const& keys, bool replace) {
  if (replace) {
    originalLocalInstances_.clear();
    unchangedOriginalLocalInstances_.clear();
    // A table needs at least one bucket, also for an empty list.
    const std::size_t buckets = keys.entries() ? keys.entries() : 1;
    originalLocalInstances_.resize(buckets);
    unchangedOriginalLocalInstances_.resize(buckets);
    for (ApiKey const& key : keys) {
      addKey(originalLocalInstances_, key);
      addKey(unchangedOriginalLocalInstances_, key);
    }
  } else {
    for (ApiKey const& key : keys) addToOriginalLocalInstances(key);
  }
  return true;
}

bool DbDatabaseDocumentModeler::getOriginalLocalInstances(
    RWClassicTValOrderedVector<ApiKey>& out) {
  out.clear();
  for (ApiKey const& key : originalLocalInstances_) out.append(key);
  return true;
}

bool DbDatabaseDocumentModeler::addLocalInstancesWithNoChange(
    RWClassicTValOrderedVector<ApiKey> const& keys) {
  for (ApiKey const& key : keys) {
    if (changedInstances_.contains(key) || originalLocalInstances_.contains(key)) return false;
    addKey(localInstancesWithNoChange_, key);
  }
  return true;
}

bool DbDatabaseDocumentModeler::getAllLocalInstances(RWClassicTValOrderedVector<ApiKey>& out) {
  getOriginalLocalInstances(out);
  for (ApiKey const& key : changedInstances_)
    if (!originalLocalInstances_.contains(key)) out.append(key);
  return true;
}

bool DbDatabaseDocumentModeler::instanceModificationApplied(ApiKey const& key) {
  if (isRootKey(key)) return false;
  ApiDocumentRef doc;
  if (!getDocument(key, doc)) return false;
  const bool changed = changedInstances_.contains(key);
  if (changed && key == modelingInstance_) setRootModeling();
  if (doc.type() != kLocalDocType) {
    // Only the first set that holds the key gives it up: an original instance that was
    // changed stays original.
    if (!changedInstances_.remove(key) && !originalLocalInstances_.remove(key))
      localInstancesWithNoChange_.remove(key);
    unchangedOriginalLocalInstances_.remove(key);
    return true;
  }
  if (changed && originalLocalInstances_.contains(key)) removeFromChangedInstances(key);
  return true;
}

bool DbDatabaseDocumentModeler::getDocument(ApiKey const& key, ApiDocumentRef& doc) {
  DbDatabaseMgr& mgr = databaseMgr_ ? *databaseMgr_ : DbDatabaseMgr::the();
  // After the manager's clear() the root reference still exists but names no database.
  if (!mgr.rootDatabaseRef() || !mgr.rootDatabaseRef()->isValid()) return false;
  DbNode* node = mgr.rootDatabase().domainKeyToNode(key);
  // Only a domain has a source document; any other node is treated as not found rather than
  // read as one.
  if (!node || !node->isDomain()) return false;
  doc = static_cast<DbDomain*>(node)->sourceDatabaseDoc();
  return true;
}

// ------------------------------------------------------------ deleted, reverted, save

bool DbDatabaseDocumentModeler::addToDeletedDocuments(ApiKey const& key) {
  if (freezeFlags_.test(freezeDeletedDocuments)) return true;
  if (!changedInstances_.contains(key) && !originalLocalInstances_.contains(key) &&
      !localInstancesWithNoChange_.contains(key))
    return true;
  if (!changedInstances_.remove(key)) unchangedOriginalLocalInstances_.remove(key);
  localInstancesWithNoChange_.remove(key);
  if (key == modelingInstance_) setRootModeling();
  ApiDocumentRef doc;
  if (!getDocument(key, doc)) return false;
  putValue(deletedDocuments_, key, doc);
  return true;
}

bool DbDatabaseDocumentModeler::addToRevertedDocuments(ApiKey const& key,
                                                       ApiDocumentRef const& doc) {
  if (isRootKey(key)) return false;
  if (!changedInstances_.remove(key)) unchangedOriginalLocalInstances_.remove(key);
  localInstancesWithNoChange_.remove(key);
  if (doc.type() == kLocalDocType) {
    if (DocumentList* list = revertedDocuments_.lookup(key)) {
      list->append(doc);
    } else {
      DocumentList fresh;
      fresh.append(doc);
      putValue(revertedDocuments_, key, fresh);
    }
  }
  if (key == modelingInstance_) setRootModeling();
  return true;
}

bool DbDatabaseDocumentModeler::restoreInstance(ApiKey const& key) {
  if (!deletedDocuments_.remove(key)) return true;
  return addToChangedInstances(key);
}

bool DbDatabaseDocumentModeler::getDeletedDocuments(
    RWClassicTValOrderedVector<ApiDocumentRef>& out) {
  out.clear();
  for (auto const& entry : deletedDocuments_) out.append(entry.second);
  return true;
}

bool DbDatabaseDocumentModeler::isDocumentToBeDeleted(ApiKey const& key, bool& toBeDeleted) {
  toBeDeleted = deletedDocuments_.contains(key) || !originalLocalInstances_.contains(key);
  return true;
}

bool DbDatabaseDocumentModeler::getLocalDocumentsToDelete(
    RWClassicTValOrderedVector<ApiDocumentRef>& out) {
  out.clear();

  RWClassicTValOrderedVector<ApiKey> local;
  getAllLocalInstances(local);

  // Each instance's current document, falling back on the one it had when it was deleted.
  DocumentTable current(deletedDocuments_);
  for (ApiKey const& key : local) {
    ApiDocumentRef doc;
    if (getDocument(key, doc)) putValue(current, key, doc);
  }

  // An original instance keeps its document unless a revert gave it a new one.
  for (ApiKey const& key : originalLocalInstances_) {
    ApiDocumentRef const* doc = current.lookup(key);
    if (!doc) continue;
    DocumentList const* reverted = revertedDocuments_.lookup(key);
    if (reverted && !reverted->contains(*doc)) continue;
    current.remove(key);
  }
  for (auto const& entry : current) out.append(entry.second);

  // Reverted documents; an original instance's first one is its own original document until
  // the next save.
  for (auto const& entry : revertedDocuments_) {
    std::size_t i = originalLocalInstances_.contains(entry.first) ? 1 : 0;
    for (; i < entry.second.entries(); ++i) out.append(entry.second(i));
  }

  for (ApiDocumentRef const& doc : documentsRevertedBeforeSave_) out.append(doc);
  return true;
}

bool DbDatabaseDocumentModeler::updateOnSave() {
  // A save is recorded whole or not at all: what grows is built in copies, which take their
  // fields' places (moves that cannot fail) only at the end, so that running out of memory
  // part way leaves the modeler as it was before the save.
  KeySet originals(originalLocalInstances_);
  KeySet unchanged(unchangedOriginalLocalInstances_);
  DocumentList revertedBefore(documentsRevertedBeforeSave_);
  for (auto const& entry : deletedDocuments_) {
    originals.remove(entry.first);
    unchanged.remove(entry.first);
  }
  for (auto const& entry : revertedDocuments_)
    for (ApiDocumentRef const& doc : entry.second) revertedBefore.append(doc);
  // As addToOriginalLocalInstances, on the copies.
  for (ApiKey const& key : localInstancesWithNoChange_) {
    addKey(originals, key);
    addKey(unchanged, key);
  }
  originalLocalInstances_ = std::move(originals);
  unchangedOriginalLocalInstances_ = std::move(unchanged);
  documentsRevertedBeforeSave_ = std::move(revertedBefore);
  revertedDocuments_.clear();
  return true;
}

bool DbDatabaseDocumentModeler::setShouldRemoveRootDocumentFolder(bool on) {
  shouldRemoveRootDocumentFolder_ = on;
  return true;
}

bool DbDatabaseDocumentModeler::shouldRemoveRootDocumentFolder() const {
  return shouldRemoveRootDocumentFolder_;
}
