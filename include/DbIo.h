// The persistence component: whole databases saved and loaded in one stored form that any host
// can use (docs/file-format.md, "Databases"), through an indexed file the caller opens or through
// the database's document and its backed-up storage access, so that a save never destroys the
// previous good file.
//
// Every node is read and written by the step the installed action manager hands out for it,
// through the node's own stored form (its IdxObject slots and derived commands): the manager
// must be a DbIoActionManager or hand out the component's steps (DbIoActions.h). Nodes of a type
// no class is registered for are kept whole as foreign nodes, aspects of an unknown class as
// foreign aspects, and both are written back as they were read. An instance manager's library
// is read from its own document when it is met (libraries of libraries too).
//
// A host with its own node classes, in a few lines:
//
//   dbInit();
//   RTObjAllocator<DbNode, Part> parts(4);         // the host's classes in the factories
//   DbIoActionManager actions;                     // installs itself
//   DbIoResult r;
//   std::unique_ptr<DbDatabaseRef> ref = dbCreateDatabase(doc);
//   ... ref->database().create(...) ...
//   if (!dbSaveDatabase(ref->database(), DbSaveOptions(), r)) fail(r.text());
//   ref = dbOpenDatabase(doc, DbLoadOptions(), r);  // null, with r saying why, on failure
//
// Failures are reported through the result, not on the error stream (the indexed-file layer
// below reports a damaged file there as well, see DbErrors.h).
#ifndef MODELDB_DBIO_H
#define MODELDB_DBIO_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/idx/IdxObject.h>

#include "DbDatabaseVersion.h"
#include "DbExport.h"

class DbDatabase;
class DbDatabaseMgr;
class DbDatabaseRef;
class IdxIFile;
class IdxOFile;
class RWvistream;
class RWvostream;

// The outcome of a load or save. On failure `message` says what went wrong, `file` which file
// it concerns (a library's, when reading an instance's library failed), `offset` the byte
// offset in that file when known (for content errors: the read position at which the error was
// found) and `where` the key of the node being read or written.
struct DB_EXPORT DbIoResult {
  bool ok = false;
  std::string file;
  std::string message;
  bool hasOffset = false;
  std::uint64_t offset = 0;
  std::string where;
  std::uint64_t nodes = 0;  // nodes read or written (the database's own node included)
  std::uint64_t bytes = 0;  // bytes of the file read or written (0 when unknown)
  // What the file was charged against the memory bound (DbIoLimits): of a read, up to where it
  // stopped; of a save, all of it. Libraries read for instances are not included.
  std::uint64_t memory = 0;

  // One line: "<file>: bad at offset <n> (node <key>): <message>", parts left out when unknown;
  // "<file>: ok" on success.
  std::string text() const;
};

// Called now and then during a long load or save with the nodes done and the nodes in all.
using DbIoProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct DbLoadOptions {
  // Read the library of every instance whose library database holds nothing yet (neither read
  // nor built). Without it, such instances refer to empty library databases.
  bool loadSources = true;
  DbIoProgress progress;
};

// The limits a file is read within; a file beyond them is refused. A save checks every one of
// them first and refuses, for the same reason, a model that a reader would refuse, so that a
// file that was saved can always be opened again.
struct DbIoLimits {
  // Deepest nesting of instance managers (the database is level 0).
  static constexpr unsigned maxDomainDepth = 60;
  // Deepest nesting of libraries read for instances (a model, its libraries, theirs, ...).
  static constexpr unsigned maxLibraryDepth = 16;
  // Most indexed objects of each kind one node's record may count.
  static constexpr int maxRecordObjects = 1 << 16;

  // The memory bound (docs/file-format.md, "Memory"): what reading one file builds is charged
  // by the table below, and a file whose charge passes memoryFactor times its size (in bytes,
  // container included) plus memoryAllowance is refused when the charge passes it, before the
  // next thing is built. The indexed file itself, held whole while it is read, comes on top.
  static constexpr std::uint64_t memoryFactor = 10;
  static constexpr std::uint64_t memoryAllowance = 1 << 20;
  // A file of format 2 is charged against the size it would have in format 1: its own size plus
  // headerBytesPerNode for every node its header announces, at most one node for every
  // leanRecordBytes of the file (the fewest bytes a child takes in format 2).
  static constexpr std::uint64_t headerBytesPerNode = 47;
  static constexpr std::uint64_t leanRecordBytes = 20;
  // Bytes charged for each node below the database (any class, foreign nodes included).
  static constexpr std::uint64_t memoryPerNode = 384;
  // On top, for an instance manager (its domain and identity maps). An instance record read
  // takes about 1.3 KB of heap, node included; the charge, three and a half times that, still
  // refuses a file of nothing but instance records, also where their library paths are long.
  static constexpr std::uint64_t memoryPerInstance = 4096;
  // For each library database a file's instances open (once per library and file): about
  // 7.6 KB of heap, a library of one node read with it.
  static constexpr std::uint64_t memoryPerLibrary = 10240;
  // For each aspect of an object, whatever its class.
  static constexpr std::uint64_t memoryPerAspect = 192;
  // For each object a foreign node keeps (one buffer each).
  static constexpr std::uint64_t memoryPerForeignObject = 64;
};

// The first object of a database's file: what it is, in which format and database version,
// and how many nodes follow. Stored form: magic (string), format (i32), the version's stored
// form (DbDatabaseVersion::write), node count (i64, the database included). The format says
// how the records that follow are stored (docs/file-format.md, "Databases").
class DB_EXPORT DbIoFileHeader : public IdxObject {
 public:
  static constexpr const char* magic = "modeldb host model";
  // 1: first format.
  static constexpr int format1 = 1;
  // 2: lean records: a child's head carries its record's counts (when they are not 1, 0, 0) and
  //    its record no node header; files in the container of version 2 (64-bit sizes).
  static constexpr int format2 = 2;
  static constexpr int currentFormat = format2;

  DbIoFileHeader();
  ~DbIoFileHeader() override;

  RWvostream& write(RWvostream& os) const override;
  // Stops after a magic that is not ours (magicOk false); a negative node count reads as 0
  // with negativeCount set.
  RWvistream& read(RWvistream& is) override;

  bool magicOk = false;
  bool negativeCount = false;
  int format = currentFormat;
  DbDatabaseVersion version;
  std::uint64_t nodes = 0;
};

struct DbSaveOptions {
  DbIoProgress progress;
  // The database format to write: the current one, or format 1 for programs that read no later
  // one. dbSaveDatabase writes format 1 in the container of version 1, which holds at most
  // 1 GiB, and later formats in the current container.
  int format = DbIoFileHeader::currentFormat;
};

// Writes `db` (its nodes, recursively through its instance managers) into `file`, which the
// caller closes, in the format options.format names (a format this program cannot write fails
// the save). The file's installed writer is the component's for the duration. The result's
// byte count is the file's logical size so far. Brings every domain's contains-instance-managers
// value up to date, as it is stored.
//
// Refuses, with the reason a reader would give, a model that a reader would refuse
// (DbIoLimits): instances nested too deep; a chain of libraries too long or containing itself,
// followed through the libraries held in memory (read or built; a library not read is taken as
// it is); an instance whose library no reader can open again (none, or a document type no
// class is registered for); a node or aspect stored under a type a reader refuses; a record
// counting too many objects; a file that would take more memory to read than the memory bound
// allows. On failure what was written must be discarded (dbSaveDatabase keeps the old file).
DB_EXPORT bool dbWriteDatabase(DbDatabase const& db, IdxOFile& file, DbSaveOptions const& options,
                               DbIoResult& result);

// Empties `db` (dbResetDatabase) and reads it from `file`. On failure `db` is left empty (every
// node read so far is destroyed and has left the identity and display-name maps; libraries
// opened for it are released) and the result says why. On success the database counts as
// loaded (DbDatabase::isLoaded).
DB_EXPORT bool dbReadDatabase(DbDatabase& db, IdxIFile& file, DbLoadOptions const& options,
                              DbIoResult& result);

// Writes `db` to the main file (file type 1) of its document through the document's storage
// access: for a path document the backed-up access writes "<main>.tmp" and, once all of it was
// written, puts it in the place of the main file. On failure the previous main file is
// untouched and the partial backup is removed. A folder document's folder is created by its
// first save; a missing folder above it fails the save, saying which. The byte count is what
// this save wrote through its own output, never read back from the file system.
DB_EXPORT bool dbSaveDatabase(DbDatabase const& db, DbSaveOptions const& options,
                              DbIoResult& result);

// Reads `db` from the main file of its document, as dbReadDatabase.
DB_EXPORT bool dbLoadDatabase(DbDatabase& db, DbLoadOptions const& options, DbIoResult& result);

// A new reference (through `mgr`) to `doc`'s database, read from its main file (a database that
// is open already is emptied and read again); null, with `result` saying why, when it cannot be
// read (the database is then destroyed again unless others hold it).
DB_EXPORT std::unique_ptr<DbDatabaseRef> dbOpenDatabase(ApiDocumentRef const& doc,
                                                        DbLoadOptions const& options,
                                                        DbIoResult& result, DbDatabaseMgr& mgr);
// The same through DbDatabaseMgr::the().
DB_EXPORT std::unique_ptr<DbDatabaseRef> dbOpenDatabase(ApiDocumentRef const& doc,
                                                        DbLoadOptions const& options,
                                                        DbIoResult& result);

// A new reference (through `mgr`, or DbDatabaseMgr::the()) to `doc`'s database, emptied, for
// building a new model or library: no node, and a contains-instance-managers value of 1, as a
// save of it would store.
DB_EXPORT std::unique_ptr<DbDatabaseRef> dbCreateDatabase(ApiDocumentRef const& doc,
                                                          DbDatabaseMgr& mgr);
DB_EXPORT std::unique_ptr<DbDatabaseRef> dbCreateDatabase(ApiDocumentRef const& doc);

// Destroys every node of `db` after running every node's display-name remover (as the installed
// DbIoActionManager hands it out), and forgets that it was loaded.
DB_EXPORT void dbResetDatabase(DbDatabase& db);

// Whether `db` holds nothing yet: not loaded, no node (live or removed) and a key generator
// that has not counted.
DB_EXPORT bool dbIsUnread(DbDatabase const& db);

// ------------------------------------------------------------------------- library paths
// An instance names its library by the path its document stores (its old name). Stored
// relative to the file that names it, a model can be moved or copied with its libraries
// (docs/file-format.md, "Library paths"). A host's path documents store and read their paths
// through these two calls.

// The form in which the file `referring` stores the path `library` (a library's main file or
// folder): relative to the referring file's folder, with '/' between its parts, when the
// library lies below that folder or below a folder the two share at least two levels below
// the root of the file system; as it is otherwise (and whenever either is not known, or one
// path is absolute and the other not).
DB_EXPORT std::string dbStoredLibraryPath(std::string const& library, std::string const& referring);
// The path a stored library path names, read from the file `referring`: a relative one taken
// against the referring file's folder, whose text is kept as it is (its separator too), each
// ".." of the stored path taking a part of it away; an absolute one, as every file written
// before relative paths holds, as it is.
DB_EXPORT std::string dbResolveLibraryPath(std::string const& stored, std::string const& referring);
// Whether a stored library path is relative, and so taken against the referring file's folder
// (not empty, no root: no leading separator, drive or server).
DB_EXPORT bool dbIsRelativeLibraryPath(std::string const& stored);
// The main file of the database that the component is saving into `file` / loading from
// `file` on this thread: the file against which the library paths it stores are taken. Empty
// outside of such a save or load, and for a database whose document is no path document.
DB_EXPORT std::string dbReferringFile(IdxOFile const& file);
DB_EXPORT std::string dbReferringFile(IdxIFile const& file);

// The main file of `doc` when it is a path document ("<path>.gm", or "<folder>/.gm" for a
// folder document), else the empty string.
DB_EXPORT std::string dbMainFilePath(ApiDocumentRef const& doc);
// A short name of `doc` for messages: its main file, or "document of type <n>".
DB_EXPORT std::string dbDocumentName(ApiDocumentRef const& doc);

#endif  // MODELDB_DBIO_H
