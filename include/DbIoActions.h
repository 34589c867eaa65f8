// The actions of the persistence component (DbIo.h): an action the library can run, and the
// action manager that hands out the component's reader and writer steps, so that a host with
// node classes of its own saves and reopens databases without writing a serializer.
//
// A host either constructs a DbIoActionManager (or a subclass of it) as its action manager, or,
// when its own manager derives from DbActionManager directly, returns dbIoCreateReader /
// dbIoCreateWriter from its eight operations whenever the surrounding action is a load or save
// of the component (for any other action both hand out nothing).
#ifndef MODELDB_DBIOACTIONS_H
#define MODELDB_DBIOACTIONS_H

#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbAction.h"
#include "DbExport.h"

class ApiBaseObserverAct;
class DbDatabase;
class DbForeign;
class DbInstanceMgr;
class DbNode;
class DbObj;

// An action the library can run. The component runs its own steps through it, and it runs a
// node's display-name adder and remover (DbNode slots 22, 23) when these are runnable actions:
// a host node class that enters the display-name map derives its actions from this class.
class DB_EXPORT DbRunnableAction : public DbAction {
 public:
  ~DbRunnableAction() override;
  // Does the action's work; false when it failed.
  virtual bool run() = 0;
  // Runnable actions do not take part in observers: the act object is ignored.
  void applyObserverAct(ApiBaseObserverAct* act) override;

 protected:
  DbRunnableAction() = default;
  DbRunnableAction(DbRunnableAction const&) = default;
  DbRunnableAction& operator=(DbRunnableAction const&) = default;
};

// Runs `action` when it is a DbRunnableAction and returns its result; true for an empty action
// (nothing to do); false for an action of any other class, which the library cannot run.
DB_EXPORT bool dbRunAction(RTAutoPtr<DbAction> const& action);

// The component's step for `node` when `action` is a load of the component (a reader) / a save
// (a writer); an empty action otherwise. The step reads or writes the node's whole stored record
// (docs/file-format.md, "Databases") and, for a domain, its children. The caller owns it.
DB_EXPORT RTAutoPtr<DbAction> dbIoCreateReader(DbNode& node, DbAction& action);
DB_EXPORT RTAutoPtr<DbAction> dbIoCreateWriter(DbNode const& node, DbAction& action);

// An action manager whose eight operations hand out the component's steps during its loads and
// saves and nothing for any other surrounding action. Constructing one installs it (as every
// DbActionManager). A host may derive from it to hand out actions of its own for other jobs;
// for the component's jobs its operations must return what this class returns.
class DB_EXPORT DbIoActionManager : public DbActionManager {
 public:
  DbIoActionManager();
  ~DbIoActionManager() override;

  RTAutoPtr<DbAction> createNodeReader(DbNode& node, DbAction& action) override;
  RTAutoPtr<DbAction> createNodeWriter(DbNode const& node, DbAction& action) override;
  RTAutoPtr<DbAction> createObjReader(DbObj& obj, DbAction& action) override;
  RTAutoPtr<DbAction> createObjWriter(DbObj const& obj, DbAction& action) override;
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const& database, DbAction& action) override;
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& instanceMgr,
                                              DbAction& action) override;
  RTAutoPtr<DbAction> createForeignReader(DbForeign& foreign, DbAction& action) override;
  RTAutoPtr<DbAction> createForeignWriter(DbForeign const& foreign, DbAction& action) override;

  // The action that enters `node` in its database's display-name map after a load has read it,
  // and the one that takes it out before the component empties a database. The component runs
  // them with dbRunAction. Default: the node's own createDbDisplayNameMapAdder / Remover. A host
  // overrides them for nodes of the library's classes that it names (an instance manager, for
  // example, named by one of its aspects); the caller owns the result.
  virtual RTAutoPtr<DbAction> createDisplayNameAdder(DbNode& node);
  virtual RTAutoPtr<DbAction> createDisplayNameRemover(DbNode& node);
};

#endif  // MODELDB_DBIOACTIONS_H
