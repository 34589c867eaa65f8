// The fixture of the persistence component's tests: a small host of its own (a plain node class,
// an object class with one aspect class; models are path documents of type 1, library folders
// of type 2), the component's action manager installed, a fresh folder per test, and every
// database closed again afterwards.
#ifndef MODELDB_TESTS_IO_IO_FIXTURE_H
#define MODELDB_TESTS_IO_IO_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbInstanceMgr.h"
#include "DbIo.h"
#include "DbIoActions.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "support/path_document.h"
#include "support/scratch_dir.h"

class RWvistream;
class RWvostream;

constexpr DbNode::Type kIoPartType = static_cast<DbNode::Type>(4);
constexpr DbNode::Type kIoAssemblyType = static_cast<DbNode::Type>(5);
constexpr DbObjAspect::Type kIoFinishSlot = static_cast<DbObjAspect::Type>(2);
constexpr DbObjAspect::SecondaryType kIoFinishClass = static_cast<DbObjAspect::SecondaryType>(40);

// A plain node with a name (its display name, entered and left by its own runnable actions)
// and a weight.
class IoPart : public DbNode {
 public:
  ~IoPart() override;
  Type type() const override { return kIoPartType; }
  bool isDbObj() const override { return false; }
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override;
  RTAutoPtr<DbAction> createDbDisplayNameMapRemover() override;
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  RWClassicWString name;
  double weight = 0;
  bool named = false;  // entered in the display-name map
};

// An object with a bay number.
class IoAssembly : public DbObj {
 public:
  Type type() const override { return kIoAssemblyType; }
  bool isDbObj() const override { return true; }
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  int bay = 0;
};

// The surface finish of an assembly.
class IoFinish : public DbObjAspect {
 public:
  Type type() const override { return kIoFinishSlot; }
  SecondaryType secondaryType() const override { return kIoFinishClass; }
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  RWClassicCString code;
};

// Registers the classes above (once per process; nodes and aspects again after a test removed
// them).
void ioRegisterClasses();

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ApiDocumentRef Model(std::string const& name) const;
  ApiDocumentRef Library(std::string const& name) const;
  std::string MainFile(ApiDocumentRef const& doc) const { return dbMainFilePath(doc); }

  // `doc`'s database, emptied; the fixture keeps the reference.
  DbDatabase& Create(ApiDocumentRef const& doc);
  IoPart* AddPart(DbDomain& d, RWClassicWString const& name, double weight);
  IoAssembly* AddAssembly(DbDomain& d, int bay, char const* finish);
  DbInstanceMgr* AddInstance(DbDomain& d, ApiDocumentRef const& library);

  // Saves in saveFormat_.
  DbIoResult Save(DbDatabase const& db);
  // Closes every database, then opens `doc`'s again from its file (null on failure, `r` says
  // why); the fixture keeps the reference.
  DbDatabase* Reopen(ApiDocumentRef const& doc, DbIoResult& r);
  void CloseAll();

  static std::string ReadBytes(std::string const& path);
  static std::size_t OpenDatabases();

  DbIoActionManager actions_;
  std::unique_ptr<TestScratchDir> scratch_;
  std::string dir_;
  std::vector<std::unique_ptr<DbDatabaseRef>> refs_;
  int saveFormat_ = DbIoFileHeader::currentFormat;
};

#endif  // MODELDB_TESTS_IO_IO_FIXTURE_H
