// Reader and writer actions: the host's workers that read and write node contents, and the
// process-wide action manager that hands them out to each node class.
#ifndef MODELDB_DBACTION_H
#define MODELDB_DBACTION_H

#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbExport.h"

class ApiBaseObserverAct;
class DbNode;
class DbObj;
class DbDatabase;
class DbInstanceMgr;
class DbForeign;

// One read or write job of the host, created by the action manager for one node. Observers act
// through it. Slot order: 0 destructor, 1 applyObserverAct.
class DB_EXPORT DbAction {
 public:
  virtual ~DbAction();
  // Does the work of an observer's act object; `act` may be null (an observer without one) and
  // is never owned.
  virtual void applyObserverAct(ApiBaseObserverAct* act) = 0;

  // An action has no state of its own: copying copies nothing.
  DbAction(const DbAction&) = default;
  DbAction& operator=(const DbAction&) = default;

 protected:
  DbAction() = default;
};

// The host's factory of actions. Constructing one installs it as the process-wide manager
// (replacing, not destroying, an earlier one); destroying the installed one uninstalls it.
// Every operation returns a new action owned by the caller, or an empty pointer when the host
// has nothing to do for that node. Slot order: 0 destructor, 1-8 as declared below.
class DB_EXPORT DbActionManager {
 public:
  // The installed manager; null at load time and after the installed manager is destroyed.
  // Not locked: the host installs its manager before it uses the library.
  static DbActionManager* manager_;

  // REQUIRES: a manager is installed (manager_ is not null).
  static DbActionManager& the();

  // A copy is not installed.
  DbActionManager(const DbActionManager&);
  // Copies nothing; the installation stays as it is.
  DbActionManager& operator=(const DbActionManager&);
  // Uninstalls this manager if it is the installed one; otherwise changes nothing.
  virtual ~DbActionManager();

  // Slot 1: for DbNode::createReader.
  virtual RTAutoPtr<DbAction> createNodeReader(DbNode& node, DbAction& action) = 0;
  // Slot 2: for DbNode::createWriter.
  virtual RTAutoPtr<DbAction> createNodeWriter(const DbNode& node, DbAction& action) = 0;
  // Slot 3: for DbObj::createReader (also domains and databases).
  virtual RTAutoPtr<DbAction> createObjReader(DbObj& obj, DbAction& action) = 0;
  // Slot 4: for DbObj::createWriter (also domains and instance managers).
  virtual RTAutoPtr<DbAction> createObjWriter(const DbObj& obj, DbAction& action) = 0;
  // Slot 5: for DbDatabase::createWriter.
  virtual RTAutoPtr<DbAction> createDatabaseWriter(const DbDatabase& database,
                                                   DbAction& action) = 0;
  // Slot 6: for DbInstanceMgr::createReader.
  virtual RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& instanceMgr,
                                                      DbAction& action) = 0;
  // Slot 7: for DbForeign::createReader.
  virtual RTAutoPtr<DbAction> createForeignReader(DbForeign& foreign, DbAction& action) = 0;
  // Slot 8: for DbForeign::createWriter.
  virtual RTAutoPtr<DbAction> createForeignWriter(const DbForeign& foreign,
                                                  DbAction& action) = 0;

 protected:
  // Installs the new manager.
  DbActionManager();
};

#endif  // MODELDB_DBACTION_H
