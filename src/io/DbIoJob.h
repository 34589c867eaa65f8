// Internal to the persistence component: the job of one load or save (the surrounding action
// that every node's step receives), the steps themselves, and what the entry points share.
#ifndef MODELDB_SRC_IO_DBIOJOB_H
#define MODELDB_SRC_IO_DBIOJOB_H

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbAction.h"
#include "DbIo.h"
#include "DbIoActions.h"
#include "DbNode.h"

class DbDatabase;
class DbDomain;
class IdxIFile;
class IdxOFile;

// The node families; each has its own stored record.
enum class DbIoFamily { plainNode, object, database, instanceMgr, foreign };

class DbIoJob;

// A reader or writer step: handed out for one node, run, then kept by its job for the next
// node, so that a load or save makes no step per node.
class DbIoStep : public DbRunnableAction {
 public:
  ~DbIoStep() override;
  // Handed out for a node and not finished yet.
  bool busy = false;
};

// The job of one load or one save of one database file.
class DbIoJob final : public DbAction {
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

  // A finished step of the job's kind to reuse, or null when every step is busy. The job owns
  // the steps it was given (keep) and hands each back out once it has finished (release).
  DbIoStep* reuseStep();
  DbIoStep* keepStep(std::unique_ptr<DbIoStep> step);
  void releaseStep(DbIoStep* step);
  // Whether `action` is the step this job handed out last (a step of this job, then).
  bool isStepOfThisJob(DbAction const* action) const { return action && action == lastStep_; }

  // Whether nodes of `node`'s class are objects (DbObj). Nodes of one class come in long runs,
  // so the last class's answer is kept.
  bool isObject(DbNode const& node);

  IdxOFile* out = nullptr;
  IdxIFile* in = nullptr;
  DbDatabase const* database = nullptr;  // the database being written or read
  DbLoadOptions load;
  DbSaveOptions save;
  DbIoJob const* parent = nullptr;  // the load that reads this library, or null
  unsigned domainDepth = 0;
  std::uint64_t total = 0;  // nodes the file announces (progress)
  std::uint64_t done = 0;
  // The database format being written or read (DbIoFileHeader).
  int format = DbIoFileHeader::currentFormat;
  // The type and relative key the next node's record must carry (set by its domain) and, in
  // format 2, the counts of its record's objects (from its child head).
  DbNode::Type expectType = static_cast<DbNode::Type>(0);
  ApiKey expectKey;
  int expectOwn = 1, expectAttributes = 0, expectSpecific = 0;
  // A node header read into again and again (records of format 1 and the database's own).
  DbNodeHeader header;
  // The installed action manager as a DbIoActionManager (or null), as last seen installed.
  DbActionManager const* ioManagerOf = nullptr;
  DbIoActionManager* ioManager = nullptr;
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
  std::vector<std::unique_ptr<DbIoStep>> steps_;  // every step this job handed out, owned
  std::vector<DbIoStep*> freeSteps_;              // finished steps, to hand out again
  DbAction const* lastStep_ = nullptr;
  std::type_info const* lastClass_ = nullptr;
  bool lastClassIsObject_ = false;
};

// "(5,9)"; "()" for a database.
std::string dbIoKeyText(ApiKey const& key);

// The family whose record `node` is stored in (`isObject`: whether the node is a DbObj).
DbIoFamily dbIoFamilyOf(DbNode const& node, bool isObject);
// The job `action` is, or null when it is no load or save of the component.
inline DbIoJob* dbIoJobOf(DbAction& action) {
  // The job's class is final: its type alone says what the action is, without a search.
  return typeid(action) == typeid(DbIoJob) ? static_cast<DbIoJob*>(&action) : nullptr;
}

// Takes `d` and every node in the tree below it out of their database's display-name map,
// running each node's remover (as the installed action manager hands it out).
void dbIoLeaveDisplayNames(DbDomain& d);
// Runs the display-name adder of `node`; false when it is not a runnable action.
bool dbIoEnterDisplayName(DbNode& node);
// The same within `job`, which keeps what the installed manager is between nodes.
bool dbIoEnterDisplayName(DbNode& node, DbIoJob& job);

// Reads a library database for an instance within the load `parent`: from its document's main
// file / from `file`.
bool dbIoLoadNested(DbDatabase& db, DbLoadOptions const& options, DbIoResult& result,
                    DbIoJob const* parent);
bool dbIoLoadNestedFromFile(DbDatabase& db, IdxIFile& file, DbLoadOptions const& options,
                             DbIoResult& result, DbIoJob const* parent);

// The physical size of a container file of `version` whose logical stream is `logical` bytes
// long.
std::uint64_t dbIoContainerBytes(std::uint64_t logical, std::uint16_t version);

// What a file of `fileBytes` bytes may make a reader build (DbIoLimits).
// `nodes` is the node count the file announces; it matters from format 2 on.
std::uint64_t dbIoMemoryBudget(std::uint64_t fileBytes, int format, std::uint64_t nodes);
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
