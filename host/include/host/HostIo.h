// Saving and loading whole databases: the host's names for the library's persistence component
// (DbIo.h), which does all of the work. The stored form is the component's (docs/file-format.md,
// "Databases"); the host adds only its node classes, aspects and documents.
//
// Every operation requires the installed action manager to be a HostActionManager (or another
// DbIoActionManager): the work is done by the steps it hands out for each node.
#ifndef MODELDB_HOST_HOSTIO_H
#define MODELDB_HOST_HOSTIO_H

#include <memory>

#include <modeldb/platform/api/ApiDocumentRef.h>

#include "DbIo.h"

class DbDatabase;
class DbDatabaseRef;
class IdxIFile;
class IdxOFile;

using HostIoResult = DbIoResult;
using HostProgress = DbIoProgress;
using HostLoadOptions = DbLoadOptions;
using HostSaveOptions = DbSaveOptions;

// dbWriteDatabase: `db` into `file`, which the caller closes.
inline bool hostWriteDatabase(DbDatabase const& db, IdxOFile& file, HostSaveOptions const& options,
                              HostIoResult& result) {
  return dbWriteDatabase(db, file, options, result);
}

// dbReadDatabase: empties `db` and reads it from `file`; left empty on failure.
inline bool hostReadDatabase(DbDatabase& db, IdxIFile& file, HostLoadOptions const& options,
                             HostIoResult& result) {
  return dbReadDatabase(db, file, options, result);
}

// dbSaveDatabase: through the document's backed-up access; the previous file survives failure.
inline bool hostSave(DbDatabase const& db, HostSaveOptions const& options, HostIoResult& result) {
  return dbSaveDatabase(db, options, result);
}

// dbLoadDatabase: from the main file of the database's document.
inline bool hostLoad(DbDatabase& db, HostLoadOptions const& options, HostIoResult& result) {
  return dbLoadDatabase(db, options, result);
}

// dbOpenDatabase through DbDatabaseMgr::the(): a new reference read from its main file, or null.
inline std::unique_ptr<DbDatabaseRef> hostOpen(ApiDocumentRef const& doc,
                                               HostLoadOptions const& options,
                                               HostIoResult& result) {
  return dbOpenDatabase(doc, options, result);
}

// dbCreateDatabase through DbDatabaseMgr::the(): a new reference to `doc`'s database, emptied.
inline std::unique_ptr<DbDatabaseRef> hostCreate(ApiDocumentRef const& doc) {
  return dbCreateDatabase(doc);
}

// dbResetDatabase: every node destroyed after leaving the display-name map.
inline void hostResetDatabase(DbDatabase& db) { dbResetDatabase(db); }

// dbIsUnread: whether `db` holds nothing yet.
inline bool hostIsUnread(DbDatabase const& db) { return dbIsUnread(db); }

#endif  // MODELDB_HOST_HOSTIO_H
