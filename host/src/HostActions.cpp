/*
 * Keeps the display-name map in step with instance managers and carries change reports from
 * objects to the action that changed them. The manager's two overrides take instance managers
 * themselves and pass other nodes to DbIoActionManager. A change enters at hostNotifyChange, runs
 * through the object's observers to HostChangeObserver::act, which stores a report in its act
 * object, and ends in HostEditAction, which counts and prints it.
 */
#include "host/HostActions.h"

#include <ostream>

#include <modeldb/platform/api/ApiObserver.h>

#include "DbDatabase.h"
#include "DbForeign.h"
#include "DbInstanceMgr.h"
#include "DbNode.h"
#include "DbObj.h"
#include "host/HostAspects.h"
#include "host/HostNodes.h"

namespace {

// Enters an instance manager in, or takes it out of, its database's display-name map under the
// name of its placement aspect.
class HostPlacementNameAction : public DbRunnableAction {
 public:
  HostPlacementNameAction(DbInstanceMgr& im, HostPlacementAspect const& placement, bool enter)
      : im_(im), placement_(placement), enter_(enter) {}

  bool run() override {
    DbDatabase* db = im_.database();
    // An instance manager outside a database has no map to change, so the action fails instead of
    // passing for done.
    if (!db) return false;
    if (enter_) {
      db->displayNamesMap().insertNode(placement_.name, &im_);
    } else {
      db->displayNamesMap().removeNode(placement_.name, &im_);
    }
    return true;
  }

 private:
  DbInstanceMgr& im_;
  // Held by reference: the aspect must outlive the action, and the name used is the one it has
  // when run() is called.
  HostPlacementAspect const& placement_;
  bool enter_;
};

// Gives an empty pointer when there is nothing to enter: another node type, or no placement aspect
// in the slot.
RTAutoPtr<DbAction> placementNameAction(DbNode& node, bool enter) {
  if (node.type() != DbNode::instanceManager) return RTAutoPtr<DbAction>();
  auto& im = static_cast<DbInstanceMgr&>(node);
  auto const* p = dynamic_cast<HostPlacementAspect const*>(im.aspect(kHostPlacementSlot));
  if (!p) return RTAutoPtr<DbAction>();
  return RTAutoPtr<DbAction>(new HostPlacementNameAction(im, *p, enter));
}

}  // namespace

// --------------------------------------------------------------------- HostActionManager

HostActionManager::~HostActionManager() = default;

RTAutoPtr<DbAction> HostActionManager::createDisplayNameAdder(DbNode& node) {
  if (node.type() == DbNode::instanceManager) return placementNameAction(node, true);
  return DbIoActionManager::createDisplayNameAdder(node);
}

// Run the remover before the placement is renamed; afterwards it would ask the map for the new
// name and leave the old entry.
RTAutoPtr<DbAction> HostActionManager::createDisplayNameRemover(DbNode& node) {
  if (node.type() == DbNode::instanceManager) return placementNameAction(node, false);
  return DbIoActionManager::createDisplayNameRemover(node);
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

// One static identifier serves the observer's constructor and the lookup in hostNotifyChange, so
// the two cannot differ.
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
  // Called with a null act too; HostEditAction's dynamic_cast then yields null and it counts
  // nothing.
  action.applyObserverAct(change);
  return true;
}

void HostEditAction::applyObserverAct(ApiBaseObserverAct* act) {
  auto* change = dynamic_cast<HostChangeAct*>(act);
  if (!change) return;
  ++reports_;
  if (out_) *out_ << "  observed: " << change->report() << "\n";
}

// False means that nobody observes the object, not that the change failed.
bool hostNotifyChange(DbObj& obj, std::string const& what, DbAction& action) {
  if (!obj.observer(HostChangeObserver::observerId())) return false;
  obj.runObservers(ApiObjObserverData(1, what), action);
  return true;
}
