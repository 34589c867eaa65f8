// Fixture for the modeler tests: a root database set on the manager, instances (instance
// managers) in it whose source documents are local (type 12) or file documents, and
// test-only views of the modeler's sets.
#ifndef MODELDB_TESTS_SUPPORT_MODELER_FIXTURE_H
#define MODELDB_TESTS_SUPPORT_MODELER_FIXTURE_H

#include <cstddef>
#include <initializer_list>
#include <set>
#include <string>

#include "DbDatabaseDocumentModeler.h"
#include "support/path_document.h"
#include "support/db_fixture.h"

// Test-only reads of the modeler's private state.
struct DbDatabaseDocumentModelerTestPeer {
  // The sets that hold `key`, joined by '+' in the order changed, original, unchanged,
  // noChange; "none" when no set holds it.
  static std::string membership(DbDatabaseDocumentModeler const& m, ApiKey const& key);
  static std::bitset<2> freezeFlags(DbDatabaseDocumentModeler const& m) {
    return m.freezeFlags_;
  }
  static std::size_t changedBuckets(DbDatabaseDocumentModeler const& m) {
    return m.changedInstances_.buckets();
  }
  static std::size_t originalBuckets(DbDatabaseDocumentModeler const& m) {
    return m.originalLocalInstances_.buckets();
  }
  static std::size_t unchangedOriginalBuckets(DbDatabaseDocumentModeler const& m) {
    return m.unchangedOriginalLocalInstances_.buckets();
  }
  static std::size_t editingStateBuckets(DbDatabaseDocumentModeler const& m) {
    return m.instanceEditingStates_.buckets();
  }
};

class DbModelerTest : public DbManagerTest {
 protected:
  using Keys = std::set<ApiKey>;
  using Names = std::multiset<std::string>;

  // Sets a root database (which starts a fresh modeler).
  void SetUp() override;

  DbDatabaseDocumentModeler& modeler() { return *mgr().documentModeler(); }
  DbDatabase& root() { return mgr().rootDatabase(); }

  // A new instance in the root database with `source` as its source document; its key.
  ApiKey addInstance(ApiDocumentRef const& source);
  // Gives the instance under `key` a new source document, as a revert does.
  void setSource(ApiKey const& key, ApiDocumentRef const& source);
  // A node of the root database that is not a domain; its key.
  ApiKey addPlainNode();

  static RWClassicTValOrderedVector<ApiKey> keyList(std::initializer_list<ApiKey> keys);
  static Keys asSet(RWClassicTValOrderedVector<ApiKey> const& keys);
  static Names names(RWClassicTValOrderedVector<ApiDocumentRef> const& docs);

  std::string membership(ApiKey const& key) {
    return DbDatabaseDocumentModelerTestPeer::membership(modeler(), key);
  }
  Keys changed();
  Keys originals();
  Names deleted();
  Names toDelete();
  bool toBeDeleted(ApiKey const& key);
};

#endif  // MODELDB_TESTS_SUPPORT_MODELER_FIXTURE_H
