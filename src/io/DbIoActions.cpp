/*
 * Connects the installed action manager with the steps that load and save. Requests for readers
 * and writers go on to dbIoCreateReader and dbIoCreateWriter, which answer with a null action
 * unless the surrounding action is a job of the matching direction. Display-name actions come from
 * the node itself, and dbRunAction runs an action where it can.
 */
#include "DbIoActions.h"

#include "DbDatabase.h"
#include "DbForeign.h"
#include "DbInstanceMgr.h"
#include "DbNode.h"
#include "DbObj.h"

DbRunnableAction::~DbRunnableAction() = default;

void DbRunnableAction::applyObserverAct(ApiBaseObserverAct*) {}

// A null action means there is nothing to do and counts as success. An action that is no
// DbRunnableAction is not run and gives false, which makes a load fail in dbIoEnterDisplayName.
bool dbRunAction(RTAutoPtr<DbAction> const& action) {
  if (action.isNull()) return true;
  auto* runnable = dynamic_cast<DbRunnableAction*>(action.get());
  return runnable && runnable->run();
}

// ------------------------------------------------------------------------ DbIoActionManager

DbIoActionManager::DbIoActionManager() = default;

DbIoActionManager::~DbIoActionManager() = default;

// The step handed back belongs to the job, not to the caller, and is aimed at another node once it
// has run.
RTAutoPtr<DbAction> DbIoActionManager::createNodeReader(DbNode& node, DbAction& action) {
  return dbIoCreateReader(node, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createNodeWriter(DbNode const& node, DbAction& action) {
  return dbIoCreateWriter(node, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createObjReader(DbObj& obj, DbAction& action) {
  return dbIoCreateReader(obj, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createObjWriter(DbObj const& obj, DbAction& action) {
  return dbIoCreateWriter(obj, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createDatabaseWriter(DbDatabase const& database,
                                                            DbAction& action) {
  return dbIoCreateWriter(database, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createInstanceMgrReader(DbInstanceMgr& instanceMgr,
                                                               DbAction& action) {
  return dbIoCreateReader(instanceMgr, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createForeignReader(DbForeign& foreign, DbAction& action) {
  return dbIoCreateReader(foreign, action);
}

RTAutoPtr<DbAction> DbIoActionManager::createForeignWriter(DbForeign const& foreign,
                                                           DbAction& action) {
  return dbIoCreateWriter(foreign, action);
}

// dbIoEnterDisplayName calls the same node method directly when no DbIoActionManager is installed.
RTAutoPtr<DbAction> DbIoActionManager::createDisplayNameAdder(DbNode& node) {
  return node.createDbDisplayNameMapAdder();
}

RTAutoPtr<DbAction> DbIoActionManager::createDisplayNameRemover(DbNode& node) {
  return node.createDbDisplayNameMapRemover();
}
