// A host-like reader and writer of whole databases for the I/O benchmarks: every node is
// written and read by an action that the installed StoreActions hands out through the node's
// createWriter / createReader, as a host's actions are.
//
// Stored form:
//   database := node-object domain
//   domain   := header-object count:int child*count
//   child    := pair(type:int, relative key) node-object [domain, when the node is a domain]
// A node object carries the node's derived commands (identifiers); a header object carries the
// key generator, the header's buffer and the contains-instance-managers flag.
#ifndef MODELDB_BENCH_SUPPORT_BENCHSTORE_H
#define MODELDB_BENCH_SUPPORT_BENCHSTORE_H

#include <string>

#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbAction.h"

class DbDatabase;
class IdxIFile;
class IdxOFile;

namespace bench {

// Hands out the store's reader and writer actions for every node class. Installed while it
// lives (one at a time).
class StoreActions : public DbActionManager {
 public:
  RTAutoPtr<DbAction> createNodeReader(DbNode& n, DbAction& a) override;
  RTAutoPtr<DbAction> createNodeWriter(DbNode const& n, DbAction& a) override;
  RTAutoPtr<DbAction> createObjReader(DbObj& o, DbAction& a) override;
  RTAutoPtr<DbAction> createObjWriter(DbObj const& o, DbAction& a) override;
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const& d, DbAction& a) override;
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& i, DbAction& a) override;
  RTAutoPtr<DbAction> createForeignReader(DbForeign& f, DbAction& a) override;
  RTAutoPtr<DbAction> createForeignWriter(DbForeign const& f, DbAction& a) override;
};

// Writes `db` into `file` (not closed here). False, with `error` set when given, when a part
// failed. REQUIRES: a StoreActions is installed.
bool writeDatabase(DbDatabase const& db, IdxOFile& file, std::string* error = nullptr);
// Empties `db`, then reads it from `file`; on failure `db` is emptied again and the result is
// false. REQUIRES: a StoreActions is installed.
bool readDatabase(DbDatabase& db, IdxIFile& file, std::string* error = nullptr);

}  // namespace bench

#endif  // MODELDB_BENCH_SUPPORT_BENCHSTORE_H
