// DbObj: a node that carries aspects (at most one per aspect type, owned by the object) and
// observers (copies owned by the object's observer list). Every domain is a DbObj.
#ifndef MODELDB_DBOBJ_H
#define MODELDB_DBOBJ_H

#include <utility>

#include "DbExport.h"
#include "DbNode.h"
#include "DbObjAspect.h"
#include "DbObjObserver.h"

class ApiObjType;
class ApiObjObserverData;
class ApiObjObserverId;
class DbAction;

// Virtual slot order: 0-24 as DbNode (overriding 4 copySpecificData, 7 destructor,
// 20 createReader, 21 createWriter), then 25-26 protoAspect. type() and isDbObj() stay pure.
class DB_EXPORT DbObj : public DbNode {
 public:
  // Slot 4. Copies every aspect of `other` (a DbObj) into the aspect of the same type and
  // secondary type here, creating missing ones; aspects `other` lacks stay untouched. True;
  // false, with nothing changed, when `other` is not a DbObj.
  bool copySpecificData(IdxObject const& other) override;

  // Slot 7. Destroys the observers, then the aspects (in reverse hierarchy order).
  ~DbObj() override;

  // Slots 20, 21: the action manager's object reader / writer for this object and `action`
  // (passed on unchanged). The caller owns the result; an empty pointer when no action
  // manager is installed.
  RTAutoPtr<DbAction> createReader(DbAction& action) override;
  RTAutoPtr<DbAction> createWriter(DbAction& action) const override;

  // Slots 25, 26: the aspect of type `t` of this object's prototype (not owned), or null. Null
  // for a plain object; an instance manager answers with its prototype's aspect.
  virtual DbObjAspect const* protoAspect(DbObjAspect::Type t) const;
  virtual DbObjAspect* protoAspect(DbObjAspect::Type t);

  // The aspect in slot `t` (owned by the object), or null.
  DbObjAspect* aspect(DbObjAspect::Type t) { return aspects_.get(t); }
  DbObjAspect const* aspect(DbObjAspect::Type t) const { return aspects_.get(t); }
  // A new aspect of secondary type `s` in slot `t` (owned by the object), deleting the aspect
  // held there. Null, with the slot unchanged, when the aspect factory knows no class for `s`
  // or `t` is outside 0-24.
  DbObjAspect* createAspect(DbObjAspect::Type t, DbObjAspect::SecondaryType s);
  // The aspect in slot `t` if its secondary type is `s`, else createAspect(t, s).
  DbObjAspect* getAspect(DbObjAspect::Type t, DbObjAspect::SecondaryType s);
  // Deletes the aspect in slot `t`; false, nothing changed, when the slot holds none.
  bool deleteAspect(DbObjAspect::Type t);
  unsigned int numAspects() const { return aspects_.entries(); }
  // Walks the aspects in hierarchy order, stopping after the first false visit; that result
  // (true when nothing stopped the walk).
  bool applyToAspects(DbApplyToAspect& v) { return aspects_.apply(v); }
  void applyToAspects(DbApplyToConstAspect& v) const { aspects_.apply(v); }
  // The object's API type: the aspects' parts (hierarchy order), then the attribute objects'
  // parts level by level from the innermost enclosing domain out to the database.
  void getApiType(ApiObjType& out) const;

  // Adds a copy of `o` to the observers and calls o.init(*this) (on `o`, not on the copy);
  // when init fails the copy is removed again. False when an observer with o's identifier is
  // registered already or init failed.
  bool registerObserver(DbObjObserver& o);
  // Calls unInit(*this) on the registered observer `id` and deletes it. False when there is
  // none, or when unInit refuses (the observer then stays).
  bool deleteObserver(ApiObjObserverId const& id);
  // The registered observer (owned by the object), or null. Safe to use only while no other
  // thread can delete it; visitObserver is safe everywhere.
  DbObjObserver* observer(ApiObjObserverId const& id) { return observers_.observer(id); }
  DbObjObserver const* observer(ApiObjObserverId const& id) const {
    return observers_.observer(id);
  }
  // Runs visit(observer) on the registered observer `id` under the observer lock
  // (DbObjObserverList::visitObserver); false when there is none.
  template <class F>
  bool visitObserver(ApiObjObserverId const& id, F&& visit) {
    return observers_.visitObserver(id, std::forward<F>(visit));
  }
  template <class F>
  bool visitObserver(ApiObjObserverId const& id, F&& visit) const {
    return static_cast<DbObjObserverList const&>(observers_).visitObserver(id, std::forward<F>(visit));
  }
  // Runs every registered observer, in registration order, with this object, `data` and
  // `action` (each hands its act object to action.applyObserverAct), under the observers' lock
  // as DbObjObserverList::executeObservers does. Observers registered or deleted by a running
  // observer are reached or skipped as there. True.
  bool runObservers(ApiObjObserverData const& data, DbAction& action) {
    return executeObservers(data, action);
  }

 protected:
  DbObj();

 private:
  friend class DbDomain;
  friend class DbInstanceMgr;
  friend class DbForeignAspectCreator;
  friend class DbForeignAspectCloner;
  friend class DbApplyCopyToAspect;
  // Test-only access to the private operations (tests/support/obj_peer.h).
  friend struct DbObjTestPeer;

  DbAspectContainer& aspects() { return aspects_; }
  // Deletes the aspect in slot `t`.
  void destroyAspect(DbObjAspect::Type t) { aspects_.reset(t); }
  // Empties slot `t` without deleting; the caller takes the aspect over.
  void removeAspectReference(DbObjAspect::Type t) { aspects_.removeReference(t); }
  // Stores `a` in slot `t` as DbAspectContainer::set does; the object owns `a` from then on
  // and `a` is attached to it. For a type outside 0-24 nothing changes and the caller keeps `a`.
  void setAspectReference(DbObjAspect::Type t, DbObjAspect* a);
  DbObjObserverList& observersList() { return observers_; }
  DbObjObserverList const& observersList() const { return observers_; }
  // Runs the observers with this object; true.
  bool executeObservers(ApiObjObserverData const& data, DbAction& action);
  // Moves the observers into `target`. REQUIRES: the observers are not being executed.
  void extractObserverList(DbObjObserverList& target);

  DbAspectContainer aspects_;    // owns the aspects
  DbObjObserverList observers_;  // owns the observer copies
};

#endif  // MODELDB_DBOBJ_H
