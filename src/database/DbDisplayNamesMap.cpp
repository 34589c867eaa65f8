// The display-name map: name table of owned node sets.
#include "DbDisplayNamesMap.h"

#include <rw/slist.h>

#include <climits>
#include <cstdint>
#include <memory>

namespace {

// Nodes are at least 4-byte aligned: the low address bits say nothing.
unsigned hashNode(DbNode* const& node) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node) >> 2);
}

unsigned hashName(RWClassicWString const& name) { return RWClassicWString::hash(name); }

}  // namespace

DbDisplayNamesToNodeListsMap::DbDisplayNamesToNodeListsMap()
    : names_(&hashName, initialBuckets_) {}

DbDisplayNamesToNodeListsMap::DbDisplayNamesToNodeListsMap(
    DbDisplayNamesToNodeListsMap const& other)
    : names_(&hashName, other.names_.buckets()) {
  // Entering the names in the source's iteration order into as many buckets, without growth,
  // rebuilds the same chains; each name gets a set of its own.
  names_.setGrowth(RWHashGrowth::fixed);
  try {
    other.names_.forEach([this](RWClassicWString const& name, NodeSet* const& set) {
      std::unique_ptr<NodeSet> copy(new NodeSet(*set));
      names_.insertKeyAndValue(name, copy.get());
      copy.release();
    });
  } catch (...) {
    destroySets();
    throw;
  }
  names_.setGrowth(RWHashGrowth::entriesExceedBuckets);
}

DbDisplayNamesToNodeListsMap& DbDisplayNamesToNodeListsMap::operator=(
    DbDisplayNamesToNodeListsMap const& other) {
  if (this != &other) {
    DbDisplayNamesToNodeListsMap copy(other);
    destroySets();
    names_ = std::move(copy.names_);  // copy is left without names or sets
  }
  return *this;
}

DbDisplayNamesToNodeListsMap::~DbDisplayNamesToNodeListsMap() { destroySets(); }

void DbDisplayNamesToNodeListsMap::destroySets() {
  names_.forEach([](RWClassicWString const&, NodeSet*& set) {
    delete set;
    set = nullptr;
  });
  names_.clear();
}

void DbDisplayNamesToNodeListsMap::insertNode(RWClassicWString const& name, DbNode* node) {
  if (name.length() == 0) return;
  // A crowded table grows on every insertion, even of a name it already holds.
  if (names_.entries() > names_.buckets()) names_.resize(2 * names_.buckets());
  NodeSet* set = nullptr;
  if (!names_.findValue(name, set)) {
    std::unique_ptr<NodeSet> fresh(new NodeSet(&hashNode, initialSetBuckets_));
    names_.insertKeyAndValue(name, fresh.get());
    set = fresh.release();
  }
  if (set->entries() > set->buckets()) set->resize(2 * set->buckets());
  set->insert(node);
}

void DbDisplayNamesToNodeListsMap::removeNode(RWClassicWString const& name, DbNode* node) {
  if (name.length() == 0) return;
  NodeSet* set = nullptr;
  if (!names_.findValue(name, set)) return;
  set->remove(node);
  if (set->isEmpty()) {
    names_.remove(name);
    delete set;
  }
}

void DbDisplayNamesToNodeListsMap::renameNode(RWClassicWString const& oldName, DbNode* node,
                                              RWClassicWString const& newName) {
  if (oldName == newName) return;
  removeNode(oldName, node);
  insertNode(newName, node);
}

bool DbDisplayNamesToNodeListsMap::doesNameExist(RWClassicWString const& name) const {
  return names_.contains(name);
}

bool DbDisplayNamesToNodeListsMap::getDbNodesByName(RWClassicWString const& name,
                                                    RWClassicTValSlist<DbNode*>& nodes) const {
  NodeSet* set = nullptr;
  if (!names_.findValue(name, set)) return false;
  nodes.clear();
  set->forEach([&nodes](DbNode* const& node) { nodes.append(node); });
  return true;
}

void DbDisplayNamesToNodeListsMap::getUniqueDisplayName(RWClassicWString const& base,
                                                        RWClassicWString const& separator,
                                                        RWClassicWString& result) const {
  result = base;
  if (!names_.contains(result)) return;
  // Every candidate is built from the base, so the smallest free number wins.
  const RWClassicWString stem = base + separator;
  RWClassicWString digits;
  for (int n = 1;; ++n) {
    getStringFromNumber(n, digits);
    result = stem + digits;
    if (!names_.contains(result) || n == INT_MAX) return;
  }
}

void DbDisplayNamesToNodeListsMap::getStringFromNumber(int n, RWClassicWString& out) const {
  char16_t text[12];
  std::size_t start = sizeof text / sizeof text[0] - 1;
  text[start] = u'\0';
  for (; n > 0 && start > 0; n /= 10) text[--start] = static_cast<char16_t>(u'0' + n % 10);
  out = RWClassicWString(text + start);
}

std::size_t DbDisplayNamesToNodeListsMap::setBuckets(RWClassicWString const& name) const {
  NodeSet* set = nullptr;
  return names_.findValue(name, set) ? set->buckets() : 0;
}
