// The derived I/O commands stored beside nodes (global unique id, relative string id) and domain
// headers (contains-instance-managers flag), the writer base of the host's node writers, and
// the stream operators of DbNode::Type through which single values travel in indexed wrappers.
#ifndef MODELDB_DBIOCOMMANDS_H
#define MODELDB_DBIOCOMMANDS_H

#include <modeldb/platform/idx/IdxObject.h>

#include "DbExport.h"
#include "DbNode.h"

class DbDatabase;
class IdxIFile;
class IdxOFile;
class RWvistream;
class RWvostream;

// A node type travels as one int. After a failed read `t` is 0 (the zero value every failed
// read yields) and the stream is failed.
DB_EXPORT RWvostream& operator<<(RWvostream& os, DbNode::Type t);
DB_EXPORT RWvistream& operator>>(RWvistream& is, DbNode::Type& t);

// Stores a node's global unique id beside it, installed by DbNode::getDerivedCommands at
// position 1. Serves DbNode objects only: any other object is never written, and reading into
// one fails.
class DB_EXPORT DbNodeGlobalUniqueIdIOCommand : public IdxIOCommand {
 public:
  DbNodeGlobalUniqueIdIOCommand();
  DbNodeGlobalUniqueIdIOCommand(DbNodeGlobalUniqueIdIOCommand const& other);
  DbNodeGlobalUniqueIdIOCommand& operator=(DbNodeGlobalUniqueIdIOCommand const& other);
  ~DbNodeGlobalUniqueIdIOCommand() override;

  // True when the writer writes the node's own database (writer.contextObject() is the node's
  // database()) and the node's identifier is not null.
  bool willWrite(IdxObject const& object, IdxObjWriter& writer) const override;
  // Reads the identifier into the node (a failed read leaves it null) and enters the node in
  // its identifier map. An entry the node held under an earlier identifier is taken out first,
  // so no map keeps the node under an identifier it no longer has. Returns file.good().
  bool readData(IdxObject& object, unsigned position, IdxIFile& file) override;
  // The identifier as an IdxSpecificObject<ApiGlobalUniqueId>; returns file.good().
  bool writeData(IdxObject const& object, unsigned position, IdxOFile& file) override;
};

// Stores a node's relative string id beside it, installed by DbNode::getDerivedCommands at
// position 2. Serves DbNode objects only, as the identifier command.
class DB_EXPORT DbNodeRelStringIdIOCommand : public IdxIOCommand {
 public:
  DbNodeRelStringIdIOCommand();
  DbNodeRelStringIdIOCommand(DbNodeRelStringIdIOCommand const& other);
  DbNodeRelStringIdIOCommand& operator=(DbNodeRelStringIdIOCommand const& other);
  ~DbNodeRelStringIdIOCommand() override;

  // True when the node's relative string id is not empty; the writer is not consulted.
  bool willWrite(IdxObject const& object, IdxObjWriter& writer) const override;
  // Reads the string into the node (a failed read leaves it empty) and enters the node in its
  // relative-string-id map (only an instance manager's children have one). An earlier entry
  // of the node is taken out first. Returns file.good().
  bool readData(IdxObject& object, unsigned position, IdxIFile& file) override;
  // The string as an IdxSpecificObject<RWClassicCString>; returns file.good().
  bool writeData(IdxObject const& object, unsigned position, IdxOFile& file) override;
};

// Stores a domain header's contains-instance-managers flag as one int, installed by
// DbDomainHeader::getDerivedCommands at position 1. Always written.
class DB_EXPORT DbContainsInstMgrsIOCommand : public IdxIOCommand {
 public:
  DbContainsInstMgrsIOCommand();
  DbContainsInstMgrsIOCommand(DbContainsInstMgrsIOCommand const& other);
  DbContainsInstMgrsIOCommand& operator=(DbContainsInstMgrsIOCommand const& other);
  ~DbContainsInstMgrsIOCommand() override;

  // Reads one int into the flag. A value that names no state (a failed read gives 0) leaves
  // the flag "not determined". Returns file.good(); false for an object that is not a domain
  // header.
  bool readData(IdxObject& object, unsigned position, IdxIFile& file) override;
  // The flag as an IdxSpecificObject<int>; returns file.good().
  bool writeData(IdxObject const& object, unsigned position, IdxOFile& file) override;
};

// The base of the host's node writers. Adds nothing to IdxObjWriter and implements neither of
// its operations; the library only asks contextObject() for the database being written.
class DB_EXPORT DbNodeBaseIdxWriter : public IdxObjWriter {
 public:
  DbNodeBaseIdxWriter();
  DbNodeBaseIdxWriter(DbNodeBaseIdxWriter const& other);
  DbNodeBaseIdxWriter& operator=(DbNodeBaseIdxWriter const& other);
  // Not virtual: writers are not deleted through this base.
  ~DbNodeBaseIdxWriter();
};

// The writer of one database's content, for whoever writes a database into an indexed file:
// every object is written as it stands, and the database is the context, so that only its own
// nodes store their global unique identifiers. Holds `database`, which must outlive it.
class DB_EXPORT DbDatabaseIdxWriter : public DbNodeBaseIdxWriter {
 public:
  explicit DbDatabaseIdxWriter(DbDatabase const& database);
  // Writes `object` into `file`; returns file.good().
  bool writeObject(IdxOFile& file, IdxObject const& object) override;
  // The database given at construction.
  IdxObject const* contextObject() const override;

 private:
  DbDatabase const* database_;
};

#endif  // MODELDB_DBIOCOMMANDS_H
