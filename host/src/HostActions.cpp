#include "host/HostActions.h"

#include <ostream>

#include <api/ApiObserver.h>

#include "DbDatabase.h"
#include "DbForeign.h"
#include "DbInstanceMgr.h"
#include "DbNode.h"
#include "DbObj.h"
#include "HostIoInternal.h"
#include "host/HostNodes.h"

bool hostRunAction(RTAutoPtr<DbAction> const& action) {
  if (action.isNull()) return true;
  auto* step = dynamic_cast<HostStep*>(action.get());
  return step && step->run();
}

// --------------------------------------------------------------------- HostActionManager

HostActionManager::~HostActionManager() = default;

RTAutoPtr<DbAction> HostActionManager::createNodeReader(DbNode& node, DbAction& action) {
  return hostMakeReader(HostFamily::plainNode, node, action);
}

RTAutoPtr<DbAction> HostActionManager::createNodeWriter(DbNode const& node, DbAction& action) {
  return hostMakeWriter(HostFamily::plainNode, node, action);
}

RTAutoPtr<DbAction> HostActionManager::createObjReader(DbObj& obj, DbAction& action) {
  // Databases have no reader slot of their own: they read as the objects they are.
  const bool isDatabase = obj.type() == DbNode::externalDatabase ||
                          obj.type() == DbNode::internalDatabase;
  return hostMakeReader(isDatabase ? HostFamily::database : HostFamily::object, obj, action);
}

RTAutoPtr<DbAction> HostActionManager::createObjWriter(DbObj const& obj, DbAction& action) {
  // Instance managers have no writer slot of their own: they write as the objects they are.
  const bool isInstanceMgr = obj.type() == DbNode::instanceManager;
  return hostMakeWriter(isInstanceMgr ? HostFamily::instanceMgr : HostFamily::object, obj, action);
}

RTAutoPtr<DbAction> HostActionManager::createDatabaseWriter(DbDatabase const& database,
                                                            DbAction& action) {
  return hostMakeWriter(HostFamily::database, database, action);
}

RTAutoPtr<DbAction> HostActionManager::createInstanceMgrReader(DbInstanceMgr& instanceMgr,
                                                               DbAction& action) {
  return hostMakeReader(HostFamily::instanceMgr, instanceMgr, action);
}

RTAutoPtr<DbAction> HostActionManager::createForeignReader(DbForeign& foreign, DbAction& action) {
  return hostMakeReader(HostFamily::foreign, foreign, action);
}

RTAutoPtr<DbAction> HostActionManager::createForeignWriter(DbForeign const& foreign,
                                                           DbAction& action) {
  return hostMakeWriter(HostFamily::foreign, foreign, action);
}

// ------------------------------------------------------------------------------ observers

bool HostChangeAct::onInit(ApiId const&, ApiObjObserverId const&) {
  ++attached_;
  return true;
}

bool HostChangeAct::onUnInit(ApiId const&, ApiObjObserverId const&) {
  --attached_;
  return true;
}

ApiObjObserverId const& HostChangeObserver::observerId() {
  static const ApiObjObserverId id("host change observer", 1);
  return id;
}

HostChangeObserver::HostChangeObserver(HostChangeAct* act) : DbObjObserver(observerId(), act) {}

HostChangeObserver* HostChangeObserver::duplicate() const { return new HostChangeObserver(*this); }

bool HostChangeObserver::act(DbObj& obj, ApiObjObserverData const& data, DbAction& action) {
  auto* change = static_cast<HostChangeAct*>(observerAct());
  if (change) {
    auto const* named = dynamic_cast<HostNamed const*>(&obj);
    std::string who = named ? named->name().toUtf8() : std::string("node");
    change->setReport(who + " " + data.text());
  }
  action.applyObserverAct(change);
  return true;
}

void HostEditAction::applyObserverAct(ApiBaseObserverAct* act) {
  auto* change = dynamic_cast<HostChangeAct*>(act);
  if (!change) return;
  ++reports_;
  if (out_) *out_ << "  observed: " << change->report() << "\n";
}

bool hostNotifyChange(DbObj& obj, std::string const& what, DbAction& action) {
  DbObjObserver* o = obj.observer(HostChangeObserver::observerId());
  if (!o) return false;
  o->execute(obj, ApiObjObserverData(1, what), action);
  return true;
}
