// Start-up registers the library's fourteen classes, each under the identifier its class
// reports for itself, in the families the registration table names.
#include <gtest/gtest.h>

#include <memory>

#include "modeldb.h"

namespace {

// Every object is wrapped in a unique_ptr because create() hands back a raw pointer. The tables
// cover 4 document classes, 7 access classes, 2 node classes and 1 aspect class, which makes the
// fourteen.
TEST(StartupTable, EveryRegisteredClassReportsItsOwnIdentifier) {
  dbInit();

  for (long docType : {4L, 3L, 6L, 13L}) {
    std::unique_ptr<ApiDocument> doc(ApiDocumentFactory::the().create(docType));
    // Fatal on purpose: the next line dereferences doc.
    ASSERT_NE(doc, nullptr) << "document type " << docType;
    EXPECT_EQ(static_cast<long>(doc->type()), docType);
    EXPECT_NE(dynamic_cast<DbDocument*>(doc.get()), nullptr) << "document type " << docType;
  }
  // The loop above proves only the common base, so types 4 and 3 are also pinned to their concrete
  // class. The temporary owner lives until the comparison is done.
  EXPECT_NE(dynamic_cast<DbNullDocument*>(
                std::unique_ptr<ApiDocument>(ApiDocumentFactory::the().create(4)).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<DbInternalDocument*>(
                std::unique_ptr<ApiDocument>(ApiDocumentFactory::the().create(3)).get()),
            nullptr);

  // A dynamic_cast needs its target type at compile time, so each row carries its own check; a
  // lambda without captures converts to this plain function pointer.
  struct AccessRow {
    long id;
    bool (*isClass)(DbDocAccess*);
  };
  const AccessRow accesses[] = {
      {5, [](DbDocAccess* a) { return dynamic_cast<DbBackedUpExternalBufferAccess*>(a) != nullptr; }},
      {8, [](DbDocAccess* a) { return dynamic_cast<DbInMemoryBufferAccess*>(a) != nullptr; }},
      {4, [](DbDocAccess* a) { return dynamic_cast<DbInternalBufferAccess*>(a) != nullptr; }},
      {10, [](DbDocAccess* a) { return dynamic_cast<DbSpecifiedExternalBufferAccess*>(a) != nullptr; }},
      {1, [](DbDocAccess* a) { return dynamic_cast<DbStringAccess*>(a) != nullptr; }},
      {11, [](DbDocAccess* a) { return dynamic_cast<DbPhysicalPrototypeAccess*>(a) != nullptr; }},
      {12, [](DbDocAccess* a) { return dynamic_cast<DbIStreamAccess*>(a) != nullptr; }},
  };
  for (const AccessRow& row : accesses) {
    std::unique_ptr<DbDocAccess> access(DbDocAccessRawFactory::the().create(row.id));
    ASSERT_NE(access, nullptr) << "access type " << row.id;
    EXPECT_EQ(static_cast<long>(access->type()), row.id);
    EXPECT_TRUE(row.isClass(access.get())) << "access type " << row.id;
  }
  // Each factory numbers its classes separately: 13 gives a document above but no access here.
  for (long unimplemented : {9L, 13L})
    EXPECT_EQ(DbDocAccessRawFactory::the().create(unimplemented), nullptr);

  std::unique_ptr<DbNode> instanceMgr(DbNodeFactory::the().create(2));
  ASSERT_NE(dynamic_cast<DbInstanceMgr*>(instanceMgr.get()), nullptr);
  EXPECT_EQ(instanceMgr->type(), 2);
  std::unique_ptr<DbNode> foreign(DbNodeFactory::the().create(3));
  ASSERT_NE(dynamic_cast<DbForeign*>(foreign.get()), nullptr);
  EXPECT_EQ(foreign->type(), 3);
  EXPECT_EQ(DbNodeFactory::the().create(0), nullptr) << "databases come from the manager";
  EXPECT_EQ(DbNodeFactory::the().create(1), nullptr);

  // The aspect factory is keyed by the secondary type, so that is what must come back as 7.
  std::unique_ptr<DbObjAspect> aspect(DbObjAspectFactory::the().create(7));
  ASSERT_NE(dynamic_cast<DbForeignAspect*>(aspect.get()), nullptr);
  EXPECT_EQ(aspect->secondaryType(), 7);

  // Comparing addresses proves that both names reach one instance; with two, a class registered
  // through one would be missing from the other.
  EXPECT_EQ(&DbNodeFactory::the(), &RTObjVectorFactory<DbNode>::the());
  EXPECT_EQ(&DbObjAspectFactory::the(), &RTObjVectorFactory<DbObjAspect>::the());
  EXPECT_EQ(&DbDocAccessRawFactory::the(), &RTObjVectorFactory<DbDocAccess>::the());
}

}  // namespace
