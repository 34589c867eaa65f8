// The short indented tree of a database that demo prints: every level shows its first few
// entries (items nested under their parent items, instances with their contents) and how many
// more there are.
#ifndef MDB_TREE_H
#define MDB_TREE_H

#include <iosfwd>

class DbDatabase;

namespace mdb {

void printShortTree(DbDatabase const& db, std::ostream& out, unsigned perLevel = 2);
// "1 database, 3 lines, 12 stations, ..."
void printCounts(DbDatabase const& db, std::ostream& out);

}  // namespace mdb

#endif  // MDB_TREE_H
