/*
 * The bookkeeping of one load or save, and the helpers its reader and writer share. While steps
 * run, they report to their DbIoJob, which counts nodes, charges memory, keeps the first failure
 * and takes finished steps back for reuse. The entry point calls finish last to turn that state
 * into a DbIoResult. Jobs also register per thread, so that a file can be traced to the database
 * it belongs to.
 */
#include "DbIoJob.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbDatabase.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIoActions.h"
#include "DbIterator.h"
#include "DbObj.h"

namespace {

// Progress is reported every this many nodes.
constexpr std::uint64_t kProgressStep = 4096;

}  // namespace

DbIoStep::~DbIoStep() = default;

namespace {

// The jobs running on this thread, innermost last: a library's load runs inside the load of
// the model that names it.
thread_local std::vector<DbIoJob const*> runningJobs;

std::string referringFileOf(DbIoJob const* job) {
  return job && job->database ? dbMainFilePath(job->database->doc()) : std::string();
}

}  // namespace

DbIoJob::DbIoJob(IdxOFile& o, DbDatabase const& db, DbSaveOptions const& options)
    : out(&o), database(&db), save(options), format(options.format) {
  runningJobs.push_back(this);
}

// The format keeps its default until the reader has seen the file header and sets the stored one.
DbIoJob::DbIoJob(IdxIFile& i, DbDatabase& db, DbLoadOptions const& options, DbIoJob const* p)
    : in(&i), database(&db), load(options), parent(p) {
  runningJobs.push_back(this);
}

DbIoJob::~DbIoJob() {
  // Jobs normally end innermost first, so searching from the back finds this one at once.
  for (auto it = runningJobs.rbegin(); it != runningJobs.rend(); ++it) {
    if (*it == this) {
      // The base of a reverse iterator lies one element further on: with jobs A and B, the
      // iterator at B has the end as its base, and the next one's base is B itself.
      runningJobs.erase(std::next(it).base());
      break;
    }
  }
}

// Gives an empty string when no job on the calling thread writes this file.
std::string dbReferringFile(IdxOFile const& file) {
  for (auto it = runningJobs.rbegin(); it != runningJobs.rend(); ++it)
    if ((*it)->out == &file) return referringFileOf(*it);
  return std::string();
}

std::string dbReferringFile(IdxIFile const& file) {
  for (auto it = runningJobs.rbegin(); it != runningJobs.rend(); ++it)
    if ((*it)->in == &file) return referringFileOf(*it);
  return std::string();
}

bool DbIoJob::fail(std::string const& what) {
  if (!error_.empty()) return false;
  // An empty error_ means "not failed", so a failure without a reason still needs some text.
  error_ = what.empty() ? std::string("failed") : what;
  if (whereKnown) whereText_ = dbIoKeyText(where);
  if (in) {
    // A failure the file has not seen yet is placed at its read position.
    if (in->good()) in->vistream().setFail();
    if (!in->good()) {
      hasOffset_ = true;
      offset_ = in->errorOffset();
    }
  }
  return false;
}

bool DbIoJob::failNested(std::string const& instance, DbIoResult const& nested) {
  if (!error_.empty()) return false;
  if (!nested.hasOffset && nested.where.empty()) {
    // The library could not be opened at all: the fault is this file's instance.
    return fail("library " + nested.file + " of instance " + instance + ": " + nested.message);
  }
  // Set directly, because fail would record this file's offset and node. With libraries nested in
  // libraries the message gains a prefix at each level, while file, offset and node stay those of
  // the innermost fault.
  error_ = "library of instance " + instance + ": " + nested.message;
  errorFile_ = nested.file;
  hasOffset_ = nested.hasOffset;
  offset_ = nested.offset;
  whereText_ = nested.where;
  return false;
}

// With a total of 10000, progress is reported at 4096, 8192 and 10000. When reading, the total is
// only what the file claims; if done passes it, done is reported as the total too, so progress
// never exceeds it.
void DbIoJob::countNode() {
  ++done;
  DbIoProgress const& progress = out ? save.progress : load.progress;
  if (progress && (done % kProgressStep == 0 || done == total))
    progress(done, std::max(done, total));
}

// A job either reads or writes, so its steps are all of one kind and stepFor can cast the result
// statically. The step still holds its previous node and must be aimed before it runs.
DbIoStep* DbIoJob::reuseStep() {
  if (freeSteps_.empty()) return nullptr;
  DbIoStep* step = freeSteps_.back();
  freeSteps_.pop_back();
  step->busy = true;
  lastStep_ = step;
  return step;
}

// A step stays busy while the children of its node are handled, so the number of steps grows with
// the nesting of instances and not with the number of nodes.
DbIoStep* DbIoJob::keepStep(std::unique_ptr<DbIoStep> step) {
  // The release happens in the destructor of StepRun, where an exception would end the program.
  freeSteps_.reserve(steps_.size() + 1);  // so that releasing it later never allocates
  steps_.push_back(std::move(step));
  DbIoStep* s = steps_.back().get();
  s->busy = true;
  lastStep_ = s;
  return s;
}

void DbIoJob::releaseStep(DbIoStep* step) {
  // A step listed twice as free could be handed to two nodes at once.
  if (!step->busy) return;
  step->busy = false;
  freeSteps_.push_back(step);
}

bool DbIoJob::isObject(DbNode const& node) {
  std::type_info const& t = typeid(node);
  // Compares addresses only: if one class had two type_info objects, the cast would merely be
  // repeated.
  if (lastClass_ != &t) {
    lastClass_ = &t;
    lastClassIsObject_ = dynamic_cast<DbObj const*>(&node) != nullptr;
  }
  return lastClassIsObject_;
}

// On success the file, offset and node fields of the result are left as they were. On failure the
// library's file named by failNested takes precedence over the job's own.
void DbIoJob::finish(bool ok, DbIoResult& result) const {
  result.ok = ok;
  result.nodes = done;
  result.memory = memoryCharged;
  if (ok) {
    result.message.clear();
    return;
  }
  result.message = error_.empty() ? std::string("failed") : error_;
  if (!errorFile_.empty()) result.file = errorFile_;
  else if (in) result.file = in->name();
  else if (out) result.file = out->name();
  result.hasOffset = hasOffset_;
  result.offset = offset_;
  result.where = whereText_;
}

// ----------------------------------------------------------------------------------- helpers

std::string dbIoKeyText(ApiKey const& key) { return apiKeyText(key); }

DbIoFamily dbIoFamilyOf(DbNode const& node, bool isObject) {
  switch (node.type()) {
    case DbNode::externalDatabase:
    case DbNode::internalDatabase:
      return DbIoFamily::database;
    case DbNode::instanceManager:
      return DbIoFamily::instanceMgr;
    case DbNode::foreignNode:
      // A node that reports this type without being a DbForeign is stored as an object or plain
      // node, since the foreign steps cast to DbForeign without a check.
      if (dynamic_cast<DbForeign const*>(&node)) return DbIoFamily::foreign;
      break;
  }
  return isObject ? DbIoFamily::object : DbIoFamily::plainNode;
}

namespace {

// Null when no manager is installed or when it is of another class; callers then ask the node
// itself.
DbIoActionManager* ioManager() { return dynamic_cast<DbIoActionManager*>(DbActionManager::manager_); }

}  // namespace

bool dbIoEnterDisplayName(DbNode& node) {
  DbIoActionManager* m = ioManager();
  return dbRunAction(m ? m->createDisplayNameAdder(node) : node.createDbDisplayNameMapAdder());
}

bool dbIoEnterDisplayName(DbNode& node, DbIoJob& job) {
  // The cast is repeated only when another manager has been installed since the last node.
  if (job.ioManagerOf != DbActionManager::manager_) {
    job.ioManagerOf = DbActionManager::manager_;
    job.ioManager = ioManager();
  }
  DbIoActionManager* m = job.ioManager;
  return dbRunAction(m ? m->createDisplayNameAdder(node) : node.createDbDisplayNameMapAdder());
}

namespace {

void leave(DbIoActionManager* m, DbNode& n) {
  // A remover the library cannot run is the host's to run; nothing more can be done here.
  dbRunAction(m ? m->createDisplayNameRemover(n) : n.createDbDisplayNameMapRemover());
}

void leaveBelow(DbIoActionManager* m, DbDomain& d) {
  std::unique_ptr<DbIterator> it(d.createIterator(nullptr));
  while (it->next()) {
    DbNode* n = it->curr();
    leave(m, *n);
    if (n->type() == DbNode::instanceManager) leaveBelow(m, static_cast<DbDomain&>(*n));
  }
}

}  // namespace

// Must run while the nodes still exist, which is why dbResetDatabase calls it before the reset.
void dbIoLeaveDisplayNames(DbDomain& d) {
  DbIoActionManager* m = ioManager();
  leave(m, d);
  leaveBelow(m, d);
}

// A save never fails here, because its budget depends on the size of the finished file;
// dbWriteDatabase compares the sum at the end.
bool DbIoJob::charge(std::uint64_t bytes) {
  memoryCharged += bytes;
  if (!in || memoryCharged <= memoryBudget) return true;
  return fail(dbIoMemoryReason(memoryCharged, fileBytes));
}

bool DbIoJob::chargeLibrary(DbDatabase const& library) {
  // Ten instances of one library are charged for it once.
  if (!librariesCharged.insert(&library).second) return true;
  return charge(DbIoLimits::memoryPerLibrary);
}

std::uint64_t dbIoMemoryBudget(std::uint64_t fileBytes, int format, std::uint64_t nodes) {
  // A lean record is the same model in fewer bytes: a file of format 2 is allowed what it
  // would be in format 1, where each node carried its pair and node header too. The count is
  // the file's own claim, held to one node for each of the fewest bytes a child takes.
  std::uint64_t equivalent = fileBytes;
  if (format >= DbIoFileHeader::format2) {
    // A file of 1000 bytes that claims a billion nodes is credited with only 1000 /
    // leanRecordBytes of them, so a false count cannot raise the budget at will.
    const std::uint64_t most = fileBytes / DbIoLimits::leanRecordBytes;
    equivalent += DbIoLimits::headerBytesPerNode * (nodes < most ? nodes : most);
  }
  return DbIoLimits::memoryAllowance + DbIoLimits::memoryFactor * equivalent;
}

// For a read, the charge shown is the sum at which it stopped, hence "over"; for a save it is the
// whole sum.
std::string dbIoMemoryReason(std::uint64_t charged, std::uint64_t fileBytes) {
  return "reading the model takes more memory than its size allows: over " +
         std::to_string(charged) + " bytes for a file of " + std::to_string(fileBytes) +
         " bytes (at most " + std::to_string(DbIoLimits::memoryFactor) + " per byte and " +
         std::to_string(DbIoLimits::memoryAllowance) + " bytes)";
}

std::string dbIoDomainDepthReason() {
  return "instances nested deeper than " + std::to_string(DbIoLimits::maxDomainDepth) +
         " levels";
}

std::string dbIoLibraryDepthReason() {
  return "libraries nested deeper than " + std::to_string(DbIoLimits::maxLibraryDepth) +
         " levels";
}

std::string dbIoLibraryCycleReason(std::string const& instance, std::string const& library) {
  return "instance " + instance + " instantiates '" + library +
         "', which the instance lies in: a library cannot contain itself";
}

std::string dbIoNoLibraryReason(std::string const& instance) {
  return "instance " + instance + " names no library that can be opened";
}

std::string dbIoStoredTypeReason(std::string const& node, int type) {
  return "node " + node + " is stored with type " + std::to_string(type) +
         ", which no stored node has";
}

std::string dbIoRecordCountsReason(std::string const& node, int own, int attributes,
                                   int specific) {
  return "the header of node " + node + " counts " + std::to_string(own) + ", " +
         std::to_string(attributes) + " and " + std::to_string(specific) + " objects";
}

std::string dbIoAspectTypeReason(int secondary) {
  return "an aspect stored under secondary type " + std::to_string(secondary);
}

std::string dbIoAspectSlotReason(int secondary, int slot, int classSlot) {
  return "an aspect of class " + std::to_string(secondary) + " in slot " + std::to_string(slot) +
         " instead of slot " + std::to_string(classSlot);
}

std::uint64_t dbIoContainerBytes(std::uint64_t logical, std::uint16_t version) {
  namespace f = idx::format;
  // Rounds up: a stream of 0 bytes needs no block, one of exactly kBlockPayload bytes needs one,
  // and a single byte more needs two.
  const std::uint64_t blocks = (logical + f::kBlockPayload - 1) / f::kBlockPayload;
  return f::kHeaderSize + blocks * f::kBlockHeaderSize + logical + f::TrailerSize(version);
}
