// RTObjVectorFactory through a local family: table shape, add/force/remove/resize/create,
// refused identifiers and allocators, and self-registration through RTObjAllocator.
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

namespace {

// Drives RTObjVectorFactory with a small class family whose kind() values 0, 1 and 2 tell which
// allocator made an object. The fixture tests work on a table of their own, hand in LocalAllocator
// objects and read entries back through create() or kindAt(). The last test uses the process-wide
// table from the(), into which RTObjAllocator registers itself. The table owns clones of the
// allocators, while objects from create() belong to the caller.
struct Widget {
  virtual ~Widget() = default;
  virtual int kind() const { return 0; }
};
struct Gear : Widget {
  int kind() const override { return 1; }
};
struct Spring : Widget {
  int kind() const override { return 2; }
};

}  // namespace

// Gives this family its shared table. The specialisation has to stand in the template's own
// namespace, which is why the unnamed namespace is closed around it, and before any use that would
// instantiate the() implicitly.
template <>
RTObjVectorFactory<Widget>& RTObjVectorFactory<Widget>::the() {
  // Built on first use and never deleted, so it stays usable while static objects are being set up
  // or torn down.
  static RTObjVectorFactory<Widget>* instance = new RTObjVectorFactory<Widget>;
  return *instance;
}

namespace {

// An allocator that is never registered by construction, to hand in explicitly.
template <class D>
class LocalAllocator : public RTBaseObjAllocator<Widget> {
 public:
  Widget* create() const override { return new D; }
  // The class has no state, so a default-constructed object is a full clone.
  RTBaseObjAllocator<Widget>* clone() const override { return new LocalAllocator; }
};

class FactoryTest : public ::testing::Test {
 protected:
  RTObjVectorFactory<Widget> f_;

  int kindAt(long id) const {
    // Owns the created object, so it is deleted after kind() is read. An empty entry gives -1, a
    // value no kind() returns.
    std::unique_ptr<Widget> w(f_.create(id));
    return w ? w->kind() : -1;
  }
};

TEST_F(FactoryTest, StartsWithOneHundredEmptyEntries) {
  EXPECT_EQ(f_.length(), 100);
  for (long id = 0; id < 100; ++id) EXPECT_FALSE(f_.hasAllocator(id));
  EXPECT_EQ(f_.create(0), nullptr);
  EXPECT_EQ(f_.create(99), nullptr);
}

TEST_F(FactoryTest, AddRefusesOccupiedEntriesForceReplaces) {
  const LocalAllocator<Gear> gear;
  const LocalAllocator<Spring> spring;
  EXPECT_TRUE(f_.addAllocator(3, &gear));
  EXPECT_FALSE(f_.addAllocator(3, &spring));
  EXPECT_EQ(kindAt(3), 1);
  EXPECT_TRUE(f_.forceAllocator(3, &spring));
  EXPECT_EQ(kindAt(3), 2);
  EXPECT_TRUE(f_.forceAllocator(4, &gear));  // force into a free entry
  EXPECT_EQ(kindAt(4), 1);
}

TEST_F(FactoryTest, StoresACloneSoTheHandedInAllocatorMayDie) {
  {
    LocalAllocator<Gear> temporary;
    ASSERT_TRUE(f_.addAllocator(7, &temporary));
  }
  EXPECT_EQ(kindAt(7), 1);
}

TEST_F(FactoryTest, RefusesNegativeIdsAndNullAllocators) {
  LocalAllocator<Gear> gear;
  EXPECT_FALSE(f_.addAllocator(-1, &gear));
  EXPECT_FALSE(f_.forceAllocator(-5, &gear));
  EXPECT_EQ(f_.length(), 100);
  EXPECT_EQ(f_.create(-1), nullptr);
  f_.removeAllocator(-1);  // ignored

  EXPECT_FALSE(f_.addAllocator(5, nullptr));
  EXPECT_FALSE(f_.forceAllocator(5, nullptr));
  EXPECT_FALSE(f_.hasAllocator(5));
  // A null allocator beyond the table still grows it, as the registration rule says.
  EXPECT_FALSE(f_.addAllocator(150, nullptr));
  // Identifier 150 needs entries 0 to 150, hence 151.
  EXPECT_EQ(f_.length(), 151);
}

TEST_F(FactoryTest, GrowsToTheIdentifierAndRefusesOneItCannotReach) {
  LocalAllocator<Spring> spring;
  EXPECT_TRUE(f_.addAllocator(250, &spring));
  EXPECT_EQ(f_.length(), 251);
  EXPECT_EQ(kindAt(250), 2);
  // This identifier would need LONG_MAX + 1 entries, more than a long can count, so the table
  // stays at 251.
  EXPECT_FALSE(f_.addAllocator(LONG_MAX, &spring));
  EXPECT_EQ(f_.length(), 251);
}

TEST_F(FactoryTest, RemoveAndResizeReleaseAllocators) {
  LocalAllocator<Gear> gear;
  f_.addAllocator(1, &gear);
  f_.addAllocator(80, &gear);
  f_.removeAllocator(1);
  f_.removeAllocator(1000);  // outside the table: ignored
  EXPECT_EQ(f_.create(1), nullptr);
  f_.resize(50);  // releases the allocator under 80 (ASan: no leak)
  EXPECT_EQ(f_.length(), 50);
  EXPECT_EQ(f_.create(80), nullptr);
  f_.resize(120);
  // Growing brings entry 80 back, but empty: the allocator went when the table shrank.
  EXPECT_FALSE(f_.hasAllocator(80));
  f_.addAllocator(10, &gear);
  // A negative size acts like zero and empties the table.
  f_.resize(-3);
  EXPECT_EQ(f_.length(), 0);
  EXPECT_EQ(f_.create(10), nullptr);
}

TEST_F(FactoryTest, CopiesOwnTheirOwnClones) {
  LocalAllocator<Gear> gear;
  f_.addAllocator(2, &gear);
  // Held on the heap so that the copy can be destroyed in the middle of the test.
  auto copy = std::make_unique<RTObjVectorFactory<Widget>>(f_);
  f_.removeAllocator(2);
  std::unique_ptr<Widget> w(copy->create(2));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->kind(), 1);
  copy.reset();  // releases its clone; f_ is unaffected
  EXPECT_EQ(f_.create(2), nullptr);
}

TEST(FactorySelfRegistration, ATemporaryAllocatorRegistersACloneUnderItsId) {
  RTObjVectorFactory<Widget>& f = RTObjVectorFactory<Widget>::the();
  EXPECT_EQ(&f, &RTObjVectorFactory<Widget>::the());
  // The table is shared by the whole process, so 42 is freed both before and after. An entry left
  // behind would make the first registration a refused one when the test is repeated.
  f.removeAllocator(42);
  RTObjAllocator<Widget, Gear>(42);
  RTObjAllocator<Widget, Spring>(42);  // add registration: the first one stays
  std::unique_ptr<Widget> w(f.create(42));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->kind(), 1);
  f.removeAllocator(42);
}

}  // namespace
