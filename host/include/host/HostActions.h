// The host's action manager and its actions. Every node's contents are read and written by the
// library's persistence steps, which the installed HostActionManager hands out through the
// node's createReader / createWriter; observers report through an edit action.
#ifndef MODELDB_HOST_HOSTACTIONS_H
#define MODELDB_HOST_HOSTACTIONS_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include <modeldb/platform/api/ApiObserver.h>
#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbAction.h"
#include "DbIoActions.h"
#include "DbObjObserver.h"

class DbObj;
class DbNode;

// An action the host can run: the library's runnable action (DbIoActions.h). Every action the
// host's classes hand out is one.
using HostStep = DbRunnableAction;

// Runs `action` when it is a runnable action; true for an empty action (nothing to do), false
// for an action that cannot be run or one that failed.
inline bool hostRunAction(RTAutoPtr<DbAction> const& action) { return dbRunAction(action); }

// The library's persistence action manager (it hands out the reader and writer steps of every
// load and save, and nothing for any other surrounding action), taught the host's one naming
// rule for a library class: an instance manager shows the name of its placement aspect.
// Constructing one installs it.
class HostActionManager : public DbIoActionManager {
 public:
  HostActionManager() = default;
  ~HostActionManager() override;

  // For an instance manager with a placement aspect: an action that enters it in / takes it out
  // of its database's display-name map under the placement's name. Otherwise the node's own.
  RTAutoPtr<DbAction> createDisplayNameAdder(DbNode& node) override;
  RTAutoPtr<DbAction> createDisplayNameRemover(DbNode& node) override;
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

// Runs the observers of `obj`, when it has a host change observer, with a change described by
// `what`. Returns whether it had one.
bool hostNotifyChange(DbObj& obj, std::string const& what, DbAction& action);

#endif  // MODELDB_HOST_HOSTACTIONS_H
