// Internal to the persistence component: the job of one load or save (the surrounding action
// that every node's step receives), the steps themselves, and what the entry points share.
#ifndef MODELDB_SRC_IO_DBIOJOB_H
#define MODELDB_SRC_IO_DBIOJOB_H

#include <cstdint>
#include <string>

#include <api/ApiKey.h>
#include <rw/RTAutoPtr.h>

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
  DbIoJob(IdxOFile& out, DbDatabase const& db, DbSaveOptions const& options);
  DbIoJob(IdxIFile& in, DbDatabase& db, DbLoadOptions const& options, DbIoJob const* parent);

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

#endif  // MODELDB_SRC_IO_DBIOJOB_H
