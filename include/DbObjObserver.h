// Object observers: host objects attached to a DbObj under an identifier, run through the
// current action; and the per-object list that owns their copies. Every list operation of the
// process runs under one shared recursive lock (see DbObjObserverList::initSynchronization).
#ifndef MODELDB_DBOBJOBSERVER_H
#define MODELDB_DBOBJOBSERVER_H

#include <cstdint>
#include <memory>
#include <type_traits>

#include <modeldb/platform/api/ApiObserver.h>

#include "DbExport.h"

class DbObj;
class DbAction;
class DbObjObserverList;
template <class T> class RWClassicTPtrSlist;

// An observer of one object. The host derives its own classes and overrides duplicate() so
// that the list can keep a copy of the right class (DbTypedObjObserver below does it for a
// class; a list refuses, and reports, an observer whose duplicate() is of another class). Slot order: 0 destructor, 1 init,
// 2 unInit, 3 duplicate, 4 destroySpecificData, 5 act.
class DB_EXPORT DbObjObserver {
 public:
  // No act object.
  explicit DbObjObserver(const ApiObjObserverId& id);
  // `act` is not owned and may be null; it must outlive every copy of this observer.
  DbObjObserver(const ApiObjObserverId& id, ApiBaseObserverAct* act);
  DbObjObserver(const DbObjObserver& other);
  DbObjObserver& operator=(const DbObjObserver& other);

  virtual ~DbObjObserver();
  // Called when the observer is registered with `obj`: true without an act object, else the
  // act object's onInit with obj's ApiId and this observer's identifier.
  virtual bool init(DbObj& obj);
  // Called before the observer is deleted from `obj`; false keeps it registered. True without
  // an act object, else the act object's onUnInit.
  virtual bool unInit(DbObj& obj);
  // A new heap copy of this observer (of its own class), owned by the caller.
  virtual DbObjObserver* duplicate() const;
  // Releases data of the subclass; called before the list destroys its copy. Default: nothing.
  virtual void destroySpecificData();

 private:
  // Hands the act object to `action`; true. Subclasses may use `obj` and `data`.
  virtual bool act(DbObj& obj, const ApiObjObserverData& data, DbAction& action);

 public:
  // Same identifier.
  bool operator==(const DbObjObserver& other) const;
  const ApiObjObserverId& id() const { return id_; }
  // Not owned; may be null.
  ApiBaseObserverAct* observerAct() const { return observerAct_; }
  // Runs the observer: the result of act().
  bool execute(DbObj& obj, const ApiObjObserverData& data, DbAction& action);

 private:
  ApiObjObserverId id_;
  ApiBaseObserverAct* observerAct_;  // not owned
};

// The base of a host's observer class that cannot forget duplicate(): Derived's duplicate() is
// a copy made by Derived's copy constructor. `Base` is DbObjObserver or another observer class
// of the host. A class derived further from Derived still needs its own duplicate() (or to
// derive from DbTypedObjObserver itself); a list refuses a sliced copy.
//
//   class Watch : public DbTypedObjObserver<Watch> {
//    public:
//     Watch() : DbTypedObjObserver(id()) {}
//   };
template <class Derived, class Base = DbObjObserver>
class DbTypedObjObserver : public Base {
 public:
  using Base::Base;
  DbObjObserver* duplicate() const override {
    return new Derived(static_cast<Derived const&>(*this));
  }
};

// The observers of one object, in registration order. The list owns its observer copies. At
// most one live observer per identifier. All operations hold the process-wide observer lock
// for their whole run, including calls into observers, so an observer may use any list from
// inside its act (the lock is recursive). Without the lock (before initSynchronization) the
// lists run unlocked.
class DB_EXPORT DbObjObserverList {
 public:
  DbObjObserverList();
  // The copy owns its own duplicates of the observers (duplicate()), so both lists can be
  // destroyed independently. The nesting level of the copy starts at 0.
  DbObjObserverList(const DbObjObserverList& other);
  // Destroys this list's observers (as the destructor does), then duplicates `other`'s.
  DbObjObserverList& operator=(const DbObjObserverList& other);
  // destroySpecificData() on every observer, then destroys them.
  ~DbObjObserverList();

  // Appends a duplicate of `o` (never `o` itself). False, with the list unchanged, when an
  // observer with o's identifier is present, or when o.duplicate() is not of o's own class (a
  // subclass that does not override duplicate() would be cut down to its base): that is
  // reported on the error stream (DB_OBSERVER_NOT_DUPLICATED).
  bool addObserver(const DbObjObserver& o);
  // Runs destroySpecificData() on the observer with identifier `id` and destroys it. While the
  // list is being executed its entry stays as an empty place that later walks skip. False when
  // there is no such observer.
  bool deleteObserver(const ApiObjObserverId& id);
  // The observer with identifier `id` (owned by the list), or null. The pointer is used after
  // the lock is released: only while no other thread can delete the observer. Elsewhere use
  // visitObserver.
  DbObjObserver* observer(const ApiObjObserverId& id);
  const DbObjObserver* observer(const ApiObjObserverId& id) const;
  // Runs visit(observer) on the observer with identifier `id` while holding the observer lock,
  // so that no other thread can delete it meanwhile; false, with `visit` not run, when there is
  // none. `visit` may use any observer list (the lock is recursive); it must not touch the
  // observer once it has deleted it, and must not wait for another thread that uses observers.
  template <class F>
  bool visitObserver(const ApiObjObserverId& id, F&& visit) {
    using Fn = std::remove_reference_t<F>;
    return visitWith(id, [](DbObjObserver& o, void* f) { (*static_cast<Fn*>(f))(o); },
                     const_cast<void*>(static_cast<const void*>(&visit)));
  }
  template <class F>
  bool visitObserver(const ApiObjObserverId& id, F&& visit) const {
    using Fn = std::remove_reference_t<F>;
    return visitWith(
        id,
        [](DbObjObserver& o, void* f) { (*static_cast<Fn*>(f))(static_cast<const DbObjObserver&>(o)); },
        const_cast<void*>(static_cast<const void*>(&visit)));
  }
  // Runs every observer in order with `obj`, `data` and `action`; observers appended during the
  // walk are reached, observers deleted during it are skipped. Results are ignored; true.
  bool executeObservers(DbObj& obj, const ApiObjObserverData& data, DbAction& action);
  // Moves all observers, in order, into `target` (replacing target's own, which are destroyed)
  // and leaves this list empty. Each list keeps counting its own executions. Meant for a list
  // that is not being executed; if it is, the walk in progress visits none of the moved ones.
  void extractObserverList(DbObjObserverList& target);

  // Creates the process-wide lock; a second call while it exists changes nothing. Called once
  // by dbInit, before any thread uses the lists.
  static void initSynchronization();
  // Deletes the process-wide lock (nothing when there is none). Called once by dbUninit, when
  // no other thread uses the lists.
  static void uninitSynchronization();

 private:
  friend class DbObj;
  // Test-only view of the entries and the nesting level (tests/support/obj_peer.h).
  friend struct DbObjObserverListTestPeer;

  // DbObj::registerObserver and DbObj::deleteObserver, each as one step under the lock, so
  // that no other thread can delete the observer between the lookup and init / unInit.
  bool registerObserverOf(DbObj& obj, DbObjObserver& o);
  bool deleteObserverOf(DbObj& obj, const ApiObjObserverId& id);

  // Removes the empty places left by deletions, unless an execution is in progress.
  void cleanList();
  // Not locked themselves; callers hold the lock.
  void increaseExecutionNestingLevel() { ++executionNestingLevel_; }
  void decreaseExecutionNestingLevel() { --executionNestingLevel_; }
  // The entries; the non-const form allocates them on first use, the const form of a list that
  // never held an observer is a shared empty list.
  RWClassicTPtrSlist<DbObjObserver>& observersList();
  const RWClassicTPtrSlist<DbObjObserver>& observersList() const;
  // destroySpecificData() and destruction of every observer; the entries are removed (only
  // emptied while an execution is in progress).
  void destroyAll();
  // Appends duplicates of other's observers.
  void duplicateFrom(const DbObjObserverList& other);
  // The first non-null entry with identifier `id`, or null.
  DbObjObserver* find(const ApiObjObserverId& id) const;
  // visitObserver without the template: `visit(observer, context)` under the lock.
  using Visitor = void (*)(DbObjObserver&, void*);
  bool visitWith(const ApiObjObserverId& id, Visitor visit, void* context) const;

  // Entries in registration order; an entry is null between a deletion during an execution
  // and the next cleanList(). The list owns every non-null entry. Allocated with the first
  // observer: most objects never have one. Guarded by the process-wide observer lock.
  std::unique_ptr<RWClassicTPtrSlist<DbObjObserver>> observers_;
  // Executions of this list in progress. Guarded by the process-wide observer lock.
  std::int32_t executionNestingLevel_;
};

// Holds the process-wide observer lock (the one every observer list takes) for its lifetime;
// nothing when there is no lock (before dbInit). The lock is recursive. A thread that changes
// objects while other threads read them under that lock (running or looking up their
// observers) makes its changes inside a scope; undo, redo and abort of a transaction do
// (DbTransaction.h).
class DB_EXPORT DbObserverLockScope {
 public:
  DbObserverLockScope();
  ~DbObserverLockScope();
  DbObserverLockScope(DbObserverLockScope const&) = delete;
  DbObserverLockScope& operator=(DbObserverLockScope const&) = delete;

 private:
  void* lock_;  // the lock taken (the same one is released); not owned
};

#endif  // MODELDB_DBOBJOBSERVER_H
