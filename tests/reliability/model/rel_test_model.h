// The sample model of the reliability sweeps as a small test writer stores it, one file per
// storage kind, each written through the library's own storage accesses:
//
//   plant      <dir>/plant.gm            a model database, through the backed-up access; two
//                                        instance managers place the library in it
//   library    <dir>/library/.gm         the prototype, a folder document in its own directory,
//                                        through the backed-up access; loaded through the
//                                        plant's instance managers
//   results    <dir>/plant.gmsimperf-r1  a buffer file of the plant, through the specified
//                                        access (written beside itself and renamed in place)
//   cache      <dir>/cache.gm            the buffer list of an in-memory document (its "gm"
//                                        buffer holds a database), through the backed-up access
//   newLibrary <dir>/library-new/.gm     a second prototype that only the new generation has:
//                                        its save is its first, which creates its folder
//
// Each part exists in two generations (1: old, 2: new); a subject saves one part in its new
// generation while the others stay old (the new library is absent in generation 1). The databases are stored with the round-trip writer
// of the test support library (support/iocmd_roundtrip.h).
#ifndef MODELDB_TESTS_RELIABILITY_REL_TEST_MODEL_H
#define MODELDB_TESTS_RELIABILITY_REL_TEST_MODEL_H

#include <cstddef>
#include <memory>
#include <string>

#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"
#include "DbObj.h"
#include "reliability/harness/rel_subject.h"
#include "support/path_document.h"

class DbDatabase;
class DbDatabaseRef;
class DbIdxBufList;
class IoRtActionManager;

// A path document of the sample model (type 9, whose files the access table gives to the
// backed-up, specified and prototype accesses), rebuilt from an instance manager's record.
using RelPathDocument = TestPathDocumentOf<ApiDocument::managedDocType>;

// The object class of the test model. Its type lies outside the host's 4-6, so that the test
// model and the host's sample can share one process.
class RelTestObjNode : public DbObj {
 public:
  static constexpr DbNode::Type kType = static_cast<DbNode::Type>(41);

  DbNode::Type type() const override { return kType; }
  bool isDbObj() const override { return true; }
};

// Starts the library (dbInit) and registers RelTestObjNode and RelPathDocument.
void relRegisterTestModelClasses();

enum class RelTestPart { plant, library, results, cache, newLibrary };
char const* relTestPartName(RelTestPart part);

class RelTestModel {
 public:
  // `payloadBytes`: the size of the plant's header buffer (the library's is a quarter), which
  // sets how many blocks the plant's file has.
  RelTestModel(std::string dir, std::size_t payloadBytes);
  ~RelTestModel();
  RelTestModel(RelTestModel const&) = delete;
  RelTestModel& operator=(RelTestModel const&) = delete;

  // Builds every part in memory, `newPart` in generation 2 and the others in generation 1
  // (with newPart null: all in generation 1). Drops what was there.
  bool build(RelTestPart const* newPart, std::string* error);
  bool save(RelTestPart part, std::string* error);
  bool saveAll(std::string* error);
  // Drops what is in memory, then loads every part from the directory. On failure (also when
  // an exception passes through) nothing of the load stays in memory.
  bool load(std::string* error);
  std::string snapshot();
  std::string residue();
  void drop();

  std::string const& dir() const { return dir_; }
  ApiDocumentRef plantDocument() const;

 private:
  struct Results {
    bool present = false;
    int run = 0;
    std::string blob;
  };

  bool buildPlant(int gen, std::string* error);
  bool buildLibrary(int gen, std::string* error);
  void buildResults(int gen);
  bool buildCache(int gen, std::string* error);
  bool buildNewLibrary(std::string* error);
  bool savePlant(std::string* error);
  bool saveLibrary(std::string* error);
  bool saveResults(std::string* error);
  bool saveCache(std::string* error);
  bool saveNewLibrary(std::string* error);
  bool loadPlant(std::string* error);
  bool loadResults(std::string* error);
  bool loadCache(std::string* error);
  bool loadNewLibrary(std::string* error);
  void forgetFailedLoad();

  std::string dir_;
  std::size_t payloadBytes_;
  std::unique_ptr<IoRtActionManager> actions_;
  std::unique_ptr<DbDatabaseRef> plant_;
  std::unique_ptr<DbDatabaseRef> library_;
  Results results_;
  std::unique_ptr<DbIdxBufList> cache_;
  std::unique_ptr<DbDatabaseRef> newLibrary_;  // only when saved (or about to be)
};

// A subject over the test model that saves `part`.
class RelTestSubject : public RelSubject {
 public:
  RelTestSubject(std::string const& dir, RelTestPart part, std::size_t payloadBytes = 150000);

  std::string name() const override;
  bool writeOld(std::string* error) override;
  bool makeNew(std::string* error) override;
  bool save(std::string* error) override { return model_.save(part_, error); }
  bool load(std::string* error) override { return model_.load(error); }
  std::string snapshot() override { return model_.snapshot(); }
  std::string residue() override { return model_.residue(); }
  void drop() override { model_.drop(); }

  RelTestModel& model() { return model_; }

 private:
  RelTestModel model_;
  RelTestPart part_;
};

// A canonical text of a database: its nodes in key order with type and identifiers, every
// domain's header (key generator, flag, buffer), instance managers' sources and, once each,
// the prototypes they place.
std::string relDatabaseSnapshot(DbDatabase& db);
// What a database holds beyond an empty one (nodes, removed nodes, identity-map entries
// other than its own, header bytes); empty when nothing.
std::string relDatabaseResidue(DbDatabase& db);

#endif  // MODELDB_TESTS_RELIABILITY_REL_TEST_MODEL_H
