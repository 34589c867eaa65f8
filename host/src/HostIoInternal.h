// Internal to the host library: the context of one load or save (the surrounding action every
// node's step receives) and the steps the action manager hands out.
#ifndef MODELDB_HOST_SRC_HOSTIOINTERNAL_H
#define MODELDB_HOST_SRC_HOSTIOINTERNAL_H

#include <cstdint>
#include <string>

#include <api/ApiKey.h>
#include <rw/RTAutoPtr.h>

#include "DbAction.h"
#include "DbNode.h"
#include "host/HostIo.h"

class DbDatabase;
class DbDomain;
class DbDomainHeader;
class IdxIFile;
class IdxOFile;

// The node families the action manager distinguishes; each has its own stored record.
enum class HostFamily { plainNode, object, database, instanceMgr, foreign };

// The surrounding action of one load or one save.
class HostIoContext : public DbAction {
 public:
  // Deepest nesting of instance managers a file may hold (the database is level 0).
  static constexpr unsigned kMaxDomainDepth = 60;
  // Deepest nesting of libraries loaded for instances (a model, its libraries, theirs...).
  static constexpr unsigned kMaxLibraryDepth = 16;

  HostIoContext(IdxOFile& out, DbDatabase const& db, HostSaveOptions const& options);
  HostIoContext(IdxIFile& in, DbDatabase& db, HostLoadOptions const& options,
                HostIoContext const* parent);

  void applyObserverAct(ApiBaseObserverAct*) override {}

  // Records the first failure (later ones are consequences) and returns false. When reading,
  // the failure is placed at the file's read position (or the file's own failure offset).
  bool fail(std::string const& what);
  // Takes over the failure of the nested load of `instance`'s library as this job's failure: in
  // the library's file when the library's content is at fault, else at the instance.
  bool failNested(std::string const& instance, HostIoResult const& nested);
  bool failed() const { return !error_.empty(); }
  // Counts one node and reports progress now and then.
  void countNode();
  // Fills `result` with this job's outcome.
  void finish(bool ok, HostIoResult& result) const;

  IdxOFile* out = nullptr;
  IdxIFile* in = nullptr;
  DbDatabase const* database = nullptr;  // the database being written or read
  DbDatabase* readDatabase = nullptr;    // the same, when reading
  HostLoadOptions load;
  HostSaveOptions save;
  HostIoContext const* parent = nullptr;  // the load that loads this library, or null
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

// A new step for `node` of `family` when `action` is a host I/O context; empty otherwise.
RTAutoPtr<DbAction> hostMakeReader(HostFamily family, DbNode& node, DbAction& action);
RTAutoPtr<DbAction> hostMakeWriter(HostFamily family, DbNode const& node, DbAction& action);

// The header of `d` for restoring it. Domains hand out only a const header; the host that
// restores or saves a domain is the one who owns it, so the header is not a const object.
DbDomainHeader& hostMutableHeader(DbDomain const& d);

// Takes the instance managers in the tree below `d` out of `db`'s display-name map (host nodes
// leave it themselves when they are destroyed).
void hostLeaveInstanceNames(DbDatabase& db, DbDomain& d);

// Loads a library database for an instance, within the load `parent`: from its document's
// main file / from `file`.
bool hostLoadNested(DbDatabase& db, HostLoadOptions const& options, HostIoResult& result,
                    HostIoContext const* parent);
bool hostLoadNestedFromFile(DbDatabase& db, IdxIFile& file, HostLoadOptions const& options,
                            HostIoResult& result, HostIoContext const* parent);

#endif  // MODELDB_HOST_SRC_HOSTIOINTERNAL_H
