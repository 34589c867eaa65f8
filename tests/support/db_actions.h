// A recording action manager for the database tests: each operation records which of the
// eight slots it is, the node and the surrounding action, and returns a new empty action.
#ifndef MODELDB_TESTS_SUPPORT_DB_ACTIONS_H
#define MODELDB_TESTS_SUPPORT_DB_ACTIONS_H

#include "DbAction.h"

class DbTestAction : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct*) override {}
};

// Installed while it lives (constructing it installs it).
class DbRecordingActionManager : public DbActionManager {
 public:
  int lastSlot = 0;                   // 1-8, 0 before the first call
  void const* lastNode = nullptr;     // the node handed to the last call
  DbAction const* lastAction = nullptr;

  RTAutoPtr<DbAction> createNodeReader(DbNode& n, DbAction& a) override;
  RTAutoPtr<DbAction> createNodeWriter(DbNode const& n, DbAction& a) override;
  RTAutoPtr<DbAction> createObjReader(DbObj& o, DbAction& a) override;
  RTAutoPtr<DbAction> createObjWriter(DbObj const& o, DbAction& a) override;
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const& d, DbAction& a) override;
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& i, DbAction& a) override;
  RTAutoPtr<DbAction> createForeignReader(DbForeign& f, DbAction& a) override;
  RTAutoPtr<DbAction> createForeignWriter(DbForeign const& f, DbAction& a) override;

 private:
  RTAutoPtr<DbAction> record(int slot, void const* node, DbAction const& action);
};

#endif  // MODELDB_TESTS_SUPPORT_DB_ACTIONS_H
