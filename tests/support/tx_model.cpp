/*
 * Implements the node, aspect and observer classes of the transaction tests and the in-memory
 * world that owns their databases. Display names go through one action class, whose flag on the
 * node records whether an entry exists; the adders, the removers and the destructors share it.
 * TxWorld registers the classes, opens a model and two libraries, and fills them through the
 * domains directly. It also remembers each identifier it hands out, so that check() can later look
 * for stale map entries. That check walks the live and removed nodes and compares them with the
 * maps.
 */
#include "support/tx_model.h"

#include <algorithm>
#include <iterator>
#include <map>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/slist.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDisplayNamesMap.h"
#include "DbDocument.h"
#include "DbDomain.h"
#include "DbIdentityMaps.h"
#include "DbInit.h"
#include "DbInstanceMgr.h"
#include "DbIo.h"
#include "DbNodeFactory.h"

namespace {

// Enters a named node in its database's display-name map, or takes it out.
class TxNameAction : public DbRunnableAction {
 public:
  TxNameAction(DbNode& node, TxNamed& named, bool enter)
      : node_(node), named_(named), enter_(enter) {}
  bool run() override {
    // A node outside a domain or database has no map to change; the action then fails and leaves
    // the flag as it was.
    DbDatabase* db = node_.domain() ? node_.database() : nullptr;
    if (!db) return false;
    // The flag makes repeats harmless: entering twice inserts once, and removing a node that was
    // not entered leaves the map alone. Both calls use the current name as the key, so an entered
    // node must not have its name changed behind the map's back.
    if (enter_ && !named_.named) db->displayNamesMap().insertNode(named_.name, &node_);
    if (!enter_ && named_.named) db->displayNamesMap().removeNode(named_.name, &node_);
    named_.named = enter_;
    return true;
  }

 private:
  DbNode& node_;
  TxNamed& named_;
  bool enter_;
};

void writeName(RWvostream& os, RWClassicWString const& name) { name.saveOn(os); }

}  // namespace

// Takes the entry out while the name and the DbNode base still exist, so that the map keeps no
// pointer to a destroyed node. The result is ignored because a node without a database has nothing
// to take out.
TxPart::~TxPart() { TxNameAction(*this, *this, false).run(); }

// The action keeps references to this node, so it must not be run after the node is gone.
RTAutoPtr<DbAction> TxPart::createDbDisplayNameMapAdder() {
  return RTAutoPtr<DbAction>(new TxNameAction(*this, *this, true));
}

RTAutoPtr<DbAction> TxPart::createDbDisplayNameMapRemover() {
  return RTAutoPtr<DbAction>(new TxNameAction(*this, *this, false));
}

RWvostream& TxPart::write(RWvostream& os) const {
  writeName(os, name);
  return os << weight;
}

RWvistream& TxPart::read(RWvistream& is) {
  name.restoreFrom(is);
  is >> weight;
  // The stream fails only after both fields have been read, so the object already holds the name
  // and weight at that point.
  if (name == RWClassicWString(kUnreadable)) is.setFail();
  return is;
}

TxAssembly::~TxAssembly() { TxNameAction(*this, *this, false).run(); }

RTAutoPtr<DbAction> TxAssembly::createDbDisplayNameMapAdder() {
  return RTAutoPtr<DbAction>(new TxNameAction(*this, *this, true));
}

RTAutoPtr<DbAction> TxAssembly::createDbDisplayNameMapRemover() {
  return RTAutoPtr<DbAction>(new TxNameAction(*this, *this, false));
}

RWvostream& TxAssembly::write(RWvostream& os) const {
  writeName(os, name);
  return os << bay;
}

RWvistream& TxAssembly::read(RWvistream& is) {
  name.restoreFrom(is);
  return is >> bay;
}

RWvostream& TxFinish::write(RWvostream& os) const {
  code.saveOn(os);
  return os;
}

RWvistream& TxFinish::read(RWvistream& is) {
  code.restoreFrom(is);
  return is;
}

RWvostream& TxLoad::write(RWvostream& os) const { return os << kg; }

RWvistream& TxLoad::read(RWvistream& is) { return is >> kg; }

ApiObjObserverId const& TxWatch::id() {
  static const ApiObjObserverId watch("tx watch", 61);
  return watch;
}

bool TxWatch::act(DbObj&, ApiObjObserverData const& data, DbAction& action) {
  // The cast relies on the constructor, which accepts nothing but a TxCountingAct. A null act
  // skips the counting, yet is still passed to the action below.
  if (auto* counting = static_cast<TxCountingAct*>(observerAct())) {
    ++counting->runs;
    counting->last = data.text();
  }
  action.applyObserverAct(observerAct());
  return true;
}

// The type value is tested before the cast, so a node of another type gives nullptr, as does a
// node that uses one of these type values but has a different class.
TxNamed* txNamed(DbNode& node) {
  if (node.type() == kTxPartType) return dynamic_cast<TxPart*>(&node);
  if (node.type() == kTxAssemblyType) return dynamic_cast<TxAssembly*>(&node);
  return nullptr;
}

TxNamed const* txNamed(DbNode const& node) { return txNamed(const_cast<DbNode&>(node)); }

void txRename(DbNode& node, RWClassicWString const& name) {
  TxNamed* named = txNamed(node);
  if (!named) return;
  // The map must be told first, while named->name still holds the old name it is filed under. A
  // node that is not entered just gets the new name.
  if (named->named && node.database())
    node.database()->displayNamesMap().renameNode(named->name, &node, name);
  named->name = name;
}

void txRegisterClasses() {
  dbInit();
  // The constructors of these locals do the registering; the variables are not used again.
  RTObjAllocator<DbNode, TxPart> parts(kTxPartType);
  RTObjAllocator<DbNode, TxAssembly> assemblies(kTxAssemblyType);
  RTObjAllocator<DbObjAspect, TxFinish> finishes(kTxFinishClass);
  RTObjAllocator<DbObjAspect, TxLoad> loads(kTxLoadClass);
}

// --------------------------------------------------------------------------------- TxWorld

TxWorld::TxWorld() : mgr_(DbDatabaseMgr::createFresh()) {
  // The classes must be registered before addPart and createAspect below ask for them by type
  // value.
  txRegisterClasses();
  modelDoc_ = ApiDocumentRef(new DbInMemoryDocument(&files_[0]));
  libraryDocs_[0] = ApiDocumentRef(new DbInMemoryDocument(&files_[1]));
  libraryDocs_[1] = ApiDocumentRef(new DbInMemoryDocument(&files_[2]));
  // The order fixes the indexes that model() and library() use: refs_[0] is the model, refs_[1]
  // and refs_[2] are the libraries.
  for (ApiDocumentRef const* doc : {&modelDoc_, &libraryDocs_[0], &libraryDocs_[1]})
    refs_.push_back(dbCreateDatabase(*doc, *mgr_));
  for (int i = 0; i < 2; ++i) {
    DbDatabase& lib = library(i);
    // Library 0 takes names 0 to 2 (Frame, Bracket, Clamp) and library 1 names 3 to 5 (Gripper,
    // Rail, Base), with weights 0, 1 and 2 in each.
    for (int k = 0; k < 3; ++k) addPart(lib, names()[static_cast<std::size_t>(k + 3 * i)], k);
    static_cast<TxFinish*>(lib.createAspect(kTxFinishSlot, kTxFinishClass))->code =
        i ? "anodised" : "painted";
  }
}

TxWorld::~TxWorld() {
  // The references go while their manager still exists. The manager is then reset by hand because
  // files_ and the documents are declared after it, and implicit destruction would take them away
  // first.
  refs_.clear();
  mgr_.reset();
}

DbDatabase& TxWorld::model() { return refs_[0]->database(); }

DbDatabase& TxWorld::library(int i) { return refs_[static_cast<std::size_t>(1 + i)]->database(); }

TxPart* TxWorld::addPart(DbDomain& d, RWClassicWString const& name, double weight) {
  auto* p = dynamic_cast<TxPart*>(d.create(kTxPartType));
  if (!p) return nullptr;
  p->name = name;
  p->weight = weight;
  // Runs last because the action reads the name at the time it runs.
  dbRunAction(p->createDbDisplayNameMapAdder());
  return p;
}

TxAssembly* TxWorld::addAssembly(DbDomain& d, RWClassicWString const& name, int bay) {
  auto* a = dynamic_cast<TxAssembly*>(d.create(kTxAssemblyType));
  if (!a) return nullptr;
  a->name = name;
  a->bay = bay;
  dbRunAction(a->createDbDisplayNameMapAdder());
  return a;
}

DbInstanceMgr* TxWorld::addInstance(DbDomain& d, int lib) {
  // `lib` must be 0 or 1, as it indexes libraryDocs_ directly.
  auto* im = dynamic_cast<DbInstanceMgr*>(d.create(DbNode::instanceManager));
  if (im) im->setSourceDatabase(libraryDocs_[lib]);
  return im;
}

void TxWorld::build(int nodes) {
  DbDatabase& db = model();
  auto const& pool = names();
  for (int i = 0; i < nodes; ++i) {
    // Names repeat after 24 nodes, so index 24 is Frame again and larger models have several nodes
    // under one name.
    RWClassicWString const& name = pool[static_cast<std::size_t>(i) % pool.size()];
    // Index 9 makes an instance of library 0 holding part Tray and assembly Guard. These three
    // nodes stand for indexes 9, 10 and 11, so the loop goes on at 12; index 19 does the same with
    // library 1. An instance is never cut short, so build(10) makes 12 nodes.
    if (i % 10 == 9) {
      DbInstanceMgr* im = addInstance(db, (i / 10) % 2);
      TxPart* p = addPart(*im, name, i);
      p->assignRelStringId(newRsid());
      addAssembly(*im, pool[static_cast<std::size_t>(i + 1) % pool.size()], i);
      i += 2;
    } else if (i % 2) {
      TxAssembly* a = addAssembly(db, name, i);
      static_cast<TxFinish*>(a->createAspect(kTxFinishSlot, kTxFinishClass))->code = "raw";
      // Index 3 gives an assembly with a finish and a load of 3 kg; index 1 gives one with a
      // finish only.
      if (i % 3 == 0) static_cast<TxLoad*>(a->createAspect(kTxLoadSlot, kTxLoadClass))->kg = i;
    } else {
      TxPart* p = addPart(db, name, i * 0.5);
      if (i % 4 == 0) p->assignGlobalUniqueId(newGid());
    }
  }
}

std::string TxWorld::bytes(DbDatabase const& db) const {
  IdxBuf buf;
  DbIoResult r;
  {
    // The inner scope ends the stream before the buffer is read. A failed close counts as a failed
    // save, just like a failed write.
    IdxOFile out(&buf);
    if (!dbWriteDatabase(db, out, DbSaveOptions(), r) || !out.close()) return std::string();
  }
  return buf.str();
}

std::vector<RWClassicWString> const& TxWorld::names() {
  static const std::vector<RWClassicWString> pool = {
      u"Frame",   u"Bracket", u"Clamp",  u"Gripper", u"Rail",   u"Base",    u"Arm",
      u"Spindle", u"Fixture", u"Tray",   u"Guard",   u"Feeder", u"Sensor",  u"Table",
      u"Column",  u"Head",    u"Slide",  u"Motor",   u"Belt",   u"Hopper", u"Chute",
      u"Lamp",    u"Panel",   u"Door"};
  return pool;
}

ApiGlobalUniqueId TxWorld::newGid() {
  gids_.push_back(ApiGlobalUniqueId::generate());
  return gids_.back();
}

RWClassicCString TxWorld::newRsid() {
  // The number comes from a counter and not from the size of rsids_, which callers can change
  // through rsids(), so the strings "rs1", "rs2" and so on do not repeat within a world.
  rsids_.push_back(RWClassicCString(("rs" + std::to_string(++rsidCount_)).c_str()));
  return rsids_.back();
}

namespace {

// With `removed` false, lists each contained node before the contents of its domain. With
// `removed` true, lists only parked nodes, but still descends into live and parked domains to find
// more of them. Nodes still contained in a parked domain are therefore not listed themselves.
void walk(DbDomain& d, bool removed, std::vector<DbNode*>& out) {
  if (removed) {
    DbNodeContainerIterator parked(const_cast<DbNodeContainer&>(
        static_cast<DbDomain const&>(d).header().removedNodeContainer()));
    while (parked()) {
      out.push_back(parked.currentNode());
      if (auto* sub = dynamic_cast<DbDomain*>(parked.currentNode())) walk(*sub, true, out);
    }
  }
  DbNodeContainerIterator it(d);
  while (it()) {
    DbNode* n = it.currentNode();
    if (!removed) out.push_back(n);
    if (n->isDomain()) {
      if (auto* sub = dynamic_cast<DbDomain*>(n)) walk(*sub, removed, out);
    }
  }
}

}  // namespace

std::vector<DbNode*> txLiveNodes(DbDomain& d) {
  std::vector<DbNode*> out;
  walk(d, false, out);
  return out;
}

std::vector<DbNode*> txRemovedNodes(DbDomain& d) {
  std::vector<DbNode*> out;
  walk(d, true, out);
  return out;
}

std::string TxWorld::check(DbDatabase& db, bool thorough) const {
  std::string problems;
  auto problem = [&problems](std::string const& p) { problems += p + "\n"; };
  auto keyText = [](DbNode const& n) {
    std::string s;
    for (unsigned int i = 0; i < n.key().length(); ++i)
      s += (i ? "," : "") + std::to_string(n.key()[i].value());
    return "(" + s + ")";
  };
  const std::vector<DbNode*> live = txLiveNodes(db);
  // Pointers found in the maps may belong to destroyed nodes, so they are looked up here by
  // address before anything reads through them.
  const std::set<DbNode const*> isLive(live.begin(), live.end());
  std::vector<DbInstanceMgr*> instances;

  // Display names.
  std::map<std::u16string, std::set<DbNode const*>> expected;
  for (DbNode* n : live) {
    if (TxNamed const* named = txNamed(*n)) expected[named->name.std()].insert(n);
  }
  // The map is probed by name, not listed, so entries under names outside names() are not seen.
  for (RWClassicWString const& name : names()) {
    RWClassicTValSlist<DbNode*> listed;
    std::set<DbNode const*> entered;
    if (db.displayNamesMap().getDbNodesByName(name, listed)) {
      for (DbNode* n : listed) entered.insert(n);
    }
    for (DbNode const* n : entered)
      if (!isLive.count(n)) problem("a node that is not live is entered under " + name.toUtf8());
    // A pool name that no live node bears yields an empty set here, and so no complaint.
    for (DbNode const* n : expected[name.std()])
      if (!entered.count(n)) problem("node " + keyText(*n) + " is not entered under " + name.toUtf8());
  }
  for (DbNode* n : txRemovedNodes(db)) {
    TxNamed const* named = txNamed(*n);
    if (named && named->named) problem("removed node " + keyText(*n) + " is still entered");
  }

  // Identity maps.
  for (DbNode* n : live) {
    if (n->type() == DbNode::instanceManager) instances.push_back(static_cast<DbInstanceMgr*>(n));
    DbDomain* d = n->domain();
    // A node directly inside an instance is looked up in that instance's own maps, others in the
    // database's.
    auto* im = d->type() == DbNode::instanceManager ? static_cast<DbInstanceMgr*>(d) : nullptr;
    if (!n->globalUniqueId().isNull()) {
      DbNode* found = nullptr;
      DbGlobalUniqueIdToNodeMap const& map = im ? im->globalUniqueIdMap() : db.globalUniqueIdMap();
      if (!map.getDbNodeById(n->globalUniqueId(), found) || found != n)
        problem("node " + keyText(*n) + " is not found under its global unique identifier");
    }
    if (im && !n->relStringId().isNull()) {
      DbNode* found = nullptr;
      if (!im->relStringIdMap().getDbNodeById(n->relStringId(), found) || found != n)
        problem("node " + keyText(*n) + " is not found under its relative string identifier");
    }
  }
  // An identifier missing from the map is fine here, since its node may be gone. One that is
  // present must lead to a live node that still bears it.
  auto checkGid = [&](DbGlobalUniqueIdToNodeMap const& map, ApiGlobalUniqueId const& g) {
    DbNode* found = nullptr;
    if (!map.getDbNodeById(g, found)) return;
    if (!isLive.count(found)) problem("a global unique identifier maps to a node that is not live");
    else if (!(found->globalUniqueId() == g)) problem("node " + keyText(*found) + " is mapped under an identifier it does not have");
  };
  // The remaining pass looks up every remembered global identifier in the database and in each
  // instance: 10 identifiers and 4 instances take 50 lookups.
  if (!thorough) return problems;
  for (ApiGlobalUniqueId const& g : gids_) {
    checkGid(db.globalUniqueIdMap(), g);
    for (DbInstanceMgr* im : instances) checkGid(im->globalUniqueIdMap(), g);
  }
  for (RWClassicCString const& s : rsids_) {
    for (DbInstanceMgr* im : instances) {
      DbNode* found = nullptr;
      if (!im->relStringIdMap().getDbNodeById(s, found)) continue;
      if (!isLive.count(found)) problem("a relative string identifier maps to a node that is not live");
      else if (found->relStringId() != s) problem("node " + keyText(*found) + " is mapped under a string it does not have");
    }
  }
  return problems;
}
