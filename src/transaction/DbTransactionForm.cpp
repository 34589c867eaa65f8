/*
 * Turns one node's state into an indexed file in memory and back, and keeps display names in step
 * when nodes leave or return. DbTxForm::capture writes a mask of parts, then the node, its two
 * identifiers, its aspects and its domain header; restore reads them in the same order, so a
 * change to one needs the matching change in the other. An instance's library and a foreign node's
 * data are held beside the file and put back last. DbTxNames runs the name actions for a node or
 * its subtree, and dbTxReachable tells whether a node is still attached up to its database.
 */
#include "transaction/DbTransactionForm.h"

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIOCommands.h"
#include "DbInstanceMgr.h"
#include "DbIoActions.h"
#include "DbNode.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "DbObjAspect.h"

namespace {

// What a form holds besides the identifiers (its first value).
enum Part : int {
  // The values are bits of one mask: an object that is no domain stores 1 + 2 = 3, a domain that
  // is no object 1 + 4 = 5.
  partOwn = 1,      // the node's own object
  partAspects = 2,  // an object's aspects
  partDomain = 4,   // a domain's header parts
};

constexpr unsigned int kSlots = DbAspectContainer::hierarchySize;

// The type is tested first, so that other nodes are turned away without a dynamic_cast.
DbInstanceMgr* asInstanceMgr(DbNode& node) {
  return node.type() == DbNode::instanceManager ? dynamic_cast<DbInstanceMgr*>(&node) : nullptr;
}

DbForeign* asForeign(DbNode& node) {
  return node.type() == DbNode::foreignNode ? dynamic_cast<DbForeign*>(&node) : nullptr;
}

DbDomain* asDomain(DbNode& node) {
  return node.isDomain() ? dynamic_cast<DbDomain*>(&node) : nullptr;
}

// Everything from the buffer's start, for the carried buffer of a domain.
std::string drain(std::basic_streambuf<char>* sb) {
  // Reading goes on until sgetn gives nothing: 1200 bytes arrive as 512, 512 and 176, and a fourth
  // call ends the loop. A null buffer yields an empty string.
  std::string bytes;
  if (!sb) return bytes;
  char chunk[512];
  for (;;) {
    const std::streamsize n = sb->sgetn(chunk, sizeof chunk);
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return bytes;
}

// The count precedes the aspects in the file, so the slots are walked twice: once to count, once
// to write.
void writeAspects(DbObj const& obj, IdxOFile& out) {
  int count = 0;
  for (unsigned int t = 0; t < kSlots; ++t)
    if (obj.aspect(static_cast<DbObjAspect::Type>(t))) ++count;
  out.vostream() << count;
  for (unsigned int t = 0; t < kSlots; ++t) {
    DbObjAspect const* a = obj.aspect(static_cast<DbObjAspect::Type>(t));
    if (!a) continue;
    // A foreign aspect answers foreignSecondaryType as its class, so the class to store comes from
    // writeSecondaryType, and the flag tells readAspects which of the two to compare.
    const bool foreign = a->secondaryType() == DbObjAspect::foreignSecondaryType;
    out.vostream() << static_cast<int>(t) << static_cast<int>(a->writeSecondaryType()) << foreign;
    out << *a;
  }
}

bool readAspects(DbObj& obj, IdxIFile& in, std::string& why) {
  int count = -1;
  in.vistream() >> count;
  // Each slot may occur once, so a count above kSlots cannot be valid. The slot check in the loop
  // likewise comes before `seen` is indexed.
  if (!in.good() || count < 0 || count > static_cast<int>(kSlots)) {
    why = "the aspects of node " + std::to_string(obj.protoKey().value()) + " cannot be read";
    return false;
  }
  bool seen[kSlots] = {};
  for (int i = 0; i < count; ++i) {
    int slot = -1, cls = -1;
    bool foreign = false;
    in.vistream() >> slot >> cls >> foreign;
    if (!in.good() || slot < 0 || slot >= static_cast<int>(kSlots) || seen[slot]) {
      why = "an aspect of a kept form cannot be read";
      return false;
    }
    const auto t = static_cast<DbObjAspect::Type>(slot);
    const auto s = static_cast<DbObjAspect::SecondaryType>(cls);
    DbObjAspect* a = obj.aspect(t);
    // The aspect in the slot is read again in place when it is of the kept class, so that the
    // host's pointers to it stay good; otherwise the slot gets a new one.
    const bool same = a && (foreign ? a->secondaryType() == DbObjAspect::foreignSecondaryType &&
                                          a->writeSecondaryType() == s
                                    : a->secondaryType() == s);
    // A class with an allocator gets a real aspect. One that was foreign, or whose class has no
    // allocator now, gets a foreign aspect that stands in for it.
    if (!same) {
      if (!foreign && DbObjAspectFactory::the().hasAllocator(s)) {
        a = obj.createAspect(t, s);
      } else {
        a = DbForeignAspectCreator(obj, t, s).execute();
        auto* fa = dynamic_cast<DbForeignAspect*>(a);
        // The database has to be added before the aspect is read below, so that the aspect has
        // this context during the read.
        if (fa && obj.database()) fa->addReadContextDomain(*obj.database());
      }
    }
    if (!a) {
      why = "no aspect of class " + std::to_string(cls) + " can be made for slot " +
            std::to_string(slot);
      return false;
    }
    in >> *a;
    if (!in.good()) {
      why = "reading an aspect in slot " + std::to_string(slot) + ": " + in.errorMessage();
      return false;
    }
    seen[slot] = true;
  }
  // Slots the form does not name were empty at capture, so an aspect added since then is deleted.
  // This runs only once every kept aspect has been read.
  for (unsigned int t = 0; t < kSlots; ++t)
    if (!seen[t]) obj.deleteAspect(static_cast<DbObjAspect::Type>(t));
  return true;
}

}  // namespace

DbTxForm::DbTxForm() = default;

DbTxForm::~DbTxForm() = default;

bool DbTxForm::capture(DbNode& node, std::string& why) {
  DbInstanceMgr* im = asInstanceMgr(node);
  DbObj* obj = dynamic_cast<DbObj*>(&node);
  DbDomain* domain = asDomain(node);
  int parts = 0;
  // An instance manager with a source database is not written as an object; source_ carries its
  // library instead. Its identifiers and any aspects are still stored.
  if (!(im && im->hasSourceDatabase())) parts |= partOwn;
  if (obj) parts |= partAspects;
  if (domain) parts |= partDomain;

  file_.clear();
  {
    IdxOFile out(&file_, IdxFile::portableBinary, "undo history");
    out.vostream() << parts;
    if (parts & partOwn) out << node;
    out << IdxSpecificObject<ApiGlobalUniqueId const>(node.globalUniqueId());
    out << IdxSpecificObject<RWClassicCString const>(node.relStringId());
    if (obj) writeAspects(*obj, out);
    if (domain) {
      out.vostream() << static_cast<int>(static_cast<DbDomain const*>(domain)->header().doesContainInstanceMgrs());
      out << drain(domain->carriedBufferForReading());
    }
    // Closing is part of the write: an error that shows up only here still makes the capture fail.
    if (!out.close()) {
      why = "the form of node " + std::to_string(node.protoKey().value()) +
            " cannot be kept: " + out.errorMessage();
      return false;
    }
  }
  // Cleared first, so that a form captured a second time keeps no library from the first.
  source_.reset();
  if (im && im->hasSourceDatabase()) {
    DbDatabaseRef& ref = im->sourceDatabaseRef();
    if (!ref.isValid()) {
      why = "the library of an instance is closed";
      return false;
    }
    DbDatabase& library = ref.database();
    source_.reset(new DbDatabaseRef(library.doc(), library.databaseMgr(), nullptr));
  }
  foreign_.reset();
  // Without data at the node's own level foreign_ stays null, which restore takes to mean that any
  // data found there later must be emptied.
  if (DbForeign* f = asForeign(node)) {
    if (DbForeignNodeData const* data = f->getLevelNodeData(*f->domain()))
      foreign_.reset(new DbForeignNodeData(*data));
  }
  return true;
}

bool DbTxForm::restore(DbNode& node, std::string& why) {
  auto fail = [&](std::string const& what) {
    why = "node " + std::to_string(node.protoKey().value()) + ": " + what;
    return false;
  };
  // The buffer was last filled by a writer, so it is switched to input before the reader is made.
  file_.resetAsInputStreamBuf();
  IdxIFile in(&file_, "undo history");
  int parts = 0;
  in.vistream() >> parts;
  if (!in.good()) return fail("its kept form cannot be read: " + in.errorMessage());
  if (parts & partOwn) {
    in >> node;
    if (!in.good()) return fail("its read slot failed: " + in.errorMessage());
  }
  // The identifiers come back through the commands that read them from a file, which also
  // move the node's entries in the identity maps: to a cleared identifier as well.
  DbNodeGlobalUniqueIdIOCommand gid;
  DbNodeRelStringIdIOCommand rsid;
  // The order must be that of capture. When the first read fails, the second is skipped, as the
  // stream no longer stands at its value. Both commands ignore the number passed to them.
  if (!gid.readData(node, 1, in) || !rsid.readData(node, 2, in))
    return fail("its identifiers cannot be read: " + in.errorMessage());
  if (parts & partAspects) {
    auto* obj = dynamic_cast<DbObj*>(&node);
    if (!obj) return fail("a kept form with aspects belongs to an object");
    std::string what;
    if (!readAspects(*obj, in, what)) return fail(what);
  }
  if (parts & partDomain) {
    DbDomain* domain = asDomain(node);
    if (!domain) return fail("a kept form with a domain header belongs to a domain");
    int flag = -1;
    std::string carried;
    in.vistream() >> flag;
    in >> carried;
    if (!in.good() || !domain->restoreContainsInstanceMgrs(
                          static_cast<DbDomainHeader::DoesContainInstanceManagersEnum>(flag)))
      return fail("its domain header cannot be read");
    std::basic_streambuf<char>* sb = domain->carriedBufferForWriting();
    // The buffer must exist even when nothing was carried, and a short write counts as a failure.
    const auto n = static_cast<std::streamsize>(carried.size());
    if (!sb || (n > 0 && sb->sputn(carried.data(), n) != n))
      return fail("its carried buffer cannot be written");
  }
  if (source_) {
    DbInstanceMgr* im = asInstanceMgr(node);
    if (!im) return fail("a kept library belongs to an instance");
    if (!source_->isValid()) return fail("its library was closed");
    // An instance that already refers to the kept library is left alone; the library is set only
    // when there is none or another one.
    if (!im->hasSourceDatabase() || !(im->sourceDatabaseRef() == *source_))
      im->setSourceDatabase(source_->database().doc());
  }
  if (DbForeign* f = asForeign(node)) {
    DbDomain const& own = *f->domain();
    // With neither kept nor present data nothing is done, so no empty entry is asked for. Data
    // present now but not at capture is overwritten with a default value.
    if (foreign_ || f->getLevelNodeData(own)) {
      DbForeignNodeData* data = f->computeLevelNodeData(own);
      if (!data) return fail("its data cannot be kept");
      *data = foreign_ ? *foreign_ : DbForeignNodeData();
    }
  }
  return true;
}

// Counts the file and the foreign buffers only; the library behind source_ is not included.
std::size_t DbTxForm::bytes() const {
  std::size_t n = file_.size();
  if (foreign_) {
    for (std::size_t i = 0; i < foreign_->nodeData().length(); ++i)
      n += foreign_->nodeData()[i].size();
  }
  return n;
}

// ------------------------------------------------------------------------------- names

bool dbTxReachable(DbNode const& node) {
  // The walk ends at a database, which is its own domain. Each lookup compares the pointer as well
  // as the key, so a different node found under the same key does not count. A node two levels
  // below its database takes two lookups.
  for (DbNode const* n = &node; n->domain() && n->domain() != n; n = n->domain()) {
    DbDomain const& d = *n->domain();
    if (d.header().nodeContainer().findNode(n->protoKey()) != n) return false;
  }
  return true;
}

// The cast gives null when no manager is installed or it is of another kind, and run then takes
// the actions from the node itself.
DbTxNames::DbTxNames() : io_(dynamic_cast<DbIoActionManager*>(DbActionManager::manager_)) {}

bool DbTxNames::leave(DbNode& node, bool below) { return run(node, false, below); }

bool DbTxNames::enter(DbNode& node, bool below) { return run(node, true, below); }

bool DbTxNames::run(DbNode& node, bool enter, bool below) {
  RTAutoPtr<DbAction> action =
      io_ ? (enter ? io_->createDisplayNameAdder(node) : io_->createDisplayNameRemover(node))
          : (enter ? node.createDbDisplayNameMapAdder() : node.createDbDisplayNameMapRemover());
  // Most nodes have no name: an empty action, nothing to run.
  bool ok = action.isNull() || dbRunAction(action);
  if (!below || !node.isDomain()) return ok;
  DbDomain* d = dynamic_cast<DbDomain*>(&node);
  if (!d) return ok;
  // The recursive call stands before `&& ok`, so one failure does not stop the walk: the remaining
  // children still get their actions, and the answer is false in the end.
  DbNodeContainerIterator it(*d);
  while (it()) ok = run(*it.currentNode(), enter, true) && ok;
  return ok;
}
