/*
 * Supplies the bodies of the test domain, aspects, recording action and observers. Aspects come
 * from allocators that objRegisterTestClasses enters in the factory, so that has to run before a
 * test asks the factory for one. Observers and their copies share one probe: it counts their
 * calls, and its switches and hooks decide what those calls answer or run.
 */
#include "support/obj_fixtures.h"

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiObjType.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbNodeFactory.h"

// ---------------------------------------------------------------------------------------------
// ObjTestDomain

ObjTestDomain::ObjTestDomain() : doc_(new ApiDocumentRef()) { setData(ApiKey(), this); }

ObjTestDomain::~ObjTestDomain() = default;

ApiDocumentRef const& ObjTestDomain::sourceDatabaseDoc() const { return *doc_; }

RWClassicTPtrOrderedVector<DbDatabaseRef> const& ObjTestDomain::internalDatabases() const {
  return internal_;
}

// The key made in this domain is relative; the domain's own key is put in front unless generation
// left it null.
void ObjTestDomain::generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) {
  generateUniqueKeyInDomain(wanted, key);
  if (!key.isNull()) key.prepend(this->key());
}

void ObjTestDomain::generateUniqueKeyInDatabase(ApiKey& key) {
  generateUniqueKeyInDatabase(ApiProtoKey::nullKey, key);
}

// ---------------------------------------------------------------------------------------------
// ObjTestAspect

namespace {

int liveAspects = 0;

// Creates ObjTestAspect for one secondary type; the state is trivially destructible, as the
// factory's plain deallocation of its clones requires.
class ObjTestAspectAllocator : public RTBaseObjAllocator<DbObjAspect> {
 public:
  explicit ObjTestAspectAllocator(int secondary) : secondary_(secondary) {}
  DbObjAspect* create() const override {
    // Recovers the slot from the secondary type: 207 is at least 200, so its base is 200 and its
    // type 7; 103 has base 100 and type 3. This holds because slots end at 24, so kind A stays
    // below 200.
    const int base = secondary_ >= kObjAspectKindB ? kObjAspectKindB : kObjAspectKindA;
    return new ObjTestAspect(objType(secondary_ - base),
                             static_cast<DbObjAspect::SecondaryType>(secondary_));
  }
  RTBaseObjAllocator<DbObjAspect>* clone() const override {
    return new ObjTestAspectAllocator(secondary_);
  }

 private:
  int secondary_;
};

}  // namespace

ObjTestAspect::ObjTestAspect(Type t, SecondaryType s) : type_(t), secondary_(s) {
  ++liveAspects;
}

ObjTestAspect::~ObjTestAspect() {
  --liveAspects;
  destroyedTypes().push_back(static_cast<int>(type_));
}

// With modifiedIn left null this is false for every domain, since the address of a reference is
// never null; by the same rule a null notWrittenIn lets every domain write.
bool ObjTestAspect::isModified(DbDomain const& d) const { return modifiedIn == &d; }

bool ObjTestAspect::shouldBeWritten(DbDomain const& d) const { return notWrittenIn != &d; }

void ObjTestAspect::getApiType(ApiObjType& t) const {
  for (int c : apiCodes) t.add(c);
}

// An object of another class is refused before anything changes. The type, secondary type and
// domain switches stay as they were.
bool ObjTestAspect::copySpecificData(IdxObject const& other) {
  const ObjTestAspect* o = dynamic_cast<const ObjTestAspect*>(&other);
  if (!o) return false;
  value = o->value;
  apiCodes = o->apiCodes;
  return true;
}

std::vector<int>& ObjTestAspect::destroyedTypes() {
  static std::vector<int> log;
  return log;
}

int ObjTestAspect::live() { return liveAspects; }

void objRegisterTestClasses() {
  auto& aspects = DbObjAspectFactory::the();
  // Gives each slot two classes: slot 3 gets secondary types 103 and 203, both with type 3.
  for (int t = 0; t <= DbObjAspect::lastType; ++t) {
    ObjTestAspectAllocator a(kObjAspectKindA + t);
    aspects.addAllocator(kObjAspectKindA + t, &a);
    ObjTestAspectAllocator b(kObjAspectKindB + t);
    aspects.addAllocator(kObjAspectKindB + t, &b);
  }
  // Constructing this object does the registering; nothing uses the variable afterwards.
  RTObjAllocator<DbNode, ObjTestObject> node(kObjTestObjectType);
}

// ---------------------------------------------------------------------------------------------
// Actions and observers

void ObjRecordingAction::applyObserverAct(ApiBaseObserverAct* act) {
  std::lock_guard<std::mutex> hold(mu_);
  acts_.push_back(act);
}

// Returns a copy made under the lock, so the caller can go through it while other threads still
// record.
std::vector<ApiBaseObserverAct*> ObjRecordingAction::acts() const {
  std::lock_guard<std::mutex> hold(mu_);
  return acts_;
}

// Counts and records before answering, so a refused call is seen as well.
bool ObjTestObserverAct::onInit(ApiId const& object, ApiObjObserverId const& observer) {
  ++inits;
  lastNode = object.node();
  lastObserver = observer;
  return initResult;
}

bool ObjTestObserverAct::onUnInit(ApiId const& object, ApiObjObserverId const& observer) {
  ++unInits;
  lastNode = object.node();
  lastObserver = observer;
  return unInitResult;
}

ObjTestObserver::ObjTestObserver(ApiObjObserverId const& id,
                                 std::shared_ptr<ObjObserverProbe> probe, ApiBaseObserverAct* act)
    : DbObjObserver(id, act), probe_(std::move(probe)) {}

ObjTestObserver::ObjTestObserver(ObjTestObserver const& other)
    : DbObjObserver(other), probe_(other.probe_), isCopy_(true) {}

ObjTestObserver::~ObjTestObserver() {
  if (isCopy_) ++probe_->deleted;
}

// The call is counted even when the probe refuses it; the base init then does not run. The
// recorded address lets a test tell whether init ran on the original or on a copy.
bool ObjTestObserver::init(DbObj& obj) {
  ++probe_->inits;
  probe_->lastInitOn = this;
  if (!probe_->initResult) return false;
  return DbObjObserver::init(obj);
}

bool ObjTestObserver::unInit(DbObj& obj) {
  ++probe_->unInits;
  if (!probe_->unInitResult) return false;
  return DbObjObserver::unInit(obj);
}

DbObjObserver* ObjTestObserver::duplicate() const {
  ++probe_->duplicates;
  return new ObjTestObserver(*this);
}

void ObjTestObserver::destroySpecificData() {
  ++probe_->destroyedData;
  if (probe_->onDestroyData) probe_->onDestroyData();
}

bool ObjTestObserver::act(DbObj& obj, ApiObjObserverData const&, DbAction& action) {
  ++probe_->acts;
  // Copied first: onAct may delete this very observer.
  std::function<void(DbObj&, ApiObjObserverId const&)> hook = probe_->onAct;
  // The hook gets this copy of the id, since a reference into the observer would dangle once the
  // hook deletes it. In the same way, keep holds the probe alive if the last observer sharing it
  // goes.
  ApiObjObserverId id = this->id();
  ApiBaseObserverAct* observerAct = this->observerAct();
  std::shared_ptr<ObjObserverProbe> keep = probe_;
  action.applyObserverAct(observerAct);
  // Runs after the action has received the act object, so the hook can already find it recorded.
  // Calling an empty std::function would throw, hence the test.
  if (hook) hook(obj, id);
  return true;
}
