// Objects: aspects, reader/writer actions and the observer entry points.
#include "DbObj.h"

#include <memory>

#include "DbAction.h"
#include "DbNodeFactory.h"
#include "node/DbActionDispatch.h"

namespace {

bool isAspectType(DbObjAspect::Type t) {
  return t >= DbObjAspect::firstType && t <= DbObjAspect::lastType;
}

}  // namespace

DbObj::DbObj() = default;

// Members go in reverse order: the observers first, then the aspects (reverse hierarchy order),
// then the node part.
DbObj::~DbObj() = default;

bool DbObj::copySpecificData(IdxObject const& other) {
  const DbObj* source = dynamic_cast<const DbObj*>(&other);
  if (!source) return false;
  DbApplyCopyToAspect copier(*this);
  source->applyToAspects(copier);
  return true;
}

RTAutoPtr<DbAction> DbObj::createReader(DbAction& action) {
  return dbActionFromManager(&DbActionManager::createObjReader, *this, action);
}

RTAutoPtr<DbAction> DbObj::createWriter(DbAction& action) const {
  return dbActionFromManager(&DbActionManager::createObjWriter, *this, action);
}

DbObjAspect const* DbObj::protoAspect(DbObjAspect::Type) const { return nullptr; }

DbObjAspect* DbObj::protoAspect(DbObjAspect::Type) { return nullptr; }

DbObjAspect* DbObj::createAspect(DbObjAspect::Type t, DbObjAspect::SecondaryType s) {
  // Checked before anything is created: an aspect the container refused would have no owner.
  if (!isAspectType(t)) return nullptr;
  std::unique_ptr<DbObjAspect> aspect(DbObjAspectFactory::the().create(s));
  if (!aspect) return nullptr;
  aspect->setObj(this);
  // Owned here until the container has taken it (making room there may run out of memory).
  aspects_.set(t, aspect.get());
  return aspect.release();
}

DbObjAspect* DbObj::getAspect(DbObjAspect::Type t, DbObjAspect::SecondaryType s) {
  DbObjAspect* current = aspects_.get(t);
  if (current && current->secondaryType() == s) return current;
  return createAspect(t, s);
}

void DbObj::setAspectReference(DbObjAspect::Type t, DbObjAspect* a) {
  if (!isAspectType(t)) return;
  aspects_.set(t, a);
  if (a) a->setObj(this);
}

bool DbObj::registerObserver(DbObjObserver& o) { return observers_.registerObserverOf(*this, o); }

bool DbObj::deleteObserver(ApiObjObserverId const& id) {
  return observers_.deleteObserverOf(*this, id);
}

bool DbObj::executeObservers(ApiObjObserverData const& data, DbAction& action) {
  return observers_.executeObservers(*this, data, action);
}

void DbObj::extractObserverList(DbObjObserverList& target) {
  observers_.extractObserverList(target);
}

bool DbObj::deleteAspect(DbObjAspect::Type t) {
  if (!static_cast<DbAspectContainer const&>(aspects_).get(t)) return false;
  aspects_.reset(t);
  return true;
}
