// Host-like pieces for the object, aspect and observer tests: an object class, a domain that
// stands for a database or an instance manager, aspect classes registered in the aspect
// factory, an action that records the act objects it is handed, and observers whose calls are
// counted in a probe shared by every copy.
#ifndef MODELDB_TESTS_SUPPORT_OBJ_FIXTURES_H
#define MODELDB_TESTS_SUPPORT_OBJ_FIXTURES_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <modeldb/platform/api/ApiId.h>
#include <modeldb/platform/api/ApiObserver.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbAction.h"
#include "DbDomain.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "DbObjObserver.h"

class ApiDocumentRef;
class DbDatabaseRef;

// The node type of ObjTestObject (a host type; 4 belongs to the node tests).
constexpr DbNode::Type kObjTestObjectType = DbNode::Type(5);

// An object of the host's kind. place() gives it a key and a domain without entering it into
// the domain's containers, so the test owns it.
class ObjTestObject : public DbObj {
 public:
  ObjTestObject() = default;
  Type type() const override { return kObjTestObjectType; }
  bool isDbObj() const override { return true; }
  void place(ApiKey const& key, DbDomain* domain) { setData(key, domain); }
};

// A domain for the tests: with no enclosing domain it is its own domain (as a database is);
// placed in another domain it is nested (as an instance manager is).
class ObjTestDomain : public DbDomain {
 public:
  ObjTestDomain();
  ~ObjTestDomain() override;
  Type type() const override { return DbNode::Type(6); }
  ApiDocumentRef const& sourceDatabaseDoc() const override;
  RWClassicTPtrOrderedVector<DbDatabaseRef> const& internalDatabases() const override;
  void reset() override {}
  // Nests this domain under `outer` with the key `key`.
  void placeIn(ApiKey const& key, DbDomain* outer) { setData(key, outer); }

 protected:
  void generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) override;
  void generateUniqueKeyInDatabase(ApiKey& key) override;

 private:
  std::unique_ptr<ApiDocumentRef> doc_;
  RWClassicTPtrOrderedVector<DbDatabaseRef> internal_;
};

// Secondary types of the test aspects: kObjAspectKindA + t is a class whose type() is t, and
// kObjAspectKindB + t a second class for the same slot t (t in 0-24).
constexpr int kObjAspectKindA = 100;
constexpr int kObjAspectKindB = 200;
// A secondary type no allocator is registered for.
constexpr DbObjAspect::SecondaryType kObjUnknownSecondaryType = DbObjAspect::SecondaryType(99);

inline DbObjAspect::Type objType(int t) { return static_cast<DbObjAspect::Type>(t); }
inline DbObjAspect::SecondaryType objKindA(int t) {
  return static_cast<DbObjAspect::SecondaryType>(kObjAspectKindA + t);
}
inline DbObjAspect::SecondaryType objKindB(int t) {
  return static_cast<DbObjAspect::SecondaryType>(kObjAspectKindB + t);
}

// A test aspect with a value, API type codes and switches for the write/modified queries.
// Its destructor logs its type, so tests can check the order of deletion.
class ObjTestAspect : public DbObjAspect {
 public:
  ObjTestAspect(Type t, SecondaryType s);
  ~ObjTestAspect() override;

  Type type() const override { return type_; }
  SecondaryType secondaryType() const override { return secondary_; }
  bool isModified(DbDomain const& d) const override;
  bool shouldBeWritten(DbDomain const& d) const override;
  void getApiType(ApiObjType& t) const override;
  // Copies value and apiCodes from another ObjTestAspect.
  bool copySpecificData(IdxObject const& other) override;

  int value = 0;
  std::vector<int> apiCodes;
  DbDomain const* modifiedIn = nullptr;     // isModified is true for this domain only
  DbDomain const* notWrittenIn = nullptr;   // shouldBeWritten is false for this domain only

  // Types of the test aspects destroyed since the last clear, in order.
  static std::vector<int>& destroyedTypes();
  // Test aspects alive now.
  static int live();

 private:
  Type type_;
  SecondaryType secondary_;
};

// Registers the A and B aspect classes (and ObjTestObject under kObjTestObjectType in the
// node factory); later calls change nothing.
void objRegisterTestClasses();

// An action that records every act object handed to it.
class ObjRecordingAction : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct* act) override;
  std::vector<ApiBaseObserverAct*> acts() const;

 private:
  mutable std::mutex mu_;
  std::vector<ApiBaseObserverAct*> acts_;
};

// An act object whose onInit / onUnInit answers are set by the test.
class ObjTestObserverAct : public ApiBaseObserverAct {
 public:
  bool onInit(ApiId const& object, ApiObjObserverId const& observer) override;
  bool onUnInit(ApiId const& object, ApiObjObserverId const& observer) override;

  bool initResult = true;
  bool unInitResult = true;
  int inits = 0;
  int unInits = 0;
  DbNode* lastNode = nullptr;  // the node named by the last ApiId handed in
  ApiObjObserverId lastObserver;
};

// What happened to an observer and its copies.
struct ObjObserverProbe {
  std::atomic<int> inits{0};
  std::atomic<int> unInits{0};
  std::atomic<int> acts{0};
  std::atomic<int> duplicates{0};
  std::atomic<int> destroyedData{0};  // destroySpecificData calls
  std::atomic<int> deleted{0};        // destructor calls of copies
  bool initResult = true;
  bool unInitResult = true;
  std::atomic<const DbObjObserver*> lastInitOn{nullptr};  // the observer init ran on
  // Run inside act (under the observer lock), with the object and the observer's id.
  std::function<void(DbObj&, ApiObjObserverId const&)> onAct;
  // Run inside destroySpecificData.
  std::function<void()> onDestroyData;
};

// An observer that reports to its probe. Only copies made by duplicate() count as deleted.
class ObjTestObserver : public DbObjObserver {
 public:
  ObjTestObserver(ApiObjObserverId const& id, std::shared_ptr<ObjObserverProbe> probe,
                  ApiBaseObserverAct* act = nullptr);
  ObjTestObserver(ObjTestObserver const& other);
  ~ObjTestObserver() override;

  bool init(DbObj& obj) override;
  bool unInit(DbObj& obj) override;
  DbObjObserver* duplicate() const override;
  void destroySpecificData() override;

  ObjObserverProbe& probe() const { return *probe_; }

 private:
  bool act(DbObj& obj, ApiObjObserverData const& data, DbAction& action) override;

  std::shared_ptr<ObjObserverProbe> probe_;
  bool isCopy_ = false;
};

inline ApiObjObserverId objObserverId(int n) { return ApiObjObserverId(n); }

#endif  // MODELDB_TESTS_SUPPORT_OBJ_FIXTURES_H
