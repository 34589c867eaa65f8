/*
 * Lets a test see which factory operation ran and with what arguments. Each override passes its
 * own fixed slot number, the node's address and the surrounding action to one shared helper, which
 * overwrites the last-call fields and returns a fresh action that the caller owns. Only the latest
 * call is kept, so a test has to check the fields before it triggers another operation.
 */
#include "support/db_actions.h"

RTAutoPtr<DbAction> DbRecordingActionManager::record(int slot, void const* node,
                                                     DbAction const& action) {
  lastSlot = slot;
  lastNode = node;
  // Only the addresses are kept, without ownership: compare them, but do not dereference them once
  // the node or action may be gone.
  lastAction = &action;
  return RTAutoPtr<DbAction>(new DbTestAction());
}

RTAutoPtr<DbAction> DbRecordingActionManager::createNodeReader(DbNode& n, DbAction& a) {
  return record(1, &n, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createNodeWriter(DbNode const& n, DbAction& a) {
  return record(2, &n, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createObjReader(DbObj& o, DbAction& a) {
  return record(3, &o, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createObjWriter(DbObj const& o, DbAction& a) {
  return record(4, &o, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createDatabaseWriter(DbDatabase const& d,
                                                                   DbAction& a) {
  return record(5, &d, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createInstanceMgrReader(DbInstanceMgr& i,
                                                                      DbAction& a) {
  return record(6, &i, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createForeignReader(DbForeign& f, DbAction& a) {
  return record(7, &f, a);
}
RTAutoPtr<DbAction> DbRecordingActionManager::createForeignWriter(DbForeign const& f,
                                                                  DbAction& a) {
  return record(8, &f, a);
}
