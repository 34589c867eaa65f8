// The display-name map: name table of owned node sets.
#include "DbDisplayNamesMap.h"

#include <modeldb/platform/rw/slist.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Nodes are at least 4-byte aligned: the low address bits say nothing.
unsigned hashNode(DbNode* const& node) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(node) >> 2);
}

unsigned hashName(RWClassicWString const& name) { return RWClassicWString::hash(name); }

}  // namespace

DbDisplayNamesToNodeListsMap::DbDisplayNamesToNodeListsMap()
    : names_(&hashName, initialBuckets_), nameCounts_(&hashNode, initialCountBuckets_) {}

DbDisplayNamesToNodeListsMap::DbDisplayNamesToNodeListsMap(
    DbDisplayNamesToNodeListsMap const& other)
    : names_(&hashName, other.names_.buckets()), nameCounts_(other.nameCounts_) {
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
    nameCounts_ = std::move(copy.nameCounts_);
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
  nameCounts_.clear();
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
  if (!set->insert(node)) return;
  try {
    // A node's first name is one probe of the counts; only further names look it up again.
    if (!nameCounts_.insertIfAbsent(node, 1)) ++*nameCounts_.lookup(node);
  } catch (...) {
    // An entry the counts do not know of could not be taken out before its node goes.
    set->remove(node);
    throw;
  }
}

void DbDisplayNamesToNodeListsMap::removeNode(RWClassicWString const& name, DbNode* node) {
  if (name.length() == 0) return;
  NodeSet* set = nullptr;
  if (!names_.findValue(name, set)) return;
  if (set->remove(node)) uncount(node);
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

void DbDisplayNamesToNodeListsMap::uncount(DbNode* node) {
  unsigned int* names = nameCounts_.lookup(node);
  if (names && --*names == 0) nameCounts_.remove(node);
}

bool DbDisplayNamesToNodeListsMap::isEntered(DbNode const* node) const {
  return nameCounts_.contains(const_cast<DbNode*>(node));
}

void DbDisplayNamesToNodeListsMap::forgetNodes(DbNode* const* nodes, std::size_t count) {
  // Only entered nodes matter. One of them (the usual case) is compared directly; several are
  // looked up in a sorted copy.
  DbNode* first = nullptr;
  std::vector<DbNode*> entered;
  for (std::size_t i = 0; i < count; ++i) {
    DbNode* n = nodes[i];
    if (n == first || !nameCounts_.contains(n)) continue;
    if (!first) {
      first = n;
      continue;
    }
    if (entered.empty()) entered.push_back(first);
    entered.push_back(n);
  }
  if (!first) return;
  if (entered.empty()) {
    dropEntries([first](DbNode* n) { return n == first; }, *nameCounts_.lookup(first));
    return;
  }
  std::sort(entered.begin(), entered.end());
  entered.erase(std::unique(entered.begin(), entered.end()), entered.end());
  std::size_t pending = 0;
  for (DbNode* n : entered) pending += *nameCounts_.lookup(n);
  dropEntries(
      [&entered](DbNode* n) { return std::binary_search(entered.begin(), entered.end(), n); },
      pending);
}

template <class Doomed>
void DbDisplayNamesToNodeListsMap::dropEntries(Doomed const& doomed, std::size_t pending) {
  // Each iterator moves on before the entry it stood on is erased: the tables chain their
  // entries, so erasing one leaves every other entry where it is.
  for (auto name = names_.begin(); pending > 0 && name != names_.end();) {
    auto here = name++;
    NodeSet* set = here->second;
    for (auto member = set->begin(); pending > 0 && member != set->end();) {
      DbNode* node = *member++;
      if (!doomed(node)) continue;
      set->remove(node);
      uncount(node);
      --pending;
    }
    if (set->isEmpty()) {
      delete set;
      names_.remove(here->first);
    }
  }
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
