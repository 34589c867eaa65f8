// DbDatabaseDocumentModeler: the modelling bookkeeping on the host's root database (which
// instance is modelled, which instances are local or changed). One per database manager.
#ifndef MODELDB_DBDATABASEDOCUMENTMODELER_H
#define MODELDB_DBDATABASEDOCUMENTMODELER_H

#include "DbExport.h"

// Owned by DbDatabaseMgr, which replaces it with a new, empty one whenever the root database
// reference is set. No virtual operations.
class DB_EXPORT DbDatabaseDocumentModeler {
 public:
  // An empty modeler: root modelling, nothing local, nothing changed.
  DbDatabaseDocumentModeler();
  // Copies every field.
  DbDatabaseDocumentModeler(DbDatabaseDocumentModeler const& other);
  DbDatabaseDocumentModeler& operator=(DbDatabaseDocumentModeler const& other);
  ~DbDatabaseDocumentModeler();
};

#endif  // MODELDB_DBDATABASEDOCUMENTMODELER_H
