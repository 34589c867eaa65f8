// The base observer: identifier, act object and the default init / unInit / act.
#include "DbObjObserver.h"

#include <new>

#include <modeldb/platform/api/ApiId.h>

#include "DbAction.h"
#include "DbObj.h"

DbObjObserver::DbObjObserver(const ApiObjObserverId& id) : id_(id), observerAct_(nullptr) {}

DbObjObserver::DbObjObserver(const ApiObjObserverId& id, ApiBaseObserverAct* act)
    : id_(id), observerAct_(act) {}

DbObjObserver::DbObjObserver(const DbObjObserver& other) = default;

DbObjObserver& DbObjObserver::operator=(const DbObjObserver& other) = default;

DbObjObserver::~DbObjObserver() = default;

// Without an act object there is nothing that could refuse, so the result is true. A false result
// makes DbObjObserverList::registerObserverOf remove the observer again.
bool DbObjObserver::init(DbObj& obj) {
  if (!observerAct_) return true;
  ApiId apiId;
  obj.getApiId(apiId);
  return observerAct_->onInit(apiId, id_);
}

// A false result keeps the observer registered: DbObjObserverList::deleteObserverOf then returns
// before deleting it.
bool DbObjObserver::unInit(DbObj& obj) {
  if (!observerAct_) return true;
  ApiId apiId;
  obj.getApiId(apiId);
  return observerAct_->onUnInit(apiId, id_);
}

// A derived class must override this, since addObserver rejects a copy whose class differs from
// the original's. Null when memory runs out, which addObserver reports as false.
DbObjObserver* DbObjObserver::duplicate() const { return new (std::nothrow) DbObjObserver(*this); }

void DbObjObserver::destroySpecificData() {}

bool DbObjObserver::act(DbObj&, const ApiObjObserverData&, DbAction& action) {
  action.applyObserverAct(observerAct());
  return true;
}

bool DbObjObserver::operator==(const DbObjObserver& other) const { return id_ == other.id_; }

bool DbObjObserver::execute(DbObj& obj, const ApiObjObserverData& data, DbAction& action) {
  return act(obj, data, action);
}
