// The stored form of a database (docs/file-format.md, "Databases") and the steps that write and
// read it, one step per node, handed out through the installed action manager.
//
//   file     := fileHeader record(database) domain(database)
//   record   := nodeHeader nodeObject attributeObject* specificObject*
//   domain   := domainHeader childCount:i32 child*childCount
//   child    := pair(writeType, relativeKey) record [domain, for an instance manager]   format 1
//             | head(writeType, protoKey, [counts]) leanRecord [domain]                 format 2
//   leanRecord := nodeObject attributeObject* specificObject*
//
// The node header (DbNodeHeader) repeats the child's type and key and counts the objects of its
// record, so that a node of a type this program does not know is kept whole as a foreign node;
// from format 2 on a child's head carries the counts instead, and only when they are not those
// of a plain node. An object's one specific-data object is its aspects record.
//
// A load or save makes nothing on the heap per node: its steps are kept by the job and handed
// out again, and a record's counts are read into one node header (format 1) or taken from the
// head (format 2).
#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentFactory.h>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDatabaseVersion.h"
#include "DbDocument.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIOCommands.h"
#include "DbInstanceMgr.h"
#include "DbIo.h"
#include "DbIoActions.h"
#include "DbIoJob.h"
#include "DbIterator.h"
#include "DbNode.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "DbObjAspect.h"

// ------------------------------------------------------------------------------ file header

DbIoFileHeader::DbIoFileHeader() = default;
DbIoFileHeader::~DbIoFileHeader() = default;

RWvostream& DbIoFileHeader::write(RWvostream& os) const {
  RWClassicCString(magic).saveOn(os);
  os << format;
  version.write(os);
  return os << static_cast<long long>(nodes);
}

RWvistream& DbIoFileHeader::read(RWvistream& is) {
  RWClassicCString stored;
  stored.restoreFrom(is);
  magicOk = is.good() && stored == magic;
  if (!magicOk) return is;
  is >> format;
  version.read(is);
  long long n = 0;
  is >> n;
  nodes = n < 0 ? 0 : static_cast<std::uint64_t>(n);
  negativeCount = n < 0;
  return is;
}

namespace {

// ---------------------------------------------------------------------------------- records

// Writes one aspect: its stored types, then the aspect as a nested object. An aspect a reader
// would refuse fails the save instead (the job says why) and writes nothing more.
class AspectWriter : public DbApplyToConstAspect {
 public:
  AspectWriter(IdxOFile& file, DbDomain const& context, DbIoJob* job)
      : file_(file), context_(context), job_(job) {}

 protected:
  void perform(DbObjAspect const& a) override {
    if (!a.shouldBeWritten(context_) || (job_ && job_->failed())) return;
    const int slot = static_cast<int>(a.writeType());
    const int secondary = static_cast<int>(a.writeSecondaryType());
    if (job_) {
      const bool foreign = dynamic_cast<DbForeignAspect const*>(&a) != nullptr;
      if (secondary < 0 || (!foreign && secondary == DbObjAspect::foreignSecondaryType)) {
        job_->fail(dbIoAspectTypeReason(secondary));
        return;
      }
      if (!foreign && slot != static_cast<int>(a.type())) {
        job_->fail(dbIoAspectSlotReason(secondary, slot, static_cast<int>(a.type())));
        return;
      }
      job_->charge(DbIoLimits::memoryPerAspect);
    }
    file_.vostream() << slot << secondary;
    file_ << a;
  }

 private:
  IdxOFile& file_;
  DbDomain const& context_;
  DbIoJob* job_;
};

// The aspects of one object, as its specific-data object. Stored form: count (i32), then per
// aspect its slot (i32), its secondary type (i32) and the aspect as an object. Aspects of a
// class no one registered become foreign aspects that keep their stored form.
class AspectsRecord : public IdxObject {
 public:
  AspectsRecord(DbObj const& obj, DbDomain const& context, DbIoJob& job)
      : cobj_(&obj), context_(context), job_(&job) {}
  AspectsRecord(DbObj& obj, DbDomain const& context, std::string& error, DbIoJob& job)
      : cobj_(&obj), obj_(&obj), context_(context), error_(&error), job_(&job) {}

  IdxOFile& writeIdx(IdxOFile& file) const override {
    DbCountAspectsToWrite count(context_);
    cobj_->applyToAspects(count);
    file.vostream() << count.numAspects();
    AspectWriter writer(file, context_, job_);
    cobj_->applyToAspects(writer);
    return file;
  }

  IdxIFile& readIdx(IdxIFile& file) override {
    int count = -1;
    file.vistream() >> count;
    if (!file.good()) return file;
    if (count < 0 || count > static_cast<int>(DbAspectContainer::hierarchySize))
      return refuse(file, "an object announces " + std::to_string(count) + " aspects");
    for (int i = 0; i < count; ++i) {
      int slot = -1, secondary = -1;
      file.vistream() >> slot >> secondary;
      if (!file.good()) return file;
      if (slot < 0 || slot >= static_cast<int>(DbAspectContainer::hierarchySize))
        return refuse(file, "an aspect in slot " + std::to_string(slot) + ", which no object has");
      const auto t = static_cast<DbObjAspect::Type>(slot);
      const auto s = static_cast<DbObjAspect::SecondaryType>(secondary);
      if (s == DbObjAspect::foreignSecondaryType || secondary < 0)
        return refuse(file, dbIoAspectTypeReason(secondary));
      if (obj_->aspect(t)) return refuse(file, "two aspects in slot " + std::to_string(slot));
      if (!job_->charge(DbIoLimits::memoryPerAspect)) return file;
      DbObjAspect* a = nullptr;
      if (DbObjAspectFactory::the().hasAllocator(s)) {
        a = obj_->createAspect(t, s);
        // Every class has its one slot: an aspect stored elsewhere is damage, not data.
        if (a && a->type() != t)
          return refuse(file, dbIoAspectSlotReason(secondary, slot, static_cast<int>(a->type())));
      } else {
        a = DbForeignAspectCreator(*obj_, t, s).execute();
      }
      if (!a) return refuse(file, "no aspect can be made for class " + std::to_string(secondary));
      file >> *a;
      if (!file.good()) return file;
      if (auto* foreign = dynamic_cast<DbForeignAspect*>(a)) foreign->addReadContextDomain(context_);
    }
    return file;
  }

 private:
  // Fails the file at its read position with `why`.
  IdxIFile& refuse(IdxIFile& file, std::string const& why) {
    if (error_ && error_->empty()) *error_ = why;
    file.vistream().setFail();
    return file;
  }

  DbObj const* cobj_;
  DbObj* obj_ = nullptr;
  DbDomain const& context_;
  std::string* error_ = nullptr;
  DbIoJob* job_;
};

// The head of a child in format 2: its stored type, its proto key and the counts of its
// record's objects. Stored form: obj{ i32 type  i32 protoKey  counts }, where counts is nothing
// for a plain node's (1, 0, 0), one i32 for (1, 0, specific), else three i32 (own, attributes,
// specific). What follows the counts is skipped, so that a later writer may add to a head.
class ChildHead : public IdxObject {
 public:
  IdxOFile& writeIdx(IdxOFile& file) const override {
    RWvostream& os = file.vostream();
    os << static_cast<int>(type) << protoKey.value();
    if (own == 1 && attributes == 0) {
      if (specific != 0) os << specific;
    } else {
      os << own << attributes << specific;
    }
    return file;
  }

  IdxIFile& readIdx(IdxIFile& file) override {
    RWvistream& is = file.vistream();
    int t = 0;
    std::int32_t key = 0;
    is >> t >> key;
    type = static_cast<DbNode::Type>(t);
    protoKey = ApiProtoKey(key);
    own = 1;
    attributes = 0;
    specific = 0;
    if (file.peek() != IdxIFile::Item::i32) return file;
    int first = 0;
    is >> first;
    if (file.peek() != IdxIFile::Item::i32) {
      specific = first;
      return file;
    }
    own = first;
    is >> attributes >> specific;
    return file;
  }

  DbNode::Type type = static_cast<DbNode::Type>(0);
  ApiProtoKey protoKey;
  int own = 1, attributes = 0, specific = 0;
};

// The fewest bytes a child takes in format 1: its pair (20 bytes), node header (42) and an
// empty node object (5); in format 2 its head (15) and the node object (DbIoLimits).
constexpr std::uint64_t kSmallestChild1 = 67;

DbObj const* asObj(DbNode const& n, DbIoJob& job) {
  return job.isObject(n) ? static_cast<DbObj const*>(&n) : nullptr;
}
DbObj* asObj(DbNode& n, DbIoJob& job) { return job.isObject(n) ? static_cast<DbObj*>(&n) : nullptr; }

// The step `action` holds when it is one the library can run: the job's own (known without a
// search), or a runnable action of the host's.
DbRunnableAction* runnable(RTAutoPtr<DbAction> const& action, DbIoJob const& job) {
  if (job.isStepOfThisJob(action.get())) return static_cast<DbIoStep*>(action.get());
  return dynamic_cast<DbRunnableAction*>(action.get());
}

// Gives the step back to its job when it has finished, however it finished.
class StepRun {
 public:
  StepRun(DbIoStep& step, DbIoJob& job) : step_(step), job_(job) {}
  ~StepRun() { job_.releaseStep(&step_); }
  StepRun(StepRun const&) = delete;
  StepRun& operator=(StepRun const&) = delete;

 private:
  DbIoStep& step_;
  DbIoJob& job_;
};

// The walk over a domain's live nodes changes nothing; createIterator hands out non-const
// nodes, hence the cast.
DbIterator* childrenOf(DbDomain const& d) { return const_cast<DbDomain&>(d).createIterator(nullptr); }

// ------------------------------------------------------------------------------------ steps

class WriterStep : public DbIoStep {
 public:
  explicit WriterStep(DbIoJob& job) : job_(job) {}

  // Makes the step the one of `node`, whose family is `family`.
  void aim(DbIoFamily family, DbNode const& node) {
    family_ = family;
    node_ = &node;
    key_ = job_.expectKey;
  }

  bool run() override {
    StepRun running(*this, job_);
    IdxOFile& f = *job_.out;
    job_.where = node_->key();
    job_.whereKnown = true;
    job_.countNode();
    switch (family_) {
      case DbIoFamily::database: {
        DbIoFileHeader header;
        header.format = job_.format;
        header.version = static_cast<DbDatabase const&>(*node_).docVersion();
        header.nodes = job_.total;
        f << header;
        if (!writeRecord(true)) return false;
        return writeDomain(static_cast<DbDomain const&>(*node_));
      }
      case DbIoFamily::instanceMgr:
        if (!writeRecord(false)) return false;
        return writeDomain(static_cast<DbDomain const&>(*node_));
      case DbIoFamily::foreign:
        return writeForeign();
      case DbIoFamily::object:
      case DbIoFamily::plainNode:
        return writeRecord(false);
    }
    return false;
  }

 private:
  bool failWrite(std::string const& what) {
    return job_.fail(what + " " + dbIoKeyText(node_->key()) + " failed: " + job_.out->errorMessage());
  }

  // In format 1 every record has its node header; from format 2 on only the database's, whose
  // record no child head announces.
  bool withHeader(bool database) const { return database || job_.format == DbIoFileHeader::format1; }

  bool writeRecord(bool database) {
    IdxOFile& f = *job_.out;
    if (family_ == DbIoFamily::instanceMgr && !checkLibrary()) return false;
    DbObj const* obj = asObj(*node_, job_);
    if (withHeader(database)) {
      DbNodeHeader header(node_->writeType(), key_);
      header.insertNodeIdxObjects(1);
      header.insertAttributeIdxObjects(0);
      header.insertSpecificDataIdxObjects(obj ? 1 : 0);
      f << header;
    }
    f << *node_;
    if (obj) f << AspectsRecord(*obj, *job_.database, job_);
    if (job_.failed()) return false;
    return f.good() || failWrite("writing node");
  }

  // An instance's library must be one a reader can open again, and the chain of libraries
  // behind it one a reader follows.
  bool checkLibrary() {
    auto const& im = static_cast<DbInstanceMgr const&>(*node_);
    const std::string key = dbIoKeyText(node_->key());
    if (!im.hasSourceDatabase()) return job_.fail(dbIoNoLibraryReason(key));
    ApiDocumentRef const& doc = im.sourceDatabaseDoc();
    const int docType = doc.isNull() ? 0 : static_cast<int>(doc.type());
    if (doc.type() == ApiDocument::noDocType || !ApiDocumentFactory::the().hasAllocator(docType))
      return job_.fail(dbIoNoLibraryReason(key));
    DbDatabase const& library = im.sourceDatabaseRef().database();
    return job_.chargeLibrary(library) && followLibrary(library, 1, key);
  }

  // The library `lib` of the instance `key`, met at `level` of the chain a reader of this file
  // follows (the file's own instances lead to level 1): what the reader's check refuses, this
  // refuses, and a library read once is not followed again.
  bool followLibrary(DbDatabase const& lib, unsigned level, std::string const& key) {
    for (DbDatabase const* open : job_.librariesOpen) {
      if (open == &lib) return job_.fail(dbIoLibraryCycleReason(key, dbDocumentName(lib.doc())));
    }
    if (!job_.librariesVisited.insert(&lib).second) return true;
    if (level > DbIoLimits::maxLibraryDepth) return job_.fail(dbIoLibraryDepthReason());
    job_.librariesOpen.push_back(&lib);
    const bool ok = followInstancesIn(lib, level);
    job_.librariesOpen.pop_back();
    return ok;
  }

  bool followInstancesIn(DbDomain const& d, unsigned level) {
    std::unique_ptr<DbIterator> it(childrenOf(d));
    while (it->next()) {
      DbNode const& n = *it->curr();
      if (n.type() != DbNode::instanceManager) continue;
      auto const& im = static_cast<DbInstanceMgr const&>(n);
      // An instance without a library is the library's own save to refuse.
      if (im.hasSourceDatabase() &&
          !followLibrary(im.sourceDatabaseRef().database(), level + 1, dbIoKeyText(n.key())))
        return false;
      if (!followInstancesIn(im, level)) return false;
    }
    return true;
  }

  // A foreign node is written back as it was read: its header's counts and its buffers.
  bool writeForeign() {
    IdxOFile& f = *job_.out;
    int own = 0, attributes = 0, specific = 0;
    foreignCounts(*node_, own, attributes, specific);
    if (own < 0 || own > DbIoLimits::maxRecordObjects || specific < 0 ||
        specific > DbIoLimits::maxRecordObjects)
      return job_.fail(dbIoRecordCountsReason(dbIoKeyText(node_->key()), own, 0, specific));
    job_.charge(static_cast<std::uint64_t>(own + specific) * DbIoLimits::memoryPerForeignObject);
    if (job_.format == DbIoFileHeader::format1) {
      DbNodeHeader header(node_->writeType(), key_);
      header.insertNodeIdxObjects(own);
      header.insertAttributeIdxObjects(attributes);
      header.insertSpecificDataIdxObjects(specific);
      f << header;
    }
    auto const& foreign = static_cast<DbForeign const&>(*node_);
    DbForeignNodeData const* data =
        node_->domain() ? foreign.getLevelNodeData(*node_->domain()) : nullptr;
    if (data) {
      for (std::size_t i = 0; i < data->nodeData().length(); ++i) f << data->nodeData()[i];
    }
    return f.good() || failWrite("writing node");
  }

  // Children go in an order that depends on their proto keys alone: the order of a container
  // that received them one by one in key order (buckets of the key's value, 64 of them doubled
  // while fewer than the children; keys ascending within a bucket). A model then saves to the
  // same bytes however its edits left its containers (a node taken out and brought back, as an
  // undo does, goes to the end of its bucket's chain, and a container keeps the buckets it
  // grew), and a file read and written again keeps its bytes. A container holds its children in
  // that order already unless such edits happened, and then needs no sorting.
  bool writeDomain(DbDomain const& d) {
    if (job_.domainDepth > DbIoLimits::maxDomainDepth) return job_.fail(dbIoDomainDepthReason());
    ++job_.domainDepth;
    const bool ok = writeChildren(d);
    --job_.domainDepth;
    return ok;
  }

  bool writeChildren(DbDomain const& d) {
    IdxOFile& f = *job_.out;
    if (d.numOfNodes() > static_cast<std::size_t>(INT_MAX)) {
      return job_.fail("domain " + dbIoKeyText(d.key()) + " announces " +
                       std::to_string(d.numOfNodes()) + " nodes");
    }
    d.refreshContainsInstanceMgrs();
    f << d.header();
    f << static_cast<int>(d.numOfNodes());
    unsigned int buckets = DbNodeContainer::kInitialBuckets;
    while (buckets < d.numOfNodes() && buckets <= (~0u >> 1)) buckets *= 2;
    auto before = [buckets](DbNode const* a, DbNode const* b) {
      const unsigned int ba = a->protoKey().hash() & (buckets - 1);
      const unsigned int bb = b->protoKey().hash() & (buckets - 1);
      return ba != bb ? ba < bb : a->protoKey() < b->protoKey();
    };
    std::vector<DbNode const*> sorted;
    {
      std::unique_ptr<DbIterator> it(childrenOf(d));
      DbNode const* last = nullptr;
      while (it->next()) {
        if (last && !before(last, it->curr())) {
          sorted.reserve(d.numOfNodes());
          std::unique_ptr<DbIterator> all(childrenOf(d));
          while (all->next()) sorted.push_back(all->curr());
          std::sort(sorted.begin(), sorted.end(), before);
          break;
        }
        last = it->curr();
      }
    }
    ChildHead head;
    auto writeChild = [&](DbNode const& child) {
      const int t = static_cast<int>(child.writeType());
      if (t < 0 || t == DbNode::externalDatabase || t == DbNode::internalDatabase ||
          t == DbNode::foreignNode)
        return job_.fail(dbIoStoredTypeReason(dbIoKeyText(child.key()), t));
      job_.charge(DbIoLimits::memoryPerNode +
                  (t == DbNode::instanceManager ? DbIoLimits::memoryPerInstance : 0));
      if (job_.format == DbIoFileHeader::format1) {
        child.writeTypeAndKey(f, d);
      } else {
        head.type = child.writeType();
        head.protoKey = child.protoKey();
        head.own = 1;
        head.attributes = 0;
        head.specific = 0;
        if (child.type() == DbNode::foreignNode && dynamic_cast<DbForeign const*>(&child))
          foreignCounts(child, head.own, head.attributes, head.specific);
        else if (job_.isObject(child))
          head.specific = 1;
        f << head;
      }
      job_.expectKey = ApiKey(child.protoKey());
      RTAutoPtr<DbAction> writer = child.createWriter(job_);
      DbRunnableAction* step = runnable(writer, job_);
      if (!step) return job_.fail("no writer for node " + dbIoKeyText(child.key()));
      return step->run();
    };
    if (!sorted.empty()) {
      for (DbNode const* child : sorted) {
        if (!f.good()) break;
        if (!writeChild(*child)) return false;
      }
    } else {
      std::unique_ptr<DbIterator> it(childrenOf(d));
      while (it->next()) {
        if (!f.good()) break;
        if (!writeChild(*it->curr())) return false;
      }
    }
    return f.good() ||
           job_.fail("writing domain " + dbIoKeyText(d.key()) + " failed: " + f.errorMessage());
  }

  // The counts a foreign node's record was read with (none when it kept no data).
  static void foreignCounts(DbNode const& node, int& own, int& attributes, int& specific) {
    auto const& foreign = static_cast<DbForeign const&>(node);
    DbForeignNodeData const* data = node.domain() ? foreign.getLevelNodeData(*node.domain()) : nullptr;
    own = attributes = specific = 0;
    if (data && data->header().idxObjectsNum() > 0) {
      own = data->header().nodeIdxObjects();
      specific = data->header().specificDataIdxObjects();
    }
  }

  DbIoJob& job_;
  DbIoFamily family_ = DbIoFamily::plainNode;
  DbNode const* node_ = nullptr;
  ApiKey key_;  // relative to the node's domain
};

class ReaderStep : public DbIoStep {
 public:
  explicit ReaderStep(DbIoJob& job) : job_(job) {}

  // Makes the step the one of `node`, whose family is `family`.
  void aim(DbIoFamily family, DbNode& node) {
    family_ = family;
    node_ = &node;
    type_ = job_.expectType;
    key_ = job_.expectKey;
    own_ = job_.expectOwn;
    attributes_ = job_.expectAttributes;
    specific_ = job_.expectSpecific;
  }

  bool run() override {
    StepRun running(*this, job_);
    job_.countNode();
    switch (family_) {
      case DbIoFamily::database:
        return readDatabase();
      case DbIoFamily::instanceMgr:
        if (!readRecord(false)) return false;
        return readDomain(static_cast<DbDomain&>(*node_));
      case DbIoFamily::foreign:
        return readForeign();
      case DbIoFamily::object:
      case DbIoFamily::plainNode:
        return readRecord(false);
    }
    return false;
  }

 private:
  IdxIFile& in() { return *job_.in; }
  std::string key() const { return dbIoKeyText(node_->key()); }

  bool failRead(std::string const& what) {
    return job_.fail(what + (in().good() ? std::string() : ": " + in().errorMessage()));
  }

  bool readDatabase() {
    DbIoFileHeader header;
    in() >> header;
    if (!in().good()) return failRead("not a model file: its first object is no model header");
    if (!header.magicOk) return job_.fail("not a model file: its first object is no model header");
    if (header.format < DbIoFileHeader::format1 || header.format > DbIoFileHeader::currentFormat) {
      return job_.fail("the file is in model format " + std::to_string(header.format) +
                       "; this program reads formats 1 to " +
                       std::to_string(DbIoFileHeader::currentFormat));
    }
    if (header.negativeCount) return job_.fail("the file announces a negative number of nodes");
    if (header.version > DbDatabaseVersion()) {
      RWClassicCString number;
      header.version.getDumpString(number);
      return job_.fail("the file was written in version " + number.std() +
                       ", newer than this program's");
    }
    job_.format = header.format;
    job_.total = header.nodes;
    job_.memoryBudget = dbIoMemoryBudget(job_.fileBytes, job_.format, job_.total);
    // The database's record carries its own type and the empty key.
    type_ = node_->writeType();
    key_ = ApiKey();
    if (!readRecord(true)) return false;
    return readDomain(static_cast<DbDomain&>(*node_));
  }

  // In format 1 every record has its node header; from format 2 on only the database's.
  bool withHeader(bool database) const { return database || job_.format == DbIoFileHeader::format1; }

  // Reads the node header into the job's; false (failed) when it does not describe this node.
  // Otherwise the record's counts are the header's.
  bool readHeader() {
    DbNodeHeader& header = job_.header;
    in() >> header;
    if (!in().good()) return failRead("reading the header of node " + key());
    if (header.type() != type_ || header.key() != key_) {
      return job_.fail("the header of node " + key() + " names type " +
                       std::to_string(static_cast<int>(header.type())) + " and key " +
                       dbIoKeyText(header.key()));
    }
    try {
      own_ = header.nodeIdxObjects();
      attributes_ = header.attributeIdxObjects();
      specific_ = header.specificDataIdxObjects();
    } catch (std::out_of_range const&) {
      return job_.fail("the header of node " + key() + " counts no objects");
    }
    return true;
  }

  // The record's counts, from its header or its head: false (failed) when they are out of
  // bounds.
  bool countsPlausible() {
    auto plausible = [](int n) { return n >= 0 && n <= DbIoLimits::maxRecordObjects; };
    if (!plausible(own_) || !plausible(attributes_) || !plausible(specific_))
      return job_.fail(dbIoRecordCountsReason(key(), own_, attributes_, specific_));
    return true;
  }

  // Passes over `n` objects a later writer may have added to a record.
  bool skipObjects(int n) {
    for (int i = 0; i < n; ++i) {
      if (in().peek() != IdxIFile::Item::object)
        return job_.fail("node " + key() + " has fewer objects than its header counts");
      if (!in().skip()) return failRead("skipping an object of node " + key());
    }
    return true;
  }

  bool readRecord(bool database) {
    if (withHeader(database) && !readHeader()) return false;
    if (!countsPlausible()) return false;
    if (own_ < 1 || in().peek() != IdxIFile::Item::object)
      return job_.fail("the record of node " + key() + " holds no node");
    in() >> *node_;
    if (!in().good()) return failRead("reading node " + key());
    if (family_ == DbIoFamily::instanceMgr && !openSource()) return false;
    if (!skipObjects(own_ - 1 + attributes_)) return false;
    int specific = specific_;
    DbObj* obj = asObj(*node_, job_);
    if (obj && specific > 0) {
      std::string why;
      in() >> AspectsRecord(*obj, *job_.database, why, job_);
      if (!in().good()) {
        return job_.fail(why.empty()
                             ? "reading the aspects of node " + key() + ": " + in().errorMessage()
                             : why);
      }
      --specific;
    }
    if (!skipObjects(specific)) return false;
    if (!dbIoEnterDisplayName(*node_, job_)) {
      return job_.fail("the display-name adder of node " + key() +
                       " is not an action the library can run (a DbRunnableAction)");
    }
    return true;
  }

  // The instance's record named its library and opened the library's database; read that
  // database unless it holds something already (read or built).
  bool openSource() {
    auto& im = static_cast<DbInstanceMgr&>(*node_);
    if (!im.hasSourceDatabase()) return job_.fail(dbIoNoLibraryReason(key()));
    DbDatabase& source = im.sourceDatabaseRef().database();
    if (!job_.chargeLibrary(source)) return false;
    const std::string name = dbDocumentName(source.doc());
    unsigned depth = 0;
    for (DbIoJob const* j = &job_; j; j = j->parent, ++depth) {
      if (j->database == &source) return job_.fail(dbIoLibraryCycleReason(key(), name));
    }
    if (!job_.load.loadSources || !dbIsUnread(source)) return true;
    if (depth > DbIoLimits::maxLibraryDepth) return job_.fail(dbIoLibraryDepthReason());
    DbLoadOptions options = job_.load;
    options.progress = nullptr;
    DbIoResult nested;
    if (!dbIoLoadNested(source, options, nested, &job_)) return job_.failNested(key(), nested);
    return true;
  }

  bool readForeign() {
    if (withHeader(false) && !readHeader()) return false;
    if (!countsPlausible()) return false;
    if (attributes_ != 0) {
      return job_.fail("node " + key() + " of type " + std::to_string(static_cast<int>(type_)) +
                       " stores attribute objects, which a node of an unknown type cannot keep");
    }
    if (!job_.charge(static_cast<std::uint64_t>(own_ + specific_) *
                     DbIoLimits::memoryPerForeignObject))
      return false;
    auto& foreign = static_cast<DbForeign&>(*node_);
    DbForeignNodeData* level = foreign.computeLevelNodeData(*foreign.domain());
    if (!level) return job_.fail("node " + key() + " cannot keep its data");
    DbNodeHeader header(type_, key_);
    header.insertNodeIdxObjects(own_);
    header.insertAttributeIdxObjects(attributes_);
    header.insertSpecificDataIdxObjects(specific_);
    try {
      *level = DbForeignNodeData(header);
    } catch (std::out_of_range const&) {
      return job_.fail("the header of node " + key() + " cannot size its data");
    }
    for (std::size_t i = 0; i < level->nodeData().length(); ++i) {
      if (in().peek() != IdxIFile::Item::object)
        return job_.fail("node " + key() + " has fewer objects than its header counts");
      in() >> level->nodeData()[i];
      if (!in().good()) return failRead("reading node " + key());
    }
    return true;
  }

  bool readDomain(DbDomain& d) {
    if (job_.domainDepth > DbIoLimits::maxDomainDepth) return job_.fail(dbIoDomainDepthReason());
    ++job_.domainDepth;
    const bool ok = readChildren(d);
    --job_.domainDepth;
    return ok;
  }

  bool readChildren(DbDomain& d) {
    job_.where = d.key();
    if (!d.restoreHeader(in()))
      return failRead("reading the header of domain " + dbIoKeyText(d.key()));
    int count = -1;
    in() >> count;
    if (!in().good()) return failRead("reading the node count of domain " + dbIoKeyText(d.key()));
    // No child is stored in fewer bytes than the smallest record of the format: a count the
    // rest of the file cannot hold is damage, not data.
    const std::uint64_t smallest = job_.format == DbIoFileHeader::format1 ? kSmallestChild1 : DbIoLimits::leanRecordBytes;
    if (count < 0 || static_cast<std::uint64_t>(count) > in().vistream().remainingHint() / smallest)
      return job_.fail("domain " + dbIoKeyText(d.key()) + " announces " + std::to_string(count) +
                       " nodes");
    // The count is held to what the file can hold: room for the children is made once.
    d.reserveNodes(static_cast<unsigned int>(count));
    ChildHead head;
    for (int i = 0; i < count; ++i) {
      job_.where = d.key();
      if (in().peek() != IdxIFile::Item::object) {
        return job_.fail("domain " + dbIoKeyText(d.key()) + " holds " + std::to_string(i) +
                         " of the " + std::to_string(count) + " nodes it announces");
      }
      ApiKey relative;
      if (job_.format == DbIoFileHeader::format1) {
        DbNode::Type type = static_cast<DbNode::Type>(0);
        IdxSpecificPair<DbNode::Type, ApiKey> pair(type, relative);
        in() >> pair;
        head.type = type;
        head.own = 1;
        head.attributes = 0;
        head.specific = 0;
      } else {
        in() >> head;
        relative = ApiKey(head.protoKey);
      }
      if (!in().good())
        return failRead("reading the type and key of a node of domain " + dbIoKeyText(d.key()));
      if (!makeChild(d, head, relative)) return false;
    }
    return true;
  }

  bool makeChild(DbDomain& d, ChildHead const& head, ApiKey const& relative) {
    ApiKey key(relative);
    key.prepend(d.key());
    job_.where = key;
    job_.whereKnown = true;
    if (relative.length() != 1 || relative.protoNodeKey().isNull()) {
      return job_.fail("a node of domain " + dbIoKeyText(d.key()) + " has the key " +
                       dbIoKeyText(relative));
    }
    const DbNode::Type type = head.type;
    const int t = static_cast<int>(type);
    if (t < 0 || type == DbNode::externalDatabase || type == DbNode::internalDatabase ||
        type == DbNode::foreignNode)
      return job_.fail(dbIoStoredTypeReason(dbIoKeyText(key), t));
    if (d.domainKeyToNode(relative)) return job_.fail("node " + dbIoKeyText(key) + " is stored twice");
    if (!job_.charge(DbIoLimits::memoryPerNode +
                     (type == DbNode::instanceManager ? DbIoLimits::memoryPerInstance : 0)))
      return false;
    DbNode* child = DbNodeFactory::the().hasAllocator(t) ? d.create(type, key)
                                                         : DbForeignCreator(type, d).execute(key);
    if (!child) return job_.fail("no node of type " + std::to_string(t) + " can be made");
    job_.expectType = type;
    job_.expectKey = relative;
    job_.expectOwn = head.own;
    job_.expectAttributes = head.attributes;
    job_.expectSpecific = head.specific;
    RTAutoPtr<DbAction> reader = child->createReader(job_);
    DbRunnableAction* step = runnable(reader, job_);
    if (!step) return job_.fail("no reader for node " + dbIoKeyText(key));
    return step->run();
  }

  DbIoJob& job_;
  DbIoFamily family_ = DbIoFamily::plainNode;
  DbNode* node_ = nullptr;
  DbNode::Type type_ = static_cast<DbNode::Type>(0);  // the type the node's record must carry
  ApiKey key_;  // the key, relative to the node's domain, it must carry
  // The counts of the record's objects: own, attribute and specific-data objects.
  int own_ = 1, attributes_ = 0, specific_ = 0;
};

// Nodes in the tree below `d` (not counting `d`): only domains that hold instance managers
// are walked, to find them.
std::uint64_t countNodes(DbDomain const& d) {
  std::uint64_t n = d.numOfNodes();
  if (d.header().nodeContainer().numberOfInstanceMgrs() == 0) return n;
  std::unique_ptr<DbIterator> it(childrenOf(d));
  while (it->next()) {
    if (it->curr()->type() == DbNode::instanceManager)
      n += countNodes(static_cast<DbDomain const&>(*it->curr()));
  }
  return n;
}

// The job's reused step of kind `Step` for `node`.
template <class Step, class Node>
RTAutoPtr<DbAction> stepFor(DbIoJob& job, Node& node) {
  DbIoStep* reused = job.reuseStep();
  Step* step = reused ? static_cast<Step*>(reused) : static_cast<Step*>(job.keepStep(std::make_unique<Step>(job)));
  step->aim(dbIoFamilyOf(node, job.isObject(node)), node);
  // The job keeps the step: the caller receives it without ownership.
  RTAutoPtr<DbAction> action(step);
  action.release();
  return action;
}

}  // namespace

// ------------------------------------------------------------------------- the entry points

RTAutoPtr<DbAction> dbIoCreateReader(DbNode& node, DbAction& action) {
  DbIoJob* job = dbIoJobOf(action);
  if (!job || !job->in) return RTAutoPtr<DbAction>();
  return stepFor<ReaderStep>(*job, node);
}

RTAutoPtr<DbAction> dbIoCreateWriter(DbNode const& node, DbAction& action) {
  DbIoJob* job = dbIoJobOf(action);
  if (!job || !job->out) return RTAutoPtr<DbAction>();
  return stepFor<WriterStep>(*job, node);
}

bool dbWriteDatabase(DbDatabase const& db, IdxOFile& file, DbSaveOptions const& options,
                     DbIoResult& result) {
  DbDatabaseIdxWriter writer(db);
  file.setWriter(&writer);
  DbIoJob job(file, db, options);
  if (options.format < DbIoFileHeader::format1 || options.format > DbIoFileHeader::currentFormat) {
    job.fail("no model format " + std::to_string(options.format) + " to write; this program writes formats 1 to " +
             std::to_string(DbIoFileHeader::currentFormat));
    file.setWriter(nullptr);
    job.finish(false, result);
    return false;
  }
  job.total = 1 + countNodes(db);
  job.librariesOpen.push_back(&db);
  job.librariesVisited.insert(&db);
  RTAutoPtr<DbAction> action = db.createWriter(job);
  DbRunnableAction* step = runnable(action, job);
  bool ok = step ? step->run() : job.fail("the installed action manager hands out no writer");
  if (ok && !file.good()) ok = job.fail("writing failed: " + file.errorMessage());
  if (ok) {
    // The whole file is known only now: a reader of it would stop at the same bound.
    const std::uint64_t bytes = dbIoContainerBytes(file.logicalSize(), file.formatVersion());
    if (job.memoryCharged > dbIoMemoryBudget(bytes, job.format, job.total))
      ok = job.fail(dbIoMemoryReason(job.memoryCharged, bytes));
  }
  file.setWriter(nullptr);
  job.finish(ok, result);
  result.bytes = file.logicalSize();
  return ok;
}

bool dbIoLoadNestedFromFile(DbDatabase& db, IdxIFile& file, DbLoadOptions const& options,
                            DbIoResult& result, DbIoJob const* parent) {
  dbResetDatabase(db);
  DbIoJob job(file, db, options, parent);
  job.fileBytes = file.fileSize();
  job.memoryBudget = dbIoMemoryBudget(job.fileBytes, DbIoFileHeader::format1, 0);
  bool ok = false;
  if (!file.good()) {
    job.fail(file.errorMessage());
  } else {
    RTAutoPtr<DbAction> action = db.createReader(job);
    DbRunnableAction* step = runnable(action, job);
    ok = step ? step->run() : job.fail("the installed action manager hands out no reader");
    if (ok && !file.atEnd()) {
      job.whereKnown = false;
      ok = job.fail("data follows the model");
    }
  }
  // Nothing of a failed read stays: its nodes, their map entries and the libraries it opened.
  if (!ok) dbResetDatabase(db);
  else db.setLoaded(true);
  job.finish(ok, result);
  result.bytes = ok ? file.fileSize() : 0;
  return ok;
}

bool dbReadDatabase(DbDatabase& db, IdxIFile& file, DbLoadOptions const& options,
                    DbIoResult& result) {
  return dbIoLoadNestedFromFile(db, file, options, result, nullptr);
}

void dbResetDatabase(DbDatabase& db) {
  dbIoLeaveDisplayNames(db);
  db.reset();
}

bool dbIsUnread(DbDatabase const& db) {
  return !db.isLoaded() && db.numOfNodes() == 0 && db.header().removedNodeContainer().isEmpty() &&
         db.header().keyGenerator().maxKey() == ApiProtoKey(0);
}

std::string DbIoResult::text() const {
  std::string s = file.empty() ? std::string("<stream>") : file;
  if (ok) return s + ": ok";
  if (hasOffset) s += ": bad at offset " + std::to_string(offset);
  if (!where.empty()) s += (hasOffset ? " (node " : ": bad at node ") + where + (hasOffset ? ")" : "");
  return s + ": " + message;
}
