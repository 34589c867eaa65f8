// A small host for the transaction tests and sweeps: named parts (plain nodes) and assemblies
// (objects with two aspect classes and a counting observer), a model and two libraries held in
// memory by a manager of their own, and the verbs the tests are written in: build a model, save
// it to bytes, and check that its display-name and identity maps agree with its nodes.
//
// The node and aspect classes use type values 61-62 of their own, so that they meet no other
// test classes (or the reference host's) in one executable.
#ifndef MODELDB_TESTS_SUPPORT_TX_MODEL_H
#define MODELDB_TESTS_SUPPORT_TX_MODEL_H

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/api/ApiObserver.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbAction.h"
#include "DbDatabaseMgr.h"
#include "DbIdxBufList.h"
#include "DbIoActions.h"
#include "DbNode.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "DbObjObserver.h"

class DbDatabase;
class DbDomain;
class DbInstanceMgr;
class RWvistream;
class RWvostream;

constexpr DbNode::Type kTxPartType = static_cast<DbNode::Type>(61);
constexpr DbNode::Type kTxAssemblyType = static_cast<DbNode::Type>(62);
constexpr DbObjAspect::Type kTxFinishSlot = static_cast<DbObjAspect::Type>(2);
constexpr DbObjAspect::Type kTxLoadSlot = static_cast<DbObjAspect::Type>(5);
constexpr DbObjAspect::SecondaryType kTxFinishClass = static_cast<DbObjAspect::SecondaryType>(61);
constexpr DbObjAspect::SecondaryType kTxLoadClass = static_cast<DbObjAspect::SecondaryType>(62);

// What parts and assemblies share: a name, which is their display name while they are entered.
class TxNamed {
 public:
  RWClassicWString name;
  bool named = false;  // entered in the display-name map under `name`
};

// A plain node with a name and a weight. Reading the name kUnreadable fails the stream, as a
// host's read slot does when it meets data it cannot take.
class TxPart : public DbNode, public TxNamed {
 public:
  static constexpr char16_t const* kUnreadable = u"Unreadable";

  ~TxPart() override;
  Type type() const override { return kTxPartType; }
  bool isDbObj() const override { return false; }
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override;
  RTAutoPtr<DbAction> createDbDisplayNameMapRemover() override;
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  double weight = 0;
};

// An object with a name and a bay number.
class TxAssembly : public DbObj, public TxNamed {
 public:
  ~TxAssembly() override;
  Type type() const override { return kTxAssemblyType; }
  bool isDbObj() const override { return true; }
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override;
  RTAutoPtr<DbAction> createDbDisplayNameMapRemover() override;
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  int bay = 0;
};

// A surface finish (slot 2) and a load (slot 5).
class TxFinish : public DbObjAspect {
 public:
  Type type() const override { return kTxFinishSlot; }
  SecondaryType secondaryType() const override { return kTxFinishClass; }
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  RWClassicCString code;
};

class TxLoad : public DbObjAspect {
 public:
  Type type() const override { return kTxLoadSlot; }
  SecondaryType secondaryType() const override { return kTxLoadClass; }
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  double kg = 0;
};

// Counts the runs of an object's observers and remembers the last data's text.
class TxCountingAct : public ApiBaseObserverAct {
 public:
  int runs = 0;
  std::string last;
};

class TxWatch : public DbTypedObjObserver<TxWatch> {
 public:
  explicit TxWatch(TxCountingAct* act) : DbTypedObjObserver(id(), act) {}
  static ApiObjObserverId const& id();

 private:
  bool act(DbObj& obj, ApiObjObserverData const& data, DbAction& action) override;
};

// The node's name as a part or an assembly; nullptr for any other node.
TxNamed* txNamed(DbNode& node);
TxNamed const* txNamed(DbNode const& node);
// Renames a part or an assembly, and its display-name entry when it has one.
void txRename(DbNode& node, RWClassicWString const& name);

// dbInit and the classes above (again after a test removed them).
void txRegisterClasses();

// A manager of its own holding a model and two libraries (each with a few nodes and an aspect
// of its own, so that instances have prototype aspects), all in memory, with the persistence
// component's action manager installed.
class TxWorld {
 public:
  TxWorld();
  ~TxWorld();
  TxWorld(TxWorld const&) = delete;
  TxWorld& operator=(TxWorld const&) = delete;

  DbDatabaseMgr& mgr() { return *mgr_; }
  DbDatabase& model();
  DbDatabase& library(int i);
  ApiDocumentRef const& libraryDoc(int i) const { return libraryDocs_[i]; }

  // New named nodes in `d` (owned by it), made by the domain directly (no transaction).
  TxPart* addPart(DbDomain& d, RWClassicWString const& name, double weight);
  TxAssembly* addAssembly(DbDomain& d, RWClassicWString const& name, int bay);
  DbInstanceMgr* addInstance(DbDomain& d, int library);

  // A model of about `nodes` nodes: parts and assemblies (every other one with a finish, every
  // third with a load), a few with global unique identifiers, and every tenth node an instance
  // holding two named children, one with a relative string identifier. Names come from
  // names(); identifiers given are remembered in gids().
  void build(int nodes);

  // The saved form of `db`, as dbWriteDatabase writes it; empty when the save fails.
  std::string bytes(DbDatabase const& db) const;
  // Problems of `db`'s maps, one line each (empty when none): every live named node entered
  // under its name and under no other of names(); no removed node, no destroyed one, entered
  // anywhere; every live node with a global unique identifier (or, in an instance, a relative
  // string identifier) found under it in its map, and (when `thorough`) no identifier of gids()
  // / rsids() mapped to a node that is not live with it.
  std::string check(DbDatabase& db, bool thorough = true) const;

  // The names every node takes, and the identifiers handed out so far.
  static std::vector<RWClassicWString> const& names();
  std::vector<ApiGlobalUniqueId>& gids() { return gids_; }
  std::vector<RWClassicCString>& rsids() { return rsids_; }
  // A fresh identifier, remembered.
  ApiGlobalUniqueId newGid();
  RWClassicCString newRsid();

 private:
  DbIoActionManager actions_;
  DbDatabaseMgr::FreshPtr mgr_;
  DbIdxBufList files_[3];
  ApiDocumentRef modelDoc_;
  ApiDocumentRef libraryDocs_[2];
  std::vector<std::unique_ptr<DbDatabaseRef>> refs_;
  std::vector<ApiGlobalUniqueId> gids_;
  std::vector<RWClassicCString> rsids_;
  int rsidCount_ = 0;
};

// The live nodes of `d` and of every instance below it, in walk order.
std::vector<DbNode*> txLiveNodes(DbDomain& d);
// The removed nodes of `d` and of every domain below it (live or removed).
std::vector<DbNode*> txRemovedNodes(DbDomain& d);

#endif  // MODELDB_TESTS_SUPPORT_TX_MODEL_H
