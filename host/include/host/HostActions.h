// The host's action manager and its actions. Every node's contents are read and written by an
// action that the installed HostActionManager hands out through the node's createReader /
// createWriter, one class per node family; observers report through an edit action.
#ifndef MODELDB_HOST_HOSTACTIONS_H
#define MODELDB_HOST_HOSTACTIONS_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include <api/ApiObserver.h>
#include <rw/RTAutoPtr.h>

#include "DbAction.h"
#include "DbObjObserver.h"

class DbObj;
class DbNode;

// An action the host can run. Every action the host's classes hand out is one; actions of
// other origins are not.
class HostStep : public DbAction {
 public:
  // Does the action's work; false when it failed (the surrounding job says why).
  virtual bool run() = 0;
  // Steps do not take part in observers.
  void applyObserverAct(ApiBaseObserverAct*) override {}
};

// Runs `action` when it is a host step; true for an empty action (nothing to do), false for
// an action the host cannot run or one that failed.
bool hostRunAction(RTAutoPtr<DbAction> const& action);

// Hands out the reader and writer steps of a load or save (the surrounding action is the job's
// context, made by hostReadDatabase / hostWriteDatabase); for any other surrounding action it
// has nothing to do and hands out an empty action. Constructing one installs it.
class HostActionManager : public DbActionManager {
 public:
  HostActionManager() = default;
  ~HostActionManager() override;

  RTAutoPtr<DbAction> createNodeReader(DbNode& node, DbAction& action) override;
  RTAutoPtr<DbAction> createNodeWriter(DbNode const& node, DbAction& action) override;
  // Objects, and databases (whose reader is the object reader of their family).
  RTAutoPtr<DbAction> createObjReader(DbObj& obj, DbAction& action) override;
  // Objects, and instance managers (whose writer is the object writer of their family).
  RTAutoPtr<DbAction> createObjWriter(DbObj const& obj, DbAction& action) override;
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const& database, DbAction& action) override;
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& instanceMgr,
                                              DbAction& action) override;
  RTAutoPtr<DbAction> createForeignReader(DbForeign& foreign, DbAction& action) override;
  RTAutoPtr<DbAction> createForeignWriter(DbForeign const& foreign, DbAction& action) override;
};

// ---------------------------------------------------------------------------------- observers

// The act object of the host's change observers: it carries the report of one change from the
// observer to the edit action that prints it. Not owned by the observers that use it.
class HostChangeAct : public ApiBaseObserverAct {
 public:
  // Counts attachments and detachments; always true.
  bool onInit(ApiId const& object, ApiObjObserverId const& observer) override;
  bool onUnInit(ApiId const& object, ApiObjObserverId const& observer) override;

  // The change being reported (set by the observer just before it hands the act on).
  std::string const& report() const { return report_; }
  void setReport(std::string report) { report_ = std::move(report); }
  int attached() const { return attached_; }

 private:
  std::string report_;
  int attached_ = 0;
};

// Watches one object: when the host runs the object's observers it describes the change
// ("<name> <data text>") into its act object and hands that to the current action.
class HostChangeObserver : public DbObjObserver {
 public:
  // The identifier every host change observer is registered under.
  static ApiObjObserverId const& observerId();

  // `act` is not owned and must outlive every copy of the observer.
  explicit HostChangeObserver(HostChangeAct* act);
  HostChangeObserver* duplicate() const override;

 private:
  bool act(DbObj& obj, ApiObjObserverData const& data, DbAction& action) override;
};

// The action of one editing session: changes made in it run the observers of the changed
// objects, and whatever they report is printed on `out` (one line each) and counted.
class HostEditAction : public DbAction {
 public:
  // `out` is not owned and may be null (count only).
  explicit HostEditAction(std::ostream* out) : out_(out) {}
  void applyObserverAct(ApiBaseObserverAct* act) override;
  int reports() const { return reports_; }

 private:
  std::ostream* out_;
  int reports_ = 0;
};

// Runs the host change observer of `obj`, if it has one, with a change described by `what`.
// Returns whether an observer ran.
bool hostNotifyChange(DbObj& obj, std::string const& what, DbAction& action);

#endif  // MODELDB_HOST_HOSTACTIONS_H
