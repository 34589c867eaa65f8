/*
 * Checks how references share, copy and release documents, how the factory makes them by type, and
 * how a document's type is streamed. The documents are small named objects that add themselves to
 * liveDocuments when built and leave it when destroyed, so the tests can see each deletion. The
 * fixture registers LocalDocument with the shared factory before a test and removes it afterwards,
 * then demands a count of zero. The factory test outside the fixture removes what it registers
 * itself.
 */
#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentFactory.h>
#include <modeldb/platform/api/ApiDocumentRef.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/api/MemoryStreams.h"

namespace {

// Counts live documents so that tests see exactly when the last reference lets go.
int liveDocuments = 0;

// A document named by a string; two are equal when their names are equal. Its type is a
// template parameter so that one test can register two classes.
template <int kType>
class NamedDocument : public ApiDocument {
 public:
  NamedDocument() { ++liveDocuments; }
  explicit NamedDocument(std::string name) : name_(std::move(name)) { ++liveDocuments; }
  // Written out because a compiler-made copy constructor would skip the count, and the destructor
  // would then drive it below zero.
  NamedDocument(const NamedDocument& other) : ApiDocument(other), name_(other.name_) {
    ++liveDocuments;
  }
  ~NamedDocument() override { --liveDocuments; }

  // Equal names give equal hashes, as equality requires, but names of equal length collide: "one"
  // and "two" both give 1003.
  unsigned int hash() const override { return static_cast<unsigned int>(name_.size()) + 1000u; }
  DocType type() const override { return static_cast<DocType>(kType); }
  const std::string& name() const { return name_; }

 protected:
  // The cast is unchecked, so the two documents must be of the same class; a comparison across
  // types has to be settled before this is called.
  bool isEqual(const ApiDocument& other) const override {
    return static_cast<const NamedDocument&>(other).name_ == name_;
  }
  void copyDoc(const ApiDocument& other) override {
    name_ = static_cast<const NamedDocument&>(other).name_;
  }

 private:
  std::string name_;
};

constexpr int kLocal = ApiDocument::localDocType;        // registered in the fixture
constexpr int kUnregistered = 40;                         // never registered
using LocalDocument = NamedDocument<kLocal>;
using OtherDocument = NamedDocument<kUnregistered>;

class ApiDocumentRefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveDocuments = 0;
    // The object registers the class when it is constructed and ends with SetUp; the registration
    // stays in the shared factory until TearDown removes it.
    RTObjAllocator<ApiDocument, LocalDocument> registration(kLocal);
  }
  void TearDown() override {
    ApiDocumentFactory::the().removeAllocator(kLocal);
    // The locals of a test are gone by now, so a count above zero is a leaked document and one
    // below zero a double delete.
    EXPECT_EQ(liveDocuments, 0) << "a reference leaked or double-freed its document";
  }
  static const std::string& NameOf(const ApiDocumentRef& r) {
    return static_cast<const LocalDocument&>(*r).name();
  }
};

TEST_F(ApiDocumentRefTest, NullReferenceAnswersZero) {
  ApiDocumentRef none;
  EXPECT_TRUE(none.isNull());
  EXPECT_EQ(none.get(), nullptr);
  EXPECT_EQ(none.type(), ApiDocument::noDocType);
  EXPECT_EQ(none.hash(), 0u);
  EXPECT_EQ(none, ApiDocumentRef());
  std::ostringstream os;
  os << none;
  EXPECT_EQ(os.str(), "ApiDocumentRef(null)");
}

TEST_F(ApiDocumentRefTest, CreatesByTypeThroughTheFactory) {
  ApiDocumentRef made(static_cast<ApiDocument::DocType>(kLocal));
  ASSERT_FALSE(made.isNull());
  EXPECT_EQ(made.type(), kLocal);
  EXPECT_EQ(made->referenceCount(), 1);
  EXPECT_TRUE(ApiDocumentRef(static_cast<ApiDocument::DocType>(kUnregistered)).isNull());
  EXPECT_TRUE(ApiDocumentRef(static_cast<ApiDocument::DocType>(-1)).isNull());
  EXPECT_TRUE(ApiDocumentRef(static_cast<ApiDocument::DocType>(100000)).isNull());
}

TEST_F(ApiDocumentRefTest, CopiesShareAndTheLastOneDeletes) {
  ApiDocumentRef a(new LocalDocument("cell"));
  EXPECT_EQ(liveDocuments, 1);
  {
    ApiDocumentRef b(a);
    ApiDocumentRef c;
    c = b;
    ApiDocumentRef d(std::move(c));
    EXPECT_EQ(a.get(), d.get());
    // a, b and d hold the document; c gave up its share when it was moved from.
    EXPECT_EQ(a->referenceCount(), 3);
    const ApiDocumentRef& alias = d;
    d = alias;
    EXPECT_EQ(a->referenceCount(), 3);
  }
  EXPECT_EQ(a->referenceCount(), 1);
  EXPECT_EQ(liveDocuments, 1);
  a = ApiDocumentRef();
  EXPECT_EQ(liveDocuments, 0);
}

TEST_F(ApiDocumentRefTest, AssignmentFromAReferenceOwnedByTheOldDocumentIsSafe) {
  // The holder of the incoming reference dies with the outgoing document.
  struct Holder : LocalDocument {
    ApiDocumentRef inner;
  };
  auto* holder = new Holder;
  holder->inner = ApiDocumentRef(new LocalDocument("inner"));
  ApiDocumentRef outer(holder);
  // The source of this assignment lies inside the document that outer holds alone. The new
  // document must be secured before the old one is released, or inner would be destroyed while
  // still being read.
  outer = holder->inner;
  EXPECT_EQ(NameOf(outer), "inner");
  EXPECT_EQ(liveDocuments, 1);
}

TEST_F(ApiDocumentRefTest, FromDocumentSharesOwnedAndCopiesUnowned) {
  ApiDocumentRef owner(new LocalDocument("shared"));
  ApiDocumentRef again(*owner);
  EXPECT_EQ(again.get(), owner.get());
  EXPECT_EQ(owner->referenceCount(), 2);

  LocalDocument onStack("stack");
  // A count of zero marks the stack document as not owned by a reference. Sharing it would end in
  // deleting a local variable, so a copy is made instead.
  ApiDocumentRef copy(onStack);
  ASSERT_FALSE(copy.isNull());
  EXPECT_NE(copy.get(), &onStack);
  EXPECT_EQ(NameOf(copy), "stack");
  EXPECT_EQ(onStack.referenceCount(), 0);

  OtherDocument unknown("x");
  EXPECT_TRUE(ApiDocumentRef(unknown).isNull());
}

TEST_F(ApiDocumentRefTest, FromDocumentRefusesAFactoryClassOfAnotherType) {
  // The factory now makes an OtherDocument for kLocal, whose type does not match the original's.
  // The result is null, and the count checked in TearDown shows that the rejected object is
  // deleted too.
  RTObjAllocator<ApiDocument, OtherDocument> wrong(kLocal);  // forced over the fixture's
  LocalDocument original("a");
  EXPECT_TRUE(ApiDocumentRef(original).isNull());
}

TEST_F(ApiDocumentRefTest, EqualityAndHashFollowTheDocuments) {
  ApiDocumentRef a(new LocalDocument("one"));
  ApiDocumentRef b(new LocalDocument("one"));
  ApiDocumentRef c(new LocalDocument("two"));
  ApiDocumentRef otherType(new OtherDocument("one"));
  EXPECT_EQ(a, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, c);
  EXPECT_NE(a, otherType);
  EXPECT_NE(a, ApiDocumentRef());
  EXPECT_NE(ApiDocumentRef(), a);
  EXPECT_EQ(a.hash(), 1003u);
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "ApiDocumentRef(type 12)");
}

TEST_F(ApiDocumentRefTest, DefaultCopySlotsReachCopyDoc) {
  LocalDocument source("src");
  LocalDocument viaApi, viaDb, viaCross;
  viaApi.copyApiDoc(source);
  viaDb.copyDbDoc(source);
  source.crossCopyDoc(viaCross);
  EXPECT_EQ(viaApi.name(), "src");
  EXPECT_EQ(viaDb.name(), "src");
  EXPECT_EQ(viaCross.name(), "src");
  EXPECT_EQ(source.writeType(), source.type());
  EXPECT_FALSE(source.hasFilePath());
  EXPECT_FALSE(source.isDms());
}

TEST(ApiDocumentStreamTest, DocumentStoresItsWriteTypeAsOneInt) {
  struct Renamed : LocalDocument {
    DocType writeType() const override { return inMemoryDocType; }
  };
  apitest::Sink sink;
  // type() is still localDocType here, so finding inMemoryDocType in the bytes shows that write()
  // uses writeType().
  Renamed().write(sink.os);
  ApiDocument::DocType t = ApiDocument::localDocType;
  sink.os << t;
  const std::string bytes = sink.bytes();
  EXPECT_EQ(bytes, apitest::U32(ApiDocument::inMemoryDocType) +
                       apitest::U32(ApiDocument::localDocType));
  apitest::Source source(bytes);
  RWvistream& is = source.is;
  Renamed reader;
  reader.read(is);  // consumes the first value
  ApiDocument::DocType back = ApiDocument::noDocType;
  is >> back;
  EXPECT_TRUE(is.good());
  EXPECT_EQ(back, ApiDocument::localDocType);
  is >> back;  // past the end: the value is kept, the stream fails
  EXPECT_FALSE(is.good());
  EXPECT_EQ(back, ApiDocument::localDocType);
}

// Documents register with force: the latest class under a type is the one the factory makes.
TEST(ApiDocumentFactoryTest, RegistrationForcesAndTheInstanceIsShared) {
  EXPECT_EQ(&ApiDocumentFactory::the(), &RTObjVectorFactory<ApiDocument>::the());
  EXPECT_TRUE(RTFactoryRegistration<ApiDocument>::force);
  constexpr long kId = 30;
  RTObjAllocator<ApiDocument, LocalDocument> first(kId);
  RTObjAllocator<ApiDocument, OtherDocument> second(kId);
  ApiDocument* made = ApiDocumentFactory::the().create(kId);
  ASSERT_NE(made, nullptr);
  // The type comes from the class's template argument, 40, not from the id 30 it was registered
  // under, so this tells the second registration from the first.
  EXPECT_EQ(made->type(), kUnregistered);
  delete made;
  ApiDocumentFactory::the().removeAllocator(kId);
  EXPECT_EQ(ApiDocumentFactory::the().create(kId), nullptr);
  EXPECT_EQ(liveDocuments, 0);
}

}  // namespace
