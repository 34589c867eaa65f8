// Foreign aspects: what the creator and the cloner put into an object's slot, the stored form a
// stand-in carries, copying, and the domains an aspect was read in.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbForeign.h"
#include "DbNodeFactory.h"
#include "support/foreign_model.h"
#include "support/foreign_peer.h"
#include "support/obj_fixtures.h"

namespace {

constexpr DbObjAspect::Type kSlot = static_cast<DbObjAspect::Type>(5);
constexpr DbObjAspect::SecondaryType kRealKind = static_cast<DbObjAspect::SecondaryType>(12);
constexpr DbObjAspect::SecondaryType kBrokenKind = static_cast<DbObjAspect::SecondaryType>(13);

// An aspect of a class the stand-in represents: own data and a numbered sub-object.
class RealAspect : public DbObjAspect {
 public:
  // extraObject_ is tied to the variable extra_, so a value assigned after construction is still
  // what gets written, and reading fills extra_ in turn. Registered under number 1, the int
  // travels beside the aspect's own data, which is why write() and read() do not mention it.
  RealAspect() : extraObject_(extra_) {
    registerObject(1, extraObject_);
    ++live_;
  }
  ~RealAspect() override { --live_; }
  Type type() const override { return kSlot; }
  SecondaryType secondaryType() const override { return kRealKind; }
  // read() takes the fields back in this same order, value and then text, so a change to one needs
  // the same change in the other.
  RWvostream& write(RWvostream& os) const override {
    os << value;
    text.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> value;
    text.restoreFrom(is);
    return is;
  }

  int value = 0;
  RWClassicCString text;
  int extra_ = 0;
  // Raised in the constructor and lowered in the destructor, so a test can tell that an aspect was
  // deleted without touching the dead object.
  static int live_;

 private:
  IdxSpecificObject<int> extraObject_;
};
int RealAspect::live_ = 0;

// An aspect whose stored form cannot be written.
class BrokenAspect : public DbObjAspect {
 public:
  Type type() const override { return kSlot; }
  SecondaryType secondaryType() const override { return kBrokenKind; }
  RWvostream& write(RWvostream& os) const override {
    // Nothing is written; the stream is only marked as failed, so the cloner has to notice the
    // stream state to report this aspect as a failure.
    os.setFail();
    return os;
  }
};

// The bytes `aspect` writes as one indexed object.
std::string storedForm(IdxObject const& aspect) {
  IdxBuf buf;
  IdxOFile out(&buf);
  out << aspect;
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. The bytes are taken
  // after close(), when the object is complete.
  EXPECT_TRUE(out.close());
  return buf.str();
}

class ForeignAspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foreignRegisterClasses();
    // Constructing the allocator does the registering, and the factory does not need the local
    // object afterwards. SetUp runs before every test; adding to a number that is already taken
    // leaves the first entry in place, so the repetition is harmless.
    RTObjAllocator<DbObjAspect, RealAspect> real(kRealKind);
    RTObjAllocator<DbObjAspect, BrokenAspect> broken(kBrokenKind);
  }

  // Puts a real aspect with these values into slot 5 of `obj`.
  static RealAspect* giveReal(DbObj& obj, int value, char const* text, int extra) {
    RealAspect* a = dynamic_cast<RealAspect*>(obj.createAspect(kSlot, kRealKind));
    EXPECT_NE(a, nullptr);
    if (a) {
      a->value = value;
      a->text = text;
      a->extra_ = extra;
    }
    return a;
  }
  static DbForeignAspect* foreignIn(DbObj& obj) {
    return dynamic_cast<DbForeignAspect*>(obj.aspect(kSlot));
  }

  ObjTestObject source_;
  ObjTestObject target_;
};

TEST_F(ForeignAspectTest, FactoryMadeForeignAspectStandsForUnknownTypes) {
  std::unique_ptr<DbObjAspect> made(DbObjAspectFactory::the().create(7));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->secondaryType(), DbObjAspect::foreignSecondaryType);
  EXPECT_EQ(made->type(), DbForeignAspect::unknownType);
  EXPECT_EQ(made->writeType(), DbForeignAspect::unknownType);
  EXPECT_EQ(made->writeSecondaryType(), DbForeignAspect::unknownSecondaryType);
  EXPECT_TRUE(dynamic_cast<DbForeignAspect&>(*made).data().empty());

  // Copying an object whose stand-in has no types yet creates nothing in the target.
  ASSERT_NE(source_.createAspect(kSlot, DbObjAspect::foreignSecondaryType), nullptr);
  EXPECT_TRUE(target_.copySpecificData(source_));
  EXPECT_EQ(target_.numAspects(), 0u);
}

TEST_F(ForeignAspectTest, CreatorReplacesTheSlotWithAStandIn) {
  ASSERT_NE(giveReal(target_, 1, "old", 0), nullptr);
  const int liveBefore = RealAspect::live_;
  // The creator is given the kind to represent, yet its own secondaryType() is the foreign one,
  // since that is what it makes. The requested kind comes back as writeSecondaryType() of the new
  // aspect.
  DbForeignAspectCreator creator(target_, kSlot, kRealKind);
  EXPECT_EQ(creator.type(), kSlot);
  EXPECT_EQ(creator.secondaryType(), DbObjAspect::foreignSecondaryType);

  DbObjAspect* made = creator.execute();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(target_.aspect(kSlot), made);
  EXPECT_EQ(made->obj(), &target_);
  EXPECT_EQ(made->type(), kSlot);
  EXPECT_EQ(made->secondaryType(), DbObjAspect::foreignSecondaryType);
  EXPECT_EQ(made->writeType(), kSlot);
  EXPECT_EQ(made->writeSecondaryType(), kRealKind);
  EXPECT_EQ(RealAspect::live_, liveBefore - 1) << "the real aspect was deleted";
}

TEST_F(ForeignAspectTest, CreatorReturnsNullWithoutTheForeignClass) {
  RealAspect* real = giveReal(target_, 1, "stays", 0);
  giveReal(source_, 2, "source", 0);
  ObjTestObject empty;
  // The factory is shared by the whole program, so this removal outlasts the test unless undone.
  // The checks up to the re-registration are EXPECTs, which do not return early and so cannot skip
  // it.
  DbObjAspectFactory::the().removeAllocator(DbObjAspect::foreignSecondaryType);
  EXPECT_EQ(DbForeignAspectCreator(target_, kSlot, kRealKind).execute(), nullptr);
  EXPECT_FALSE(DbForeignAspectCloner(source_, empty, kSlot).execute());
  foreignRegisterClasses();
  EXPECT_EQ(target_.aspect(kSlot), real) << "the slot is unchanged";
  EXPECT_EQ(empty.numAspects(), 0u);
}

TEST_F(ForeignAspectTest, ClonerCarriesTheStoredFormOfTheSourceAspect) {
  RealAspect* real = giveReal(source_, 42, "carried", 7);
  ASSERT_TRUE(DbForeignAspectCloner(source_, target_, kSlot).execute());

  DbForeignAspect* standIn = foreignIn(target_);
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->obj(), &target_);
  EXPECT_EQ(standIn->type(), kSlot);
  EXPECT_EQ(standIn->secondaryType(), DbObjAspect::foreignSecondaryType);
  EXPECT_EQ(standIn->writeType(), kSlot);
  EXPECT_EQ(standIn->writeSecondaryType(), kRealKind);
  EXPECT_EQ(storedForm(*standIn), storedForm(*real)) << "the same indexed data as the source";

  // What the stand-in writes reads back into the real class.
  IdxBuf buf;
  buf.assign(storedForm(*standIn));
  IdxIFile in(&buf);
  RealAspect back;
  in >> back;
  ASSERT_TRUE(in.good());
  EXPECT_EQ(back.value, 42);
  EXPECT_EQ(std::string(back.text.data()), "carried");
  EXPECT_EQ(back.extra_, 7);

  // A stand-in cloned again keeps representing the real class.
  ObjTestObject third;
  ASSERT_TRUE(DbForeignAspectCloner(target_, third, kSlot).execute());
  ASSERT_NE(foreignIn(third), nullptr);
  // The second clone must take its kind from the source's writeSecondaryType(). Using
  // secondaryType() would make it represent the foreign class and lose the real one.
  EXPECT_EQ(foreignIn(third)->writeSecondaryType(), kRealKind);
  EXPECT_EQ(storedForm(*foreignIn(third)), storedForm(*real));
}

TEST_F(ForeignAspectTest, ClonerReusesAStandInAndNeverOverwritesARealAspect) {
  RealAspect* real = giveReal(source_, 1, "v1", 0);
  ASSERT_TRUE(DbForeignAspectCloner(source_, target_, kSlot).execute());
  DbForeignAspect* standIn = foreignIn(target_);
  real->value = 2;
  ASSERT_TRUE(DbForeignAspectCloner(source_, target_, kSlot).execute());
  EXPECT_EQ(foreignIn(target_), standIn) << "the stand-in already there is reused";
  EXPECT_EQ(storedForm(*standIn), storedForm(*real));

  ObjTestObject holder;
  RealAspect* own = giveReal(holder, 99, "own", 0);
  EXPECT_FALSE(DbForeignAspectCloner(source_, holder, kSlot).execute());
  EXPECT_EQ(holder.aspect(kSlot), own);
  EXPECT_EQ(own->value, 99);
}

TEST_F(ForeignAspectTest, ClonerFailsWithoutASourceAspectOrWhenItCannotBeWritten) {
  EXPECT_FALSE(DbForeignAspectCloner(source_, target_, kSlot).execute());
  EXPECT_EQ(target_.aspect(kSlot), nullptr) << "nothing is created for an empty source slot";

  // A stand-in already in the target is left as it is when the source has nothing to give.
  giveReal(source_, 5, "x", 0);
  ASSERT_TRUE(DbForeignAspectCloner(source_, target_, kSlot).execute());
  // A snapshot of the bytes, taken so that the failed clone below can be shown to leave the held
  // data alone, not just the slot.
  const std::string held = storedForm(*foreignIn(target_));
  ObjTestObject empty;
  EXPECT_FALSE(DbForeignAspectCloner(empty, target_, kSlot).execute());
  EXPECT_EQ(storedForm(*foreignIn(target_)), held);

  // A source whose stored form cannot be written is a failure, not an empty success.
  ObjTestObject brokenSource;
  ASSERT_NE(brokenSource.createAspect(kSlot, kBrokenKind), nullptr);
  ObjTestObject brokenTarget;
  EXPECT_FALSE(DbForeignAspectCloner(brokenSource, brokenTarget, kSlot).execute());
}

TEST_F(ForeignAspectTest, CopyTakesTypesAndDataButNotReadContexts) {
  giveReal(source_, 3, "copied", 1);
  ASSERT_TRUE(DbForeignAspectCloner(source_, target_, kSlot).execute());
  DbForeignAspect* from = foreignIn(target_);
  ObjTestDomain readIn;
  from->addReadContextDomain(readIn);

  DbForeignAspect to;
  EXPECT_TRUE(to.copy(*from));
  EXPECT_EQ(to.type(), kSlot);
  EXPECT_EQ(to.writeSecondaryType(), kRealKind);
  EXPECT_EQ(to.data(), from->data());
  // readIn was added to the original only. The copy has the same types and data but was not itself
  // read in that domain.
  EXPECT_FALSE(to.isModified(readIn));

  RealAspect notForeign;
  EXPECT_FALSE(to.copySpecificData(notForeign));
  EXPECT_EQ(to.data(), from->data()) << "nothing changed";

  // Copying the whole object gives the copy a stand-in of its own in the same slot.
  ObjTestObject copy;
  EXPECT_TRUE(copy.copySpecificData(target_));
  ASSERT_NE(foreignIn(copy), nullptr);
  EXPECT_NE(foreignIn(copy), from);
  EXPECT_EQ(foreignIn(copy)->data(), from->data());
  EXPECT_EQ(foreignIn(copy)->writeSecondaryType(), kRealKind);
}

TEST_F(ForeignAspectTest, ReadContextDomainsAreKeptOnceEach) {
  DbForeignAspect aspect;
  std::vector<std::unique_ptr<ObjTestDomain>> domains;
  // Six domains are enough to pass the initial capacity of 4. The pointers keep each domain at a
  // fixed address while the vector grows.
  for (int i = 0; i < 6; ++i) domains.push_back(std::make_unique<ObjTestDomain>());
  EXPECT_EQ(DbForeignTestPeer::readContextCapacity(aspect), 4u);

  EXPECT_FALSE(aspect.isModified(*domains[0]));
  aspect.addReadContextDomain(*domains[0]);
  aspect.addReadContextDomain(*domains[0]);
  EXPECT_TRUE(aspect.isModified(*domains[0]));
  EXPECT_FALSE(aspect.isModified(*domains[1]));
  EXPECT_EQ(DbForeignTestPeer::readContextCount(aspect), 1u);

  // domains[0] is already recorded, so this pass adds five and the count ends at 6. The fifth
  // distinct domain finds the 4 places full, and the capacity becomes 4 + 64 = 68. The loop at the
  // end checks that the earlier entries survive that growth.
  for (auto const& d : domains) aspect.addReadContextDomain(*d);
  EXPECT_EQ(DbForeignTestPeer::readContextCount(aspect), 6u);
  EXPECT_EQ(DbForeignTestPeer::readContextCapacity(aspect), 68u) << "grows by 64 when full";
  for (auto const& d : domains) EXPECT_TRUE(aspect.isModified(*d));
}

}  // namespace
