// The host's stored form of a database (docs/host.md) and the steps that write and read it.
//
//   file     := fileHeader record(database) domain(database)
//   record   := nodeHeader nodeObject(own) attributeObject* specificObject*
//   domain   := domainHeader childCount:int child*childCount
//   child    := pair(writeType, relativeKey) record [domain, for an instance manager]
//
// The node header (DbNodeHeader) repeats the child's type and key and counts the objects of its
// record, so that a node of a type this host does not know is kept whole as a foreign node. An
// object's one specific-data object is its aspects record.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <idx/IdxBufferObject.h>
#include <idx/IdxIFile.h>
#include <idx/IdxOFile.h>
#include <idx/IdxSpecific.h>
#include <rw/cstring.h>
#include <rw/vstream.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDatabaseVersion.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIOCommands.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbNode.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "HostIoInternal.h"
#include "host/HostActions.h"
#include "host/HostAspects.h"
#include "host/HostDocuments.h"
#include "host/HostIds.h"
#include "host/HostInspect.h"
#include "host/HostIo.h"
#include "host/HostNodes.h"

namespace {

// Objects of one record beyond which a node header can only come from a damaged file.
constexpr int kMaxRecordObjects = 1 << 16;
// Progress is reported every this many nodes.
constexpr std::uint64_t kProgressStep = 4096;

std::string keyText(ApiKey const& k) { return hostKeyText(k); }

// ------------------------------------------------------------------------------ records

// The first object of a model file: what it is, in which format and version, and how many
// nodes follow (for progress). Stored form: magic (string), host format (i32), the database
// version's stored form, node count (i64).
class HostFileHeader : public IdxObject {
 public:
  static constexpr const char* kMagic = "modeldb host model";
  // 1: first format.
  static constexpr int kFormat = 1;

  RWvostream& write(RWvostream& os) const override {
    RWClassicCString(kMagic).saveOn(os);
    os << kFormat;
    version.write(os);
    return os << static_cast<long long>(nodes);
  }
  RWvistream& read(RWvistream& is) override {
    RWClassicCString magic;
    magic.restoreFrom(is);
    // Both tests are needed: a failed stream is no model file, and neither is a good one that
    // starts with other text.
    magicOk = is.good() && magic == kMagic;
    // Stop at a wrong magic, since the rest of the object follows some other layout. The stream
    // may still be good then, which is why readDatabase tests magicOk as well.
    if (!magicOk) return is;
    is >> format;
    version.read(is);
    long long n = 0;
    is >> n;
    // A negative count cast to unsigned would turn into a huge total. It is stored as 0 and
    // flagged, and readDatabase refuses the file.
    nodes = n < 0 ? 0 : static_cast<std::uint64_t>(n);
    negativeCount = n < 0;
    return is;
  }

  bool magicOk = false;
  bool negativeCount = false;
  // A new header carries the current format for writing; read() replaces it with the file's.
  int format = kFormat;
  DbDatabaseVersion version;
  std::uint64_t nodes = 0;
};

// Writes one aspect: its stored types, then the aspect as a nested object.
class HostAspectWriter : public DbApplyToConstAspect {
 public:
  HostAspectWriter(IdxOFile& file, DbDomain const& context) : file_(file), context_(context) {}

 protected:
  void perform(DbObjAspect const& a) override {
    // The record's leading count comes from DbCountAspectsToWrite with the same context. Both must
    // agree on what is written, or the reader takes too few or too many aspects.
    if (!a.shouldBeWritten(context_)) return;
    file_.vostream() << static_cast<int>(a.writeType()) << static_cast<int>(a.writeSecondaryType());
    file_ << a;
  }

 private:
  IdxOFile& file_;
  DbDomain const& context_;
};

// The aspects of one object, as its specific-data object. Stored form: count (i32), then per
// aspect its slot (i32), its secondary type (i32) and the aspect as an object. Aspects of a
// class this host does not know become foreign aspects that keep their stored form.
class HostAspectsRecord : public IdxObject {
 public:
  // For writing only: obj_ stays null, and readIdx would dereference it.
  HostAspectsRecord(DbObj const& obj, DbDomain const& context) : cobj_(&obj), context_(context) {}
  HostAspectsRecord(DbObj& obj, DbDomain const& context, std::string& error)
      : cobj_(&obj), obj_(&obj), context_(context), error_(&error) {}

  IdxOFile& writeIdx(IdxOFile& file) const override {
    DbCountAspectsToWrite count(context_);
    cobj_->applyToAspects(count);
    file.vostream() << count.numAspects();
    HostAspectWriter writer(file, context_);
    cobj_->applyToAspects(writer);
    return file;
  }

  IdxIFile& readIdx(IdxIFile& file) override {
    int count = -1;
    file.vistream() >> count;
    if (!file.good()) return file;
    // An object holds at most one aspect per slot, so a count above the number of slots cannot be
    // right.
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
      // foreignSecondaryType marks, in memory, an aspect of an unknown class; a file has to name
      // the class itself.
      if (s == DbObjAspect::foreignSecondaryType || secondary < 0)
        return refuse(file, "an aspect stored under secondary type " + std::to_string(secondary));
      // Tested before anything is created, so that a repeated slot cannot disturb the aspect
      // already read.
      if (obj_->aspect(t))
        return refuse(file, "two aspects in slot " + std::to_string(slot));
      DbObjAspect* a = nullptr;
      if (DbObjAspectFactory::the().hasAllocator(s)) {
        const int hostSlot = hostAspectSlot(s);
        // Classes the host knows are checked before the aspect is made. For others hostAspectSlot
        // gives kNoHostSlot, and the type of the created aspect is compared with the slot instead.
        if (hostSlot != kNoHostSlot && hostSlot != slot) {
          return refuse(file, "an aspect of class " + std::to_string(secondary) + " in slot " +
                                  std::to_string(slot) + " instead of slot " +
                                  std::to_string(hostSlot));
        }
        a = obj_->createAspect(t, s);
        if (a && a->type() != t) return refuse(file, "an aspect of class " +
                                                          std::to_string(secondary) +
                                                          " does not belong in slot " +
                                                          std::to_string(slot));
      } else {
        a = DbForeignAspectCreator(*obj_, t, s).execute();
      }
      if (!a) return refuse(file, "no aspect can be made for class " + std::to_string(secondary));
      file >> *a;
      if (!file.good()) return file;
      // The context is recorded once the stored form has been read without error.
      if (auto* foreign = dynamic_cast<DbForeignAspect*>(a)) foreign->addReadContextDomain(context_);
    }
    return file;
  }

 private:
  // Fails the file at its read position with `why`.
  IdxIFile& refuse(IdxIFile& file, std::string const& why) {
    // The first reason is kept, and the stream is marked as failed so that the loops above it
    // stop. readRecord then prefers this text to the stream's own message.
    if (error_ && error_->empty()) *error_ = why;
    file.vistream().setFail();
    return file;
  }

  DbObj const* cobj_;
  DbObj* obj_ = nullptr;
  DbDomain const& context_;
  std::string* error_ = nullptr;
};

// The writer the indexed file consults: this write is the content of one database, so only
// its own nodes store their global unique identifiers.
class HostIdxWriter : public DbNodeBaseIdxWriter {
 public:
  explicit HostIdxWriter(DbDatabase const& db) : db_(&db) {}
  bool writeObject(IdxOFile& file, IdxObject const& object) override {
    file << object;
    return file.good();
  }
  IdxObject const* contextObject() const override { return db_; }

 private:
  DbDatabase const* db_;
};

// ------------------------------------------------------------------------------- steps

DbObj const* asObj(DbNode const& n) { return dynamic_cast<DbObj const*>(&n); }
DbObj* asObj(DbNode& n) { return dynamic_cast<DbObj*>(&n); }

// The display name of an instance manager: the name of its placement.
HostPlacementAspect const* placementOf(DbNode const& n) {
  // Null for a node that is no object, has nothing in the slot, or has an aspect of another class
  // there.
  DbObj const* o = asObj(n);
  return o ? dynamic_cast<HostPlacementAspect const*>(o->aspect(kHostPlacementSlot)) : nullptr;
}

// Writes one node: its record, and for a database or an instance the domain below it. The
// recursion runs through writeDomain, which asks each child for its own step and runs it. Failures
// are recorded in the shared context, and a plain false travels back up.
class HostWriterStep : public HostStep {
 public:
  // The key is copied because writeDomain overwrites ctx.expectKey for every child. The caller
  // must set expectKey before it creates the step.
  HostWriterStep(HostFamily family, DbNode const& node, HostIoContext& ctx)
      : family_(family), node_(node), ctx_(ctx), key_(ctx.expectKey) {}

  bool run() override {
    IdxOFile& f = *ctx_.out;
    // Where a failure from here on is reported; fail() turns the key into text.
    ctx_.where = node_.key();
    ctx_.whereKnown = true;
    ctx_.countNode();
    switch (family_) {
      case HostFamily::database: {
        HostFileHeader header;
        header.version = static_cast<DbDatabase const&>(node_).docVersion();
        // The total stands ahead of the nodes in the file, so hostWriteDatabase has to count the
        // tree before this step runs.
        header.nodes = ctx_.total;
        f << header;
        if (!writeRecord()) return false;
        return writeDomain(static_cast<DbDomain const&>(node_));
      }
      case HostFamily::instanceMgr:
        if (!writeRecord()) return false;
        return writeDomain(static_cast<DbDomain const&>(node_));
      case HostFamily::foreign:
        return writeForeign();
      case HostFamily::object:
      case HostFamily::plainNode:
        return writeRecord();
    }
    return false;
  }

 private:
  bool writeRecord() {
    IdxOFile& f = *ctx_.out;
    DbObj const* obj = asObj(node_);
    DbNodeHeader header(node_.writeType(), key_);
    header.insertNodeIdxObjects(1);
    header.insertAttributeIdxObjects(0);
    // An object gets one specific-data object even when it has no aspects to write; its record
    // then holds the count 0.
    header.insertSpecificDataIdxObjects(obj ? 1 : 0);
    f << header;
    f << node_;
    if (obj) f << HostAspectsRecord(*obj, *ctx_.database);
    // fail() returns false, so the expression is true on success and otherwise records the failure
    // and returns false.
    return f.good() || ctx_.fail("writing node " + keyText(node_.key()) + " failed: " +
                                 f.errorMessage());
  }

  // A foreign node is written back as it was read: its header's counts and its buffers.
  bool writeForeign() {
    IdxOFile& f = *ctx_.out;
    auto const& foreign = static_cast<DbForeign const&>(node_);
    // The kept data belongs to the node's domain, so without a domain there is none to find.
    DbForeignNodeData const* data =
        node_.domain() ? foreign.getLevelNodeData(*node_.domain()) : nullptr;
    DbNodeHeader header(node_.writeType(), key_);
    if (data && data->header().idxObjectsNum() > 0) {
      header.insertNodeIdxObjects(data->header().nodeIdxObjects());
      // There is nothing to carry over here: readForeign refuses a node that stores attribute
      // objects.
      header.insertAttributeIdxObjects(0);
      header.insertSpecificDataIdxObjects(data->header().specificDataIdxObjects());
    } else {
      header.resetIdxObjectsNum();
    }
    f << header;
    if (data) {
      for (std::size_t i = 0; i < data->nodeData().length(); ++i) f << data->nodeData()[i];
    }
    return f.good() || ctx_.fail("writing node " + keyText(node_.key()) + " failed: " +
                                 f.errorMessage());
  }

  bool writeDomain(DbDomain const& d) {
    IdxOFile& f = *ctx_.out;
    // The domain's header stores the flag that this call refreshes, so it must come before the
    // header is written.
    if (!hostRefreshContainsInstMgrs(d))
      return ctx_.fail("the header of domain " + keyText(d.key()) + " cannot be brought up to date");
    f << d.header();
    // The reader takes exactly this many children, so the number must match what the iterator
    // delivers.
    f << static_cast<int>(d.numOfNodes());
    // The walk changes nothing; createIterator hands out non-const nodes, hence the cast.
    std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
    while (it->next()) {
      DbNode const& child = *it->curr();
      // A broken file ends the loop; the test after it reports the error.
      if (!f.good()) break;
      child.writeTypeAndKey(f, d);
      // The key is stored relative to the domain: a child whose key is the domain's key followed
      // by 7 is stored as 7, and makeChild puts the domain's key in front again. Set before
      // createWriter, because the step copies it on construction.
      ctx_.expectKey = child.key().subKey(d.key());
      RTAutoPtr<DbAction> writer = child.createWriter(ctx_);
      // Null when no writer was made, or when the action comes from something other than this
      // host.
      auto* step = dynamic_cast<HostStep*>(writer.get());
      if (!step) return ctx_.fail("no writer for node " + keyText(child.key()));
      if (!step->run()) return false;
    }
    return f.good() || ctx_.fail("writing domain " + keyText(d.key()) + " failed: " +
                                 f.errorMessage());
  }

  HostFamily family_;
  DbNode const& node_;
  HostIoContext& ctx_;
  ApiKey key_;  // relative to the node's domain
};

// Reads one node: its record, and for a database or an instance the domain below it. makeChild
// creates each child, tells the context which type and key to expect, and runs the child's own
// step, so the recursion follows the nesting in the file.
class HostReaderStep : public HostStep {
 public:
  // Copied at once, because the children read later overwrite both expectations in the context.
  HostReaderStep(HostFamily family, DbNode& node, HostIoContext& ctx)
      : family_(family), node_(node), ctx_(ctx), type_(ctx.expectType), key_(ctx.expectKey) {}

  bool run() override {
    ctx_.countNode();
    switch (family_) {
      case HostFamily::database:
        return readDatabase();
      case HostFamily::instanceMgr:
        if (!readRecord()) return false;
        return readDomain(static_cast<DbDomain&>(node_));
      case HostFamily::foreign:
        return readForeign();
      case HostFamily::object:
      case HostFamily::plainNode:
        return readRecord();
    }
    return false;
  }

 private:
  IdxIFile& in() { return *ctx_.in; }

  bool failRead(std::string const& what) {
    // The stream's own message is added only if the stream had failed already. The text is built
    // before fail() runs, which would mark a good stream as failed.
    return ctx_.fail(what + (in().good() ? std::string() : ": " + in().errorMessage()));
  }

  bool readDatabase() {
    HostFileHeader header;
    in() >> header;
    if (!in().good()) return failRead("not a model file: its first object is no model header");
    if (!header.magicOk) return ctx_.fail("not a model file: its first object is no model header");
    // With kFormat at 1, formats 0 and 2 are both refused.
    if (header.format < 1 || header.format > HostFileHeader::kFormat) {
      return ctx_.fail("the file is in model format " + std::to_string(header.format) +
                       "; this program reads format " + std::to_string(HostFileHeader::kFormat));
    }
    if (header.negativeCount) return ctx_.fail("the file announces a negative number of nodes");
    // The version is checked before any node is read, so a newer file fails with a clear reason
    // instead of somewhere in its content.
    if (header.version > DbDatabaseVersion()) {
      RWClassicCString number;
      header.version.getDumpString(number);
      return ctx_.fail("the file was written in version " + number.std() +
                       ", newer than this program's");
    }
    // This total serves the progress reports. How many nodes are read is decided by the count in
    // front of each domain's children.
    ctx_.total = header.nodes;
    // The database's record carries its own type and the empty key.
    type_ = node_.writeType();
    key_ = ApiKey();
    if (!readRecord()) return false;
    return readDomain(static_cast<DbDomain&>(node_));
  }

  // Reads the node header; false (failed) when it does not describe this node.
  bool readHeader(DbNodeHeader& header, int& own, int& attributes, int& specific) {
    in() >> header;
    if (!in().good()) return failRead("reading the header of node " + keyText(node_.key()));
    // The header repeats what was announced for the node. A mismatch shows that the reading
    // position and the file have come apart, and it is caught before the node's own data is
    // touched.
    if (header.type() != type_ || header.key() != key_) {
      return ctx_.fail("the header of node " + keyText(node_.key()) + " names type " +
                       std::to_string(static_cast<int>(header.type())) + " and key " +
                       keyText(header.key()));
    }
    try {
      own = header.nodeIdxObjects();
      attributes = header.attributeIdxObjects();
      specific = header.specificDataIdxObjects();
    } catch (std::out_of_range const&) {
      return ctx_.fail("the header of node " + keyText(node_.key()) + " counts no objects");
    }
    // Accepts 0 to 65536. The counts drive the loops that follow, so a damaged one is stopped
    // here.
    auto plausible = [](int n) { return n >= 0 && n <= kMaxRecordObjects; };
    if (!plausible(own) || !plausible(attributes) || !plausible(specific)) {
      return ctx_.fail("the header of node " + keyText(node_.key()) + " counts " +
                       std::to_string(own) + ", " + std::to_string(attributes) + " and " +
                       std::to_string(specific) + " objects");
    }
    return true;
  }

  // Passes over `n` objects a later writer may have added to a record.
  bool skipObjects(int n) {
    for (int i = 0; i < n; ++i) {
      // Looking ahead tells a record that is too short from an object that cannot be skipped.
      if (in().peek() != IdxIFile::Item::object)
        return ctx_.fail("node " + keyText(node_.key()) + " has fewer objects than its header counts");
      if (!in().skip()) return failRead("skipping an object of node " + keyText(node_.key()));
    }
    return true;
  }

  // The order is that of the stored record: header, node, extra own and attribute objects,
  // aspects, extra specific objects. The display name comes last because it depends on what was
  // read before.
  bool readRecord() {
    DbNodeHeader header;
    int own = 0, attributes = 0, specific = 0;
    if (!readHeader(header, own, attributes, specific)) return false;
    if (own < 1) return ctx_.fail("the record of node " + keyText(node_.key()) + " holds no node");
    if (in().peek() != IdxIFile::Item::object)
      return ctx_.fail("the record of node " + keyText(node_.key()) + " holds no node");
    in() >> node_;
    if (!in().good()) return failRead("reading node " + keyText(node_.key()));
    // The node just read names its library. The library is read here, before the rest of the
    // record and before the instance's own nodes.
    if (family_ == HostFamily::instanceMgr && !openSource()) return false;
    // The node was the first of its own objects: with 3 own and 2 attribute objects, 4 are left to
    // pass over.
    if (!skipObjects(own - 1 + attributes)) return false;
    DbObj* obj = asObj(node_);
    // An object whose header counts no specific data is accepted and simply has no aspects. For a
    // node that is no object, all its specific data is skipped below.
    if (obj && specific > 0) {
      std::string why;
      in() >> HostAspectsRecord(*obj, *ctx_.database, why);
      if (!in().good()) {
        return ctx_.fail(why.empty() ? "reading the aspects of node " + keyText(node_.key()) +
                                           ": " + in().errorMessage()
                                     : why);
      }
      --specific;
    }
    if (!skipObjects(specific)) return false;
    enterDisplayName();
    return true;
  }

  void enterDisplayName() {
    // A named node goes through its own adder. For an instance the name stands in its placement,
    // which is why this runs after the aspects are in; hostLeaveInstanceNames takes those entries
    // out again.
    if (dynamic_cast<HostNamed*>(&node_)) {
      hostRunAction(node_.createDbDisplayNameMapAdder());
    } else if (HostPlacementAspect const* p = placementOf(node_)) {
      if (DbDatabase* db = node_.database()) db->displayNamesMap().insertNode(p->name, &node_);
    }
  }

  // The instance's record named its library and opened the library's database; read that
  // database unless it has been read already.
  bool openSource() {
    auto& im = static_cast<DbInstanceMgr&>(node_);
    if (!im.hasSourceDatabase())
      return ctx_.fail("instance " + keyText(im.key()) + " names no library that can be opened");
    DbDatabase& source = im.sourceDatabaseRef().database();
    const std::string name = hostDocumentName(source.doc());
    unsigned depth = 0;
    // Follows the chain of files being read, from this one up to the first. A match means that the
    // library contains itself, directly or through others. At the end `depth` is the number of
    // files in the chain, 1 for a top-level file.
    for (HostIoContext const* c = &ctx_; c; c = c->parent, ++depth) {
      if (c->database == &source)
        return ctx_.fail("instance " + keyText(im.key()) + " instantiates '" + name +
                         "', which is being read: a library cannot contain itself");
    }
    // Comes after the cycle test on purpose: a library that is still being read may hold nodes
    // already, and would pass here as one that is finished.
    if (!ctx_.load.loadSources || !hostIsUnread(source)) return true;
    if (depth > HostIoContext::kMaxLibraryDepth)
      return ctx_.fail("libraries nested deeper than " +
                       std::to_string(HostIoContext::kMaxLibraryDepth) + " levels");
    HostLoadOptions options = ctx_.load;
    // The nested read counts its own nodes in its own context; its reports would make the caller's
    // progress jump back.
    options.progress = nullptr;
    HostIoResult nested;
    if (!hostLoadNested(source, options, nested, &ctx_))
      return ctx_.failNested(keyText(im.key()), nested);
    return true;
  }

  // Keeps the objects of an unknown type as buffers, one for one, so that writeForeign can put
  // them back. They are not interpreted.
  bool readForeign() {
    DbNodeHeader header;
    int own = 0, attributes = 0, specific = 0;
    if (!readHeader(header, own, attributes, specific)) return false;
    if (attributes != 0) {
      return ctx_.fail("node " + keyText(node_.key()) + " of type " +
                       std::to_string(static_cast<int>(type_)) +
                       " stores attribute objects, which a node of an unknown type cannot keep");
    }
    auto& foreign = static_cast<DbForeign&>(node_);
    // The data is kept for the node's own domain, the same one writeForeign asks for.
    DbForeignNodeData* level = foreign.computeLevelNodeData(*foreign.domain());
    if (!level) return ctx_.fail("node " + keyText(node_.key()) + " cannot keep its data");
    try {
      *level = DbForeignNodeData(header);
    } catch (std::out_of_range const&) {
      return ctx_.fail("the header of node " + keyText(node_.key()) + " cannot size its data");
    }
    // The length follows from the header's counts, which readHeader has already limited.
    for (std::size_t i = 0; i < level->nodeData().length(); ++i) {
      if (in().peek() != IdxIFile::Item::object)
        return ctx_.fail("node " + keyText(node_.key()) + " has fewer objects than its header counts");
      in() >> level->nodeData()[i];
      if (!in().good()) return failRead("reading node " + keyText(node_.key()));
    }
    return true;
  }

  bool readDomain(DbDomain& d) {
    // Each level of instances adds several calls to the stack, so the limit keeps a damaged or
    // extreme file from exhausting it. The database's own domain counts as the first level.
    if (ctx_.domainDepth >= HostIoContext::kMaxDomainDepth)
      return ctx_.fail("instances nested deeper than " +
                       std::to_string(HostIoContext::kMaxDomainDepth) + " levels");
    ++ctx_.domainDepth;
    const bool ok = readChildren(d);
    // Lowered on failure too, so the depth stays balanced whichever way the children end.
    --ctx_.domainDepth;
    return ok;
  }

  bool readChildren(DbDomain& d) {
    ctx_.where = d.key();
    in() >> hostMutableHeader(d);
    if (!in().good()) return failRead("reading the header of domain " + keyText(d.key()));
    int count = -1;
    in() >> count;
    if (!in().good()) return failRead("reading the node count of domain " + keyText(d.key()));
    // Every child takes far more than one byte: a larger count is damage, not data.
    if (count < 0 || static_cast<std::uint64_t>(count) > in().logicalSize())
      return ctx_.fail("domain " + keyText(d.key()) + " announces " + std::to_string(count) + " nodes");
    for (int i = 0; i < count; ++i) {
      // The previous child left its own key here; a failure before the next key is known belongs
      // to the domain.
      ctx_.where = d.key();
      DbNode::Type type = static_cast<DbNode::Type>(0);
      ApiKey relative;
      // The pair reads into `type` and `relative`, which makeChild needs next.
      IdxSpecificPair<DbNode::Type, ApiKey> pair(type, relative);
      if (in().peek() != IdxIFile::Item::object) {
        return ctx_.fail("domain " + keyText(d.key()) + " holds " + std::to_string(i) +
                         " of the " + std::to_string(count) + " nodes it announces");
      }
      in() >> pair;
      if (!in().good()) return failRead("reading the type and key of a node of domain " + keyText(d.key()));
      if (!makeChild(d, type, relative)) return false;
    }
    return true;
  }

  bool makeChild(DbDomain& d, DbNode::Type type, ApiKey const& relative) {
    ApiKey key(relative);
    key.prepend(d.key());
    ctx_.where = key;
    ctx_.whereKnown = true;
    // A child's key has exactly one part and is not null. A longer one would point into some other
    // domain.
    if (relative.length() != 1 || relative.protoNodeKey().isNull())
      return ctx_.fail("a node of domain " + keyText(d.key()) + " has the key " + keyText(relative));
    const int t = static_cast<int>(type);
    // A database is stored as the file's first record, not as a child, and a foreign node is
    // stored under the type it stands for. The negative test also keeps such a number from
    // reaching the factory.
    if (t < 0 || type == DbNode::externalDatabase || type == DbNode::internalDatabase ||
        type == DbNode::foreignNode) {
      return ctx_.fail("node " + keyText(key) + " is stored with type " + std::to_string(t) +
                       ", which no stored node has");
    }
    // Must precede the creation, which would otherwise meet a key already in use.
    if (d.domainKeyToNode(relative))
      return ctx_.fail("node " + keyText(key) + " is stored twice");
    // A type without an allocator still gets a node, a foreign one, so a model with unknown types
    // can be read and saved again.
    DbNode* child = DbNodeFactory::the().hasAllocator(t) ? d.create(type, key)
                                                         : DbForeignCreator(type, d).execute(key);
    if (!child) return ctx_.fail("no node of type " + std::to_string(t) + " can be made");
    // Both are set before createReader, since the step copies them when it is constructed.
    ctx_.expectType = type;
    ctx_.expectKey = relative;
    RTAutoPtr<DbAction> reader = child->createReader(ctx_);
    auto* step = dynamic_cast<HostStep*>(reader.get());
    if (!step) return ctx_.fail("no reader for node " + keyText(key));
    return step->run();
  }

  HostFamily family_;
  DbNode& node_;
  HostIoContext& ctx_;
  DbNode::Type type_;  // the type the node's record must carry
  ApiKey key_;         // the key, relative to the node's domain, it must carry
};

HostIoContext* contextOf(DbAction& action) { return dynamic_cast<HostIoContext*>(&action); }

// Nodes in the tree below `d` (not counting `d`).
std::uint64_t countNodes(DbDomain const& d) {
  // Direct nodes first, then those inside instances: three nodes, one of them an instance with two
  // nodes, give 5. hostWriteDatabase adds 1 for the database itself.
  std::uint64_t n = d.numOfNodes();
  std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
  while (it->next()) {
    if (it->curr()->type() == DbNode::instanceManager)
      n += countNodes(static_cast<DbDomain const&>(*it->curr()));
  }
  return n;
}

}  // namespace

// --------------------------------------------------------------------------- HostIoContext

HostIoContext::HostIoContext(IdxOFile& o, DbDatabase const& db, HostSaveOptions const& options)
    : out(&o), database(&db), save(options) {}

HostIoContext::HostIoContext(IdxIFile& i, DbDatabase& db, HostLoadOptions const& options,
                             HostIoContext const* p)
    : in(&i), database(&db), readDatabase(&db), load(options), parent(p) {}

// Records the first failure and ignores later ones, which are mostly its consequences. Returns
// false in every case, so callers can write "return ctx.fail(...)".
bool HostIoContext::fail(std::string const& what) {
  if (!error_.empty()) return false;
  error_ = what.empty() ? std::string("failed") : what;
  if (whereKnown) whereText_ = keyText(where);
  if (in) {
    // A failure the file has not seen yet is placed at its read position.
    if (in->good()) in->vistream().setFail();
    // True for either kind of failure by now, so a failed read has an offset while a failed write
    // has none.
    if (!in->good()) {
      hasOffset_ = true;
      offset_ = in->errorOffset();
    }
  }
  return false;
}

bool HostIoContext::failNested(std::string const& instance, HostIoResult const& nested) {
  if (!error_.empty()) return false;
  if (!nested.hasOffset && nested.where.empty()) {
    // The library could not be opened at all: the fault is this file's instance.
    return fail("library " + nested.file + " of instance " + instance + ": " + nested.message);
  }
  // Each level puts its instance in front, so a fault two libraries down reads "library of
  // instance X: library of instance Y: ...". File, offset and node are taken from the nested
  // result, because the place to look is in the library's file.
  error_ = "library of instance " + instance + ": " + nested.message;
  errorFile_ = nested.file;
  hasOffset_ = nested.hasOffset;
  offset_ = nested.offset;
  whereText_ = nested.where;
  return false;
}

void HostIoContext::countNode() {
  ++done;
  HostProgress const& progress = out ? save.progress : load.progress;
  // Reports at multiples of 4096 and at the announced end. The total may be too small, so the
  // larger value is passed: 4096 done of an announced 3000 is reported as 4096 of 4096.
  if (progress && (done % kProgressStep == 0 || done == total)) progress(done, std::max(done, total));
}

void HostIoContext::finish(bool ok, HostIoResult& result) const {
  result.ok = ok;
  result.nodes = done;
  if (ok) {
    result.message.clear();
    return;
  }
  result.message = error_.empty() ? std::string("failed") : error_;
  // A file named by failNested goes before this context's own, since the offset and the node refer
  // to it.
  if (!errorFile_.empty()) result.file = errorFile_;
  else if (in) result.file = in->name();
  else if (out) result.file = out->name();
  result.hasOffset = hasOffset_;
  result.offset = offset_;
  result.where = whereText_;
}

// --------------------------------------------------------------------------------- helpers

DbDomainHeader& hostMutableHeader(DbDomain const& d) {
  return const_cast<DbDomainHeader&>(d.header());
}

RTAutoPtr<DbAction> hostMakeReader(HostFamily family, DbNode& node, DbAction& action) {
  // An action that is not this host's context, or a context opened for writing, gives an empty
  // pointer; the caller reports that as a missing reader.
  HostIoContext* ctx = contextOf(action);
  if (!ctx || !ctx->in) return RTAutoPtr<DbAction>();
  return RTAutoPtr<DbAction>(new HostReaderStep(family, node, *ctx));
}

RTAutoPtr<DbAction> hostMakeWriter(HostFamily family, DbNode const& node, DbAction& action) {
  HostIoContext* ctx = contextOf(action);
  if (!ctx || !ctx->out) return RTAutoPtr<DbAction>();
  return RTAutoPtr<DbAction>(new HostWriterStep(family, node, *ctx));
}

std::string HostIoResult::text() const {
  std::string s = file.empty() ? std::string("<stream>") : file;
  if (ok) return s + ": ok";
  if (hasOffset) s += ": bad at offset " + std::to_string(offset);
  // With an offset the text is "f: bad at offset 120 (node 7): ...", without one "f: bad at node
  // 7: ...".
  if (!where.empty()) s += (hasOffset ? " (node " : ": bad at node ") + where + (hasOffset ? ")" : "");
  return s + ": " + message;
}

bool hostWriteDatabase(DbDatabase const& db, IdxOFile& file, HostSaveOptions const& options,
                       HostIoResult& result) {
  HostIdxWriter writer(db);
  // The file holds a pointer to a local object, so it must be cleared again before this function
  // returns, on failure as well.
  file.setWriter(&writer);
  HostIoContext ctx(file, db, options);
  ctx.total = 1 + countNodes(db);
  RTAutoPtr<DbAction> action = db.createWriter(ctx);
  auto* step = dynamic_cast<HostStep*>(action.get());
  bool ok = step ? step->run() : ctx.fail("no host action manager is installed");
  // Catches a write error that no step has noticed.
  if (ok && !file.good()) ok = ctx.fail("writing failed: " + file.errorMessage());
  file.setWriter(nullptr);
  ctx.finish(ok, result);
  result.bytes = file.logicalSize();
  return ok;
}

bool hostLoadNestedFromFile(DbDatabase& db, IdxIFile& file, HostLoadOptions const& options,
                            HostIoResult& result, HostIoContext const* parent) {
  // Start from an empty database: nodes left from before would make the file's nodes look as if
  // they were stored twice.
  hostResetDatabase(db);
  HostIoContext ctx(file, db, options, parent);
  bool ok = false;
  if (!file.good()) {
    ctx.fail(file.errorMessage());
  } else {
    RTAutoPtr<DbAction> action = db.createReader(ctx);
    auto* step = dynamic_cast<HostStep*>(action.get());
    ok = step ? step->run() : ctx.fail("no host action manager is installed");
    if (ok && !file.atEnd()) {
      // The last node read is not at fault, so the message names no node.
      ctx.whereKnown = false;
      ok = ctx.fail("data follows the model");
    }
  }
  // Nothing of a failed read stays: its nodes, their map entries and the libraries it opened.
  if (!ok) hostResetDatabase(db);
  ctx.finish(ok, result);
  return ok;
}

bool hostReadDatabase(DbDatabase& db, IdxIFile& file, HostLoadOptions const& options,
                      HostIoResult& result) {
  // No parent: this file is the top of the chain that openSource follows.
  return hostLoadNestedFromFile(db, file, options, result, nullptr);
}

// Removes the names of instances at every depth. They were all entered in the map of the one
// database `db`, which is therefore passed down unchanged while `d` moves.
void hostLeaveInstanceNames(DbDatabase& db, DbDomain& d) {
  std::unique_ptr<DbIterator> it(d.createIterator(nullptr));
  while (it->next()) {
    DbNode* n = it->curr();
    if (n->type() != DbNode::instanceManager) continue;
    if (HostPlacementAspect const* p = placementOf(*n)) db.displayNamesMap().removeNode(p->name, n);
    hostLeaveInstanceNames(db, static_cast<DbDomain&>(*n));
  }
}

void hostResetDatabase(DbDatabase& db) {
  // Has to come before the reset: the names are found by walking the nodes, and the reset takes
  // the nodes away.
  hostLeaveInstanceNames(db, db);
  db.reset();
}

bool hostIsUnread(DbDatabase const& db) {
  // Having no nodes is not enough: a library whose nodes were all removed still has removed
  // entries or used keys, and reading it again would undo that.
  return db.numOfNodes() == 0 && db.header().removedNodeContainer().isEmpty() &&
         db.header().keyGenerator().maxKey() == ApiProtoKey(0);
}
