// DbDisplayNamesToNodeListsMap: a database's nodes indexed by the (case-sensitive) display
// names they show, and the making of a name that no node shows yet.
#ifndef MODELDB_DBDISPLAYNAMESMAP_H
#define MODELDB_DBDISPLAYNAMESMAP_H

#include <rw/hash.h>
#include <rw/wstring.h>

#include <cstddef>

#include "DbExport.h"

class DbNode;
template <class T>
class RWClassicTValSlist;

// Name -> set of nodes. The map owns its node sets, never the nodes. The empty name is never
// a key and no name maps to an empty set. A copy owns node sets of its own, so either map may
// be destroyed first.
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

  // Decimal digits of a positive n (at most 11); the empty string for 0 and below.
  void getStringFromNumber(int n, RWClassicWString& out) const;
  void destroySets();

  NameTable names_;  // owns every NodeSet it points to
};

#endif  // MODELDB_DBDISPLAYNAMESMAP_H
