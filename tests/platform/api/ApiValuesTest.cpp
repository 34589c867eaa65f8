// The small value types of the core API.
#include <modeldb/platform/api/ApiBufferId.h>
#include <modeldb/platform/api/ApiDocumentVersionData.h>
#include <modeldb/platform/api/ApiExternalBufferAccess.h>
#include <modeldb/platform/api/ApiId.h>
#include <modeldb/platform/api/ApiObjType.h>
#include <modeldb/platform/api/ApiObserver.h>
#include <modeldb/platform/os/FileBuf.h>
#include <modeldb/platform/os/Fs.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Fills two sets in different orders and compares them, then merges one set into another and into
// itself.
TEST(ApiObjTypeTest, IsASetOfCodes) {
  ApiObjType a, b;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a, b);
  a.add(7);
  a.add(3);
  a.add(7);
  b.add(3);
  b.add(7);
  EXPECT_EQ(a, b);  // the order of adding does not matter
  // codes() is ascending and free of repeats: adding 7, 3, 7 yields {3, 7}, which is why a equals
  // b although b received 3 first.
  EXPECT_EQ(a.codes(), (std::vector<int>{3, 7}));
  EXPECT_TRUE(a.contains(3));
  EXPECT_FALSE(a.contains(4));
  ApiObjType c;
  c.add(4);
  // Merging {3, 7} into {4} keeps one sorted sequence, {3, 4, 7}, instead of appending behind the
  // 4.
  c.add(a);
  EXPECT_EQ(c.codes(), (std::vector<int>{3, 4, 7}));
  // Source and target are the same set here, so a merge that changes its target must cope with its
  // argument changing too.
  c.add(c);
  EXPECT_EQ(c.codes().size(), 3u);
}

TEST(ApiObjTypeTest, CodeFilterAppliesThroughTheBase) {
  // Held by a base pointer, so both apply() and the deletion go through ApiObjTypeFilter.
  std::unique_ptr<ApiObjTypeFilter> filter = std::make_unique<ApiObjTypeCodeFilter>(5);
  ApiObjType t;
  EXPECT_FALSE(filter->apply(t));
  t.add(5);
  EXPECT_TRUE(filter->apply(t));
}

TEST(ApiObserverTest, IdentifiersCompareByNumberAndName) {
  // a and named share the number 3 and differ in the name alone, so equality has to look at both.
  ApiObjObserverId a(3), b(3), named("watch", 3);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, named);
  EXPECT_NE(a, ApiObjObserverId(4));
  ApiObjObserverId copy = named;
  EXPECT_EQ(copy, named);
  // Equal identifiers must hash equally, or a hashed container would miss a copy of its key.
  EXPECT_EQ(copy.hash(), named.hash());
  copy = a;
  EXPECT_EQ(copy, a);
}

TEST(ApiObserverTest, ActDefaultsAcceptAndHostsOverride) {
  struct Refusing : ApiBaseObserverAct {
    // Only onUnInit is replaced, so the onInit call below reaches the default, which returns true.
    bool onUnInit(const ApiId&, const ApiObjObserverId&) override { return false; }
  };
  Refusing act;
  ApiBaseObserverAct& base = act;
  EXPECT_TRUE(base.onInit(ApiId(), ApiObjObserverId(1)));
  EXPECT_FALSE(base.onUnInit(ApiId(), ApiObjObserverId(1)));
  ApiObjObserverData data(9, "moved");
  EXPECT_EQ(data.eventCode(), 9);
  EXPECT_EQ(data.text(), "moved");
}

TEST(ApiDocumentVersionDataTest, HoldsTheFourValues) {
  ApiDocumentVersionData d;
  EXPECT_EQ(d.version(), ApiDocumentVersionData::v0);
  d.setVersionNumber(40);
  d.setVersion(ApiDocumentVersionData::v38);
  d.setDisplayString("8.1");
  d.setPlatformCode(ApiDocumentVersionData::windowsPlatform);
  EXPECT_EQ(d.versionNumber(), 40);
  // The enumerators carry their own number as value, so 38 comes from v38 and is unaffected by the
  // 40 set as version number.
  EXPECT_EQ(static_cast<int>(d.version()), 38);
  EXPECT_EQ(d.displayString(), "8.1");
  EXPECT_EQ(d.platformCode(), 2);
  EXPECT_EQ(static_cast<int>(ApiDocumentVersionData::v53), 53);
}

TEST(ApiBufferIdTest, HoldsItsText) {
  EXPECT_EQ(ApiBufferId("_b2").toString(), "_b2");
  EXPECT_TRUE(ApiBufferId().isNull());
  EXPECT_EQ(ApiBufferId(std::string("x")), ApiBufferId("x"));
}

// The host hands the buffer over as a plain filebuf; opening it the platform's way must still
// reach the file seam, and the bytes must come back.
TEST(ApiExternalBufferAccessTest, OpensThroughTheFileSeamAsAFilebuf) {
  const std::string path = ::testing::TempDir() + "api_external_buffer_access.bin";
  {
    ApiExternalBufferAccess out;
    std::basic_filebuf<char>& plain = out;
    ASSERT_TRUE(os::openFileBuf(plain, path, std::ios_base::out | std::ios_base::binary));
    // The length is passed explicitly because the middle byte is a NUL.
    EXPECT_EQ(out.sputn("a\0b", 3), 3);
    EXPECT_TRUE(os::closeFileBuf(plain));
  }
  ApiExternalBufferAccess in;
  ASSERT_TRUE(os::openFileBuf(in, path, std::ios_base::in | std::ios_base::binary));
  char got[4] = {};
  // Four bytes are requested and three arrive, which shows that the file holds nothing beyond what
  // was written.
  EXPECT_EQ(in.sgetn(got, 4), 3);
  EXPECT_EQ(std::string(got, 3), std::string("a\0b", 3));
  EXPECT_TRUE(os::closeFileBuf(in));
  os::deleteFile(path);
}

}  // namespace
