// Saving and loading whole databases in the host's stored form (docs/host.md): through an
// indexed file the caller opens, or through the database's document and its backed-up storage
// access, so that a save never destroys the previous good file.
//
// Every operation requires the installed action manager to be a HostActionManager: the work is
// done by the actions it hands out for each node.
#ifndef MODELDB_HOST_HOSTIO_H
#define MODELDB_HOST_HOSTIO_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <api/ApiDocumentRef.h>

class DbDatabase;
class DbDatabaseRef;
class IdxIFile;
class IdxOFile;

// The outcome of a load or save. On failure `message` says what went wrong, `file` which file
// it concerns (a library's, when loading an instance's library failed), and `offset` or
// `where` where: the byte offset in that file, and the key of the node being read.
struct HostIoResult {
  bool ok = false;
  std::string file;
  std::string message;
  bool hasOffset = false;
  std::uint64_t offset = 0;
  std::string where;
  std::uint64_t nodes = 0;  // nodes read or written (the database's own node included)
  std::uint64_t bytes = 0;  // size of the file read or written, when known

  // One line: "<file>: bad at offset <n> (node <key>): <message>", parts left out when unknown.
  std::string text() const;
};

// Called now and then during a long load or save with the nodes done and the nodes in all.
using HostProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct HostLoadOptions {
  // Read the library of every instance whose library database has not been read yet. Without
  // it, instances refer to empty library databases.
  bool loadSources = true;
  HostProgress progress;
};

struct HostSaveOptions {
  HostProgress progress;
};

// Writes `db` (its nodes, recursively through its instance managers) into `file`, which the
// caller closes. The installed writer of `file` is the host's for the duration.
bool hostWriteDatabase(DbDatabase const& db, IdxOFile& file, HostSaveOptions const& options,
                       HostIoResult& result);

// Empties `db` and reads it from `file`. On failure `db` is left empty (every node read so far
// is destroyed and has left the identity and display-name maps; libraries opened for it are
// released) and the result says why.
bool hostReadDatabase(DbDatabase& db, IdxIFile& file, HostLoadOptions const& options,
                      HostIoResult& result);

// Writes `db` to the main file of its document (a host document): into the backup file beside
// it, then, when all of it was written, over the main file. On failure the previous main file
// is untouched and the partial backup is removed.
bool hostSave(DbDatabase const& db, HostSaveOptions const& options, HostIoResult& result);

// Reads `db` from the main file of its document, as hostReadDatabase.
bool hostLoad(DbDatabase& db, HostLoadOptions const& options, HostIoResult& result);

// A new reference to `doc`'s database, read from its main file (a database that is open already
// is emptied and read again); null, with `result` saying why, when it cannot be read (the
// database is then destroyed again unless others hold it).
std::unique_ptr<DbDatabaseRef> hostOpen(ApiDocumentRef const& doc, HostLoadOptions const& options,
                                        HostIoResult& result);

// A new reference to `doc`'s database, emptied (for building a new model or library).
std::unique_ptr<DbDatabaseRef> hostCreate(ApiDocumentRef const& doc);

// Destroys every node of `db` after taking the host's nodes out of its display-name map.
void hostResetDatabase(DbDatabase& db);

// Whether `db` has never been read or built: no node, live or removed, and a key generator
// that has not counted.
bool hostIsUnread(DbDatabase const& db);

#endif  // MODELDB_HOST_HOSTIO_H
