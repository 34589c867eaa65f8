// Test-only access to the private operations of objects and observer lists.
#ifndef MODELDB_TESTS_SUPPORT_OBJ_PEER_H
#define MODELDB_TESTS_SUPPORT_OBJ_PEER_H

#include <cstddef>

#include <modeldb/platform/rw/slist.h>

#include "DbObj.h"
#include "DbObjObserver.h"

// Static forwarders that let tests call non-public operations of DbObj and read the state of an
// observer list. Arguments pass through unchanged and nothing is checked here, so the
// preconditions of the wrapped operation fall on the test. aspects() and observersList() hand back
// the reference the object itself returns, not a copy, so a change made through it reaches
// whatever the object exposes.
struct DbObjTestPeer {
  static DbAspectContainer& aspects(DbObj& o) { return o.aspects(); }
  static void destroyAspect(DbObj& o, DbObjAspect::Type t) { o.destroyAspect(t); }
  static void removeAspectReference(DbObj& o, DbObjAspect::Type t) {
    o.removeAspectReference(t);
  }
  static void setAspectReference(DbObj& o, DbObjAspect::Type t, DbObjAspect* a) {
    o.setAspectReference(t, a);
  }
  static DbObjObserverList& observersList(DbObj& o) { return o.observersList(); }
  static bool executeObservers(DbObj& o, ApiObjObserverData const& data, DbAction& action) {
    return o.executeObservers(data, action);
  }
  static void extractObserverList(DbObj& o, DbObjObserverList& target) {
    o.extractObserverList(target);
  }
};

struct DbObjObserverListTestPeer {
  // Entries, empty places included.
  static std::size_t entries(DbObjObserverList const& l) {
    return l.observersList().entries();
  }
  static int nestingLevel(DbObjObserverList const& l) { return l.executionNestingLevel_; }
};

#endif  // MODELDB_TESTS_SUPPORT_OBJ_PEER_H
