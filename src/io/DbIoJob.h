// Internal to the persistence component: the job of one load or save (the surrounding action
// that every node's step receives), the steps themselves, and what the entry points share.
#ifndef MODELDB_SRC_IO_DBIOJOB_H
#define MODELDB_SRC_IO_DBIOJOB_H

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbAction.h"
#include "DbIo.h"
#include "DbNode.h"

class DbDatabase;
class DbDomain;
class IdxIFile;
class IdxOFile;

// The node families; each has its own stored record.
enum class DbIoFamily { plainNode, object, database, instanceMgr, foreign };

// The job of one load or one save of one database file.
class DbIoJob : public DbAction {
 public:
  // A job is known to dbReferringFile from its construction to its destruction (on its thread).
  DbIoJob(IdxOFile& out, DbDatabase const& db, DbSaveOptions const& options);
  DbIoJob(IdxIFile& in, DbDatabase& db, DbLoadOptions const& options, DbIoJob const* parent);
  ~DbIoJob() override;
  DbIoJob(DbIoJob const&) = delete;
  DbIoJob& operator=(DbIoJob const&) = delete;

  void applyObserverAct(ApiBaseObserverAct*) override {}

  // Records the first failure (later ones are consequences) and returns false. When reading,
  // the failure is placed at the file's read position (or the file's own failure offset).
  bool fail(std::string const& what);
  // Takes over the failure of the nested load of `instance`'s library as this job's failure: in
  // the library's file when the library's content is at fault, else at the instance.
  bool failNested(std::string const& instance, DbIoResult const& nested);
  bool failed() const { return !error_.empty(); }
  // Counts one node and reports progress now and then.
  void countNode();
  // Fills `result` with this job's outcome.
  void finish(bool ok, DbIoResult& result) const;

  IdxOFile* out = nullptr;
  IdxIFile* in = nullptr;
  DbDatabase const* database = nullptr;  // the database being written or read
  DbLoadOptions load;
  DbSaveOptions save;
  DbIoJob const* parent = nullptr;  // the load that reads this library, or null
  unsigned domainDepth = 0;
  std::uint64_t total = 0;  // nodes the file announces (progress)
  std::uint64_t done = 0;
  // The type and relative key the next node's record must carry (set by its domain).
  DbNode::Type expectType = static_cast<DbNode::Type>(0);
  ApiKey expectKey;
  // The database key of the node being read or written, for messages.
  ApiKey where;
  bool whereKnown = false;

  // The memory bound (DbIoLimits): what this file makes a reader build, charged as it is met.
  // A read fails as soon as the charge passes `memoryBudget`; a save adds it all up and compares
  // it with the budget of the file it wrote.
  std::uint64_t memoryCharged = 0;
  std::uint64_t memoryBudget = UINT64_MAX;
  std::uint64_t fileBytes = 0;  // of the file read (for messages)
  // Adds `bytes` to the charge; when reading, false (and failed) once it passes the budget.
  bool charge(std::uint64_t bytes);
  // Charges the library database of an instance the first time this file names it.
  bool chargeLibrary(DbDatabase const& library);
  std::unordered_set<DbDatabase const*> librariesCharged;

  // A save follows the chain of libraries a reader of its file would read, in the order the
  // reader would (the first instance of a library reads it), to refuse what a reader refuses:
  // the libraries read so far and those being read, the database written first.
  std::unordered_set<DbDatabase const*> librariesVisited;
  std::vector<DbDatabase const*> librariesOpen;

 private:
  std::string error_;
  std::string errorFile_;
  bool hasOffset_ = false;
  std::uint64_t offset_ = 0;
  std::string whereText_;
};

// "(5,9)"; "()" for a database.
std::string dbIoKeyText(ApiKey const& key);

// The family whose record `node` is stored in.
DbIoFamily dbIoFamilyOf(DbNode const& node);

// Takes `d` and every node in the tree below it out of their database's display-name map,
// running each node's remover (as the installed action manager hands it out).
void dbIoLeaveDisplayNames(DbDomain& d);
// Runs the display-name adder of `node`; false when it is not a runnable action.
bool dbIoEnterDisplayName(DbNode& node);

// Reads a library database for an instance within the load `parent`: from its document's main
// file / from `file`.
bool dbIoLoadNested(DbDatabase& db, DbLoadOptions const& options, DbIoResult& result,
                    DbIoJob const* parent);
bool dbIoLoadNestedFromFile(DbDatabase& db, IdxIFile& file, DbLoadOptions const& options,
                             DbIoResult& result, DbIoJob const* parent);

// The physical size of a container file whose logical stream is `logical` bytes long.
std::uint64_t dbIoContainerBytes(std::uint64_t logical);

// What a file of `fileBytes` bytes may make a reader build (DbIoLimits).
std::uint64_t dbIoMemoryBudget(std::uint64_t fileBytes);
// The reason a read or save is refused by the memory bound, the same for both.
std::string dbIoMemoryReason(std::uint64_t charged, std::uint64_t fileBytes);

// The reasons a reader refuses a file for, which a save gives for a model it refuses.
std::string dbIoDomainDepthReason();
std::string dbIoLibraryDepthReason();
std::string dbIoLibraryCycleReason(std::string const& instance, std::string const& library);
std::string dbIoNoLibraryReason(std::string const& instance);
std::string dbIoStoredTypeReason(std::string const& node, int type);
std::string dbIoRecordCountsReason(std::string const& node, int own, int attributes, int specific);
std::string dbIoAspectTypeReason(int secondary);
std::string dbIoAspectSlotReason(int secondary, int slot, int classSlot);

#endif  // MODELDB_SRC_IO_DBIOJOB_H
