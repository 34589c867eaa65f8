// DbDisplayNamesToNodeListsMap: a database's nodes indexed by the (case-sensitive) display
// names they show, and the making of a name that no node shows yet.
#ifndef MODELDB_DBDISPLAYNAMESMAP_H
#define MODELDB_DBDISPLAYNAMESMAP_H

#include <modeldb/platform/rw/hash.h>
#include <modeldb/platform/rw/wstring.h>

#include <cstddef>

#include "DbExport.h"

class DbNode;
template <class T>
class RWClassicTValSlist;

// Name -> set of nodes. The map owns its node sets, never the nodes. The empty name is never
// a key and no name maps to an empty set. A copy owns node sets of its own, so either map may
// be destroyed first. The map also counts, per node, the names it is entered under, so that
// the domains can take a node out before destroying it without walking every name for every
// node.
class DB_EXPORT DbDisplayNamesToNodeListsMap {
 public:
  using NodeSet = RWClassicTValHashSet<DbNode*>;

  static constexpr std::size_t initialBuckets_ = 499;
  static constexpr std::size_t initialSetBuckets_ = 51;

  DbDisplayNamesToNodeListsMap();
  DbDisplayNamesToNodeListsMap(DbDisplayNamesToNodeListsMap const& other);
  DbDisplayNamesToNodeListsMap& operator=(DbDisplayNamesToNodeListsMap const& other);
  // Destroys every node set, then the names; the nodes are not touched.
  ~DbDisplayNamesToNodeListsMap();

  // Enters `node` under `name` (once per name); nothing for an empty name.
  void insertNode(RWClassicWString const& name, DbNode* node);
  // Takes `node` out of the set of `name`; a name left without nodes is removed.
  void removeNode(RWClassicWString const& name, DbNode* node);
  // removeNode(oldName) then insertNode(newName); nothing when the names are equal.
  void renameNode(RWClassicWString const& oldName, DbNode* node, RWClassicWString const& newName);
  bool doesNameExist(RWClassicWString const& name) const;
  // Replaces the contents of `nodes` with the nodes showing `name` (in no promised order) and
  // returns true; false, `nodes` untouched, when no node shows it.
  bool getDbNodesByName(RWClassicWString const& name, RWClassicTValSlist<DbNode*>& nodes) const;
  // Whether `node` is entered under at least one name.
  bool isEntered(DbNode const* node) const;
  // Takes each of the `count` nodes at `nodes` out of every name it is entered under (names
  // left without nodes go), in one walk over the names that ends once the last of their
  // entries is gone. Nodes that are not entered cost one lookup each. Allocates only when
  // more than one of the nodes is entered.
  void forgetNodes(DbNode* const* nodes, std::size_t count);
  void forgetNode(DbNode* node) { forgetNodes(&node, 1); }

  // `base` if no node shows it, else base + separator + n for the smallest n >= 1 that no node
  // shows. Enters nothing.
  void getUniqueDisplayName(RWClassicWString const& base, RWClassicWString const& separator,
                            RWClassicWString& result) const;

  // Number of names, and the bucket count of the name table.
  std::size_t entries() const { return names_.entries(); }
  std::size_t buckets() const { return names_.buckets(); }
  // The bucket count of the set of `name`; 0 when no node shows it.
  std::size_t setBuckets(RWClassicWString const& name) const;

 private:
  using NameTable = RWClassicTValHashDictionary<RWClassicWString, NodeSet*>;
  using NameCounts = RWClassicTValHashDictionary<DbNode*, unsigned int>;

  static constexpr std::size_t initialCountBuckets_ = 64;

  // Decimal digits of a positive n (at most 11); the empty string for 0 and below.
  void getStringFromNumber(int n, RWClassicWString& out) const;
  void destroySets();
  // One name fewer for `node`.
  void uncount(DbNode* node);
  // Drops, name by name, every entry whose node `doomed` picks, until `pending` entries are
  // gone.
  template <class Doomed>
  void dropEntries(Doomed const& doomed, std::size_t pending);

  NameTable names_;  // owns every NodeSet it points to
  NameCounts nameCounts_;  // the number of names of every entered node (never 0)
};

#endif  // MODELDB_DBDISPLAYNAMESMAP_H
