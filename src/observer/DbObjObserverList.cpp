// The observer lists of all objects and the one process-wide lock they share.
#include <memory>
#include <new>
#include <string>
#include <typeinfo>

#include <modeldb/platform/os/Lock.h>
#include <modeldb/platform/rw/slist.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbObj.h"
#include "DbObjObserver.h"
#include "node/DbClassName.h"

namespace {

using Entries = RWClassicTPtrSlist<DbObjObserver>;
using EntryCursor = RWClassicTPtrSlistIterator<DbObjObserver>;

// The lock of every observer list of the process; null before initSynchronization and after
// uninitSynchronization (the lists then run unlocked). Written only at start-up and shut-down,
// while no other thread uses the lists.
os::RecursiveMutex* observerLock = nullptr;

// Holds the observer lock, if there is one, for the guard's lifetime.
class ObserverLockGuard {
 public:
  ObserverLockGuard() : lock_(observerLock) {
    if (lock_) lock_->lock();
  }
  ~ObserverLockGuard() {
    if (lock_) lock_->unlock();
  }
  ObserverLockGuard(const ObserverLockGuard&) = delete;
  ObserverLockGuard& operator=(const ObserverLockGuard&) = delete;

 private:
  os::RecursiveMutex* lock_;  // the lock taken (the same one is released)
};

// Counts one execution of a list for its duration, also when an observer throws.
class ExecutionScope {
 public:
  explicit ExecutionScope(std::int32_t& level) : level_(level) { ++level_; }
  ~ExecutionScope() { --level_; }
  ExecutionScope(const ExecutionScope&) = delete;
  ExecutionScope& operator=(const ExecutionScope&) = delete;

 private:
  std::int32_t& level_;
};

// Nulls the entry before the observer's own code runs, so that nothing reached from
// destroySpecificData finds it half-destroyed.
void destroyObserver(EntryCursor& at) {
  DbObjObserver* o = at.key();
  at.setKey(nullptr);
  o->destroySpecificData();
  delete o;
}

void reportSlicedObserver(const DbObjObserver& o, const DbObjObserver& copy) {
  apiErr << ApiErrCode("DB_OBSERVER_NOT_DUPLICATED")
         << ApiErrPosition(__FILE__, "DbObjObserverList::addObserver", __LINE__)
         << ApiErrMessage::Error
         << ApiErrMessage(std::string("The observer '") + o.id().name() + "' of class " +
                          dbClassName(typeid(o)) + " duplicates as class " + dbClassName(typeid(copy)) +
                          ": its class does not override duplicate(). It is not registered.")
         << endErr;
}

}  // namespace

DbObjObserverList::DbObjObserverList() : executionNestingLevel_(0) {}

DbObjObserverList::DbObjObserverList(const DbObjObserverList& other) : executionNestingLevel_(0) {
  ObserverLockGuard guard;
  duplicateFrom(other);
}

DbObjObserverList& DbObjObserverList::operator=(const DbObjObserverList& other) {
  if (this == &other) return *this;
  ObserverLockGuard guard;
  destroyAll();
  duplicateFrom(other);
  return *this;
}

DbObjObserverList::~DbObjObserverList() {
  ObserverLockGuard guard;
  destroyAll();
}

bool DbObjObserverList::addObserver(const DbObjObserver& o) {
  ObserverLockGuard guard;
  cleanList();
  if (find(o.id())) return false;
  std::unique_ptr<DbObjObserver> copy(o.duplicate());
  if (!copy) return false;
  const DbObjObserver& made = *copy;
  if (typeid(made) != typeid(o)) {
    // The copy would run its base's act() in place of the observer's own, silently.
    reportSlicedObserver(o, *copy);
    return false;
  }
  observersList().append(copy.get());
  copy.release();
  return true;
}

bool DbObjObserverList::deleteObserver(const ApiObjObserverId& id) {
  ObserverLockGuard guard;
  bool found = false;
  if (observers_) {
    EntryCursor at(*observers_);
    while (at()) {
      if (at.key() && at.key()->id() == id) {
        destroyObserver(at);
        found = true;
        break;
      }
    }
  }
  cleanList();
  return found;
}

DbObjObserver* DbObjObserverList::observer(const ApiObjObserverId& id) {
  ObserverLockGuard guard;
  return find(id);
}

const DbObjObserver* DbObjObserverList::observer(const ApiObjObserverId& id) const {
  ObserverLockGuard guard;
  return find(id);
}

bool DbObjObserverList::visitWith(const ApiObjObserverId& id, Visitor visit, void* context) const {
  ObserverLockGuard guard;
  DbObjObserver* o = find(id);
  if (!o) return false;
  visit(*o, context);
  return true;
}

bool DbObjObserverList::executeObservers(DbObj& obj, const ApiObjObserverData& data,
                                         DbAction& action) {
  ObserverLockGuard guard;
  if (!observers_ || observers_->isEmpty()) return true;
  ExecutionScope scope(executionNestingLevel_);
  // While the level is raised no entry is unlinked, so the cursor stays valid; entries
  // appended behind it are reached, entries nulled meanwhile are skipped.
  EntryCursor at(*observers_);
  while (at()) {
    if (DbObjObserver* o = at.key()) o->execute(obj, data, action);
  }
  return true;
}

void DbObjObserverList::extractObserverList(DbObjObserverList& target) {
  ObserverLockGuard guard;
  cleanList();
  if (this == &target) return;
  target.destroyAll();
  if (!observers_) return;
  Entries& to = target.observersList();
  EntryCursor at(*observers_);
  while (at()) {
    if (DbObjObserver* o = at.key()) {
      to.append(o);
      at.setKey(nullptr);
    }
  }
  // A walk of this list in progress keeps its cursor on the (now empty) entries.
  if (executionNestingLevel_ == 0) observers_->clear();
}

void DbObjObserverList::initSynchronization() {
  if (observerLock) return;
  try {
    observerLock = new os::RecursiveMutex();
  } catch (...) {
    observerLock = nullptr;  // no lock to be had: the lists run unlocked
  }
}

void DbObjObserverList::uninitSynchronization() {
  delete observerLock;
  observerLock = nullptr;
}

bool DbObjObserverList::registerObserverOf(DbObj& obj, DbObjObserver& o) {
  ObserverLockGuard guard;
  if (!addObserver(o)) return false;
  if (!o.init(obj)) {
    deleteObserver(o.id());
    return false;
  }
  return true;
}

bool DbObjObserverList::deleteObserverOf(DbObj& obj, const ApiObjObserverId& id) {
  ObserverLockGuard guard;
  DbObjObserver* o = find(id);
  if (!o) return false;
  if (!o->unInit(obj)) return false;
  // unInit may have deleted the observer itself; deleteObserver then finds nothing.
  return deleteObserver(id);
}

void DbObjObserverList::cleanList() {
  ObserverLockGuard guard;
  if (executionNestingLevel_ == 0 && observers_) observers_->removeNulls();
}

Entries& DbObjObserverList::observersList() {
  if (!observers_) observers_.reset(new Entries());
  return *observers_;
}

const Entries& DbObjObserverList::observersList() const {
  static const Entries empty;
  return observers_ ? *observers_ : empty;
}

void DbObjObserverList::destroyAll() {
  if (!observers_) return;
  {
    // Counted as an execution so that nothing an observer's destroySpecificData does to this
    // list unlinks the entry the cursor stands on.
    ExecutionScope scope(executionNestingLevel_);
    // Every observer releases its own data first, while all of its siblings still exist; only
    // then are they destroyed.
    {
      EntryCursor at(*observers_);
      while (at()) {
        if (at.key()) at.key()->destroySpecificData();
      }
    }
    EntryCursor at(*observers_);
    while (at()) {
      if (DbObjObserver* o = at.key()) {
        at.setKey(nullptr);
        delete o;
      }
    }
  }
  if (executionNestingLevel_ == 0) observers_->clear();
}

void DbObjObserverList::duplicateFrom(const DbObjObserverList& other) {
  if (!other.observers_) return;
  for (DbObjObserver* o : *other.observers_) {
    if (!o) continue;
    std::unique_ptr<DbObjObserver> copy(o->duplicate());
    if (!copy) continue;
    observersList().append(copy.get());
    copy.release();
  }
}

DbObjObserver* DbObjObserverList::find(const ApiObjObserverId& id) const {
  if (!observers_) return nullptr;
  for (DbObjObserver* o : *observers_)
    if (o && o->id() == id) return o;
  return nullptr;
}

DbObserverLockScope::DbObserverLockScope() : lock_(observerLock) {
  if (lock_) static_cast<os::RecursiveMutex*>(lock_)->lock();
}

DbObserverLockScope::~DbObserverLockScope() {
  if (lock_) static_cast<os::RecursiveMutex*>(lock_)->unlock();
}
