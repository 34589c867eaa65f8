// Stream documents: the JT stream resolver's place in its table of virtual operations, the
// process-wide manager that holds it, computeIStream's request, and the stream access.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <modeldb/platform/os/IStream.h>
#include <modeldb/platform/os/Wide.h>
#include <modeldb/platform/session/ApiPmSessionManager.h>
#include <modeldb/platform/tools/ApiPerfLog.h>

#include "DbDocAccess.h"
#include "DbIStream.h"
#include "DbInit.h"
#include "document/access_support.h"

namespace {

using acctest::StreamDocument;

// A resolver as a host would make one: it serves in-memory streams by path, records what it
// was asked, and can be told to fail (optionally still writing a stream into the result).
class TestResolver final : public ILuJTStreamResolver {
 public:
  // A new resolver already counts one reference, its creator's. Attach takes that one over; an
  // ordinary assignment would add a second that nobody releases.
  static ATL::CComPtr<TestResolver> create() {
    ATL::CComPtr<TestResolver> r;
    r.Attach(new TestResolver());
    return r;
  }
  static int live() { return live_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The count is copied before the delete, because the member can no longer be read once the
  // object is gone.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // These four entries do nothing but take up places 3 to 6 of the table, so that requestStream
  // comes at 7. Removing or reordering one would move every later operation.
  HRESULT STDMETHODCALLTYPE reservedEntry3() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE reservedEntry4() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE reservedEntry5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE reservedEntry6() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE requestStream(DbWideChar const* path, std::int32_t session,
                                          IStream** stream) override {
    // Recorded before any outcome is decided, so failed requests are counted too. The path is read
    // up to its terminator.
    requests.push_back(std::u16string(reinterpret_cast<char16_t const*>(path)));
    sessions.push_back(session);
    auto it = served.find(requests.back());
    // A copy of the smart pointer, so the map keeps its reference and the caller receives one of
    // its own through Detach.
    ATL::CComPtr<os::MemoryIStream> found =
        it != served.end() ? it->second : ATL::CComPtr<os::MemoryIStream>();
    // The forced failure comes before the lookup result, so it also applies to a path that is
    // served.
    if (failWith != S_OK) {
      if (leaveStreamOnFailure) *stream = os::MemoryIStream::create("left behind").Detach();
      return failWith;
    }
    // A path nobody serves is a failure, and the result is left as the caller passed it.
    if (!found) return STG_E_READFAULT;
    *stream = found.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE closeAllStreams() override {
    ++closes;
    return S_OK;
  }

  void serve(std::u16string const& path, std::string const& bytes) {
    // One stream object per path, handed out again on each request; its read position therefore
    // carries over from one reader to the next. Serving a path again replaces the earlier stream.
    served[path] = os::MemoryIStream::create(bytes);
  }

  std::vector<std::u16string> requests;
  // Runs parallel to requests: the entry at an index belongs to the request at the same index.
  std::vector<std::int32_t> sessions;
  std::map<std::u16string, ATL::CComPtr<os::MemoryIStream>> served;
  HRESULT failWith = S_OK;
  // Has an effect only while failWith is something other than S_OK.
  bool leaveStreamOnFailure = false;
  int closes = 0;

 private:
  TestResolver() { ++live_; }
  // Private, so that a resolver can be destroyed only by its last Release and never lives on the
  // stack.
  ~TestResolver() { --live_; }

  ULONG refs_ = 1;
  static int live_;
};
int TestResolver::live_ = 0;

// The references an object holds right now.
ULONG refsOf(IUnknown* p) {
  // The pair leaves the count unchanged and Release reports what remains: with two holders the
  // count goes to 3 and back to 2, and 2 is returned.
  p->AddRef();
  return p->Release();
}

// Reads from the stream's current position, not from its beginning, in pieces of up to 64 bytes,
// until a read fails or delivers nothing.
std::string readAll(IStream* stream) {
  std::string bytes;
  char chunk[64];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
  return bytes;
}

class IStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbInit();
    resolver_ = TestResolver::create();
    // The streams alive before the test are the baseline, so TearDown notices only those the test
    // itself left behind.
    streamsBefore_ = os::MemoryIStream::liveObjects();
  }
  void TearDown() override {
    // The manager has to let go first. Then releasing resolver_ drops the last reference, which
    // destroys the resolver together with its map of streams, and only after that can the two
    // counts be checked.
    DbJtStreamMgr::the().init(nullptr);
    // The log and the session value are process-wide like the manager, so they are put back for
    // the tests that follow.
    ApiPerfLogMgr::the().enable(false);
    ApiPerfLogMgr::the().clear();
    ApiPmSessionManager::the().setSessionValue(0);
    resolver_.Release();
    EXPECT_EQ(TestResolver::live(), 0) << "every resolver reference was released";
    EXPECT_EQ(os::MemoryIStream::liveObjects(), streamsBefore_) << "every stream was released";
  }
  // Not part of SetUp, because some tests need a manager without a resolver. The temporary pointer
  // is gone afterwards, which leaves one added reference, the manager's.
  void Install() { DbJtStreamMgr::the().init(ATL::CComPtr<ILuJTStreamResolver>(resolver_.p)); }

  ATL::CComPtr<TestResolver> resolver_;
  long streamsBefore_ = 0;
};

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The entry of a virtual operation in its class's table: a pointer to a virtual member holds
// 1 + the entry's byte offset in its first word (the Itanium C++ ABI, also mingw's).
template <class M>
std::size_t tableEntry(M member) {
  struct Representation {
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  };
  static_assert(sizeof(M) == sizeof(Representation), "a pointer to member of two words");
  Representation r;
  // Copies the bytes, since no cast is defined that turns a pointer to member into integers.
  std::memcpy(&r, &member, sizeof r);
  EXPECT_EQ(r.ptr & 1u, 1u) << "a virtual operation";
  // With pointers of 8 bytes, entry 7 lies at byte 56 and is held as 57; (57 - 1) / 8 gives 7
  // again.
  return static_cast<std::size_t>((r.ptr - 1) / sizeof(void*));
}

TEST(IStreamResolverTest, TheRequestIsEntrySevenAndClosingAllEntryEight) {
  // Windows' IUnknown adds a QueryInterface template: name the interface's own operation.
  using QueryInterfaceOp = HRESULT (STDMETHODCALLTYPE ILuJTStreamResolver::*)(REFIID, void**);
  EXPECT_EQ(tableEntry(static_cast<QueryInterfaceOp>(&ILuJTStreamResolver::QueryInterface)), 0u);
  EXPECT_EQ(tableEntry(&ILuJTStreamResolver::Release), 2u);
  EXPECT_EQ(tableEntry(&ILuJTStreamResolver::reservedEntry3), 3u);
  EXPECT_EQ(tableEntry(&ILuJTStreamResolver::requestStream), 7u);
  EXPECT_EQ(tableEntry(&ILuJTStreamResolver::closeAllStreams), 8u);
}
#endif

TEST_F(IStreamTest, ADocumentThatWantsNoStreamAsksNoResolver) {
  Install();
  // The resolver is installed, so an empty list of requests can only mean that the two false flags
  // stopped the document from asking.
  StreamDocument doc(false, false);
  EXPECT_FALSE(doc.computeIStream());
  EXPECT_TRUE(resolver_->requests.empty());
}

TEST_F(IStreamTest, WithoutAResolverThereIsNoStreamAndNothingToClose) {
  StreamDocument doc(true, true);
  EXPECT_FALSE(doc.computeIStream());
  EXPECT_FALSE(DbJtStreamMgr::the().getJtStreamResolver());
  // Must simply return when no resolver is held. The fixture's resolver exists but was not
  // installed, so its counter stays at 0.
  DbJtStreamMgr::the().closeAllStreams();
  EXPECT_EQ(resolver_->closes, 0);
}

TEST_F(IStreamTest, TheResolverServesTheStreamOfTheFullPath) {
  Install();
  resolver_->serve(u"C:/models/part.jt", "jt bytes");
  // A negative value shows that the session number reaches the resolver with its sign.
  ApiPmSessionManager::the().setSessionValue(-4711);
  // Either flag is enough on its own to make the document ask for a stream.
  for (auto flags : {std::make_pair(true, false), std::make_pair(false, true)}) {
    StreamDocument doc(flags.first, flags.second);
    ATL::CComPtr<IStream> stream = doc.computeIStream();
    ASSERT_TRUE(stream);
    // Both rounds get the same stream object, and the first one reads it to the end; without going
    // back to the start the second would read nothing.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);  // {}: a union on Windows
    EXPECT_EQ(readAll(stream), "jt bytes");
    EXPECT_EQ(refsOf(stream), 2u) << "the caller's and the resolver's";
  }
  ASSERT_EQ(resolver_->requests.size(), 2u);
  EXPECT_EQ(resolver_->requests[0], u"C:/models/part.jt");
  EXPECT_EQ(resolver_->sessions[0], -4711);
  EXPECT_EQ(refsOf(resolver_), 2u) << "the test's and the manager's; the local one is gone";
}

TEST_F(IStreamTest, AFailedRequestGivesNoStreamAndReleasesWhatItLeft) {
  Install();
  resolver_->serve(u"C:/models/part.jt", "jt bytes");
  resolver_->failWith = E_FAIL;
  resolver_->leaveStreamOnFailure = true;
  StreamDocument doc(true, false);
  EXPECT_FALSE(doc.computeIStream());
  EXPECT_EQ(resolver_->requests.size(), 1u);
  // TearDown checks that the stream written into the result was released.
}

TEST_F(IStreamTest, ThePathIsConvertedWholeOrNotAtAll) {
  Install();
  struct Row {
    std::string path;
    bool asked;
  } const rows[] = {
      {std::string(259, 'p'), true},   // 259 + the terminator fill the 260 units
      {std::string(260, 'p'), false},  // one unit too long: never cut to another name
      {std::string(1000, 'p'), false},
      {std::string("C:/a\0b", 6), false},  // a NUL would cut it short
      {"C:/mod\xC3\xA8les/x", true},
  };
  for (Row const& r : rows) {
    resolver_->requests.clear();
    StreamDocument doc(true, true, r.path);
    // No row gets a stream, whether or not the path could be converted. The number of requests is
    // what tells the two apart.
    EXPECT_FALSE(doc.computeIStream()) << "nothing served";
    EXPECT_EQ(resolver_->requests.size(), r.asked ? 1u : 0u) << r.path.size();
  }
#ifdef _WIN32
  // Windows reads the bytes in the system's ANSI code page, not as UTF-8.
  std::u16string ansi;
  ASSERT_TRUE(os::multiByteToWide("C:/mod\xC3\xA8les/x", ansi, 260));
  EXPECT_EQ(resolver_->requests.back(), ansi);
#else
  // The two bytes C3 A8 are one character in UTF-8 and become the single unit 00E8. The last row
  // must remain one that is asked, or back() would have no element.
  EXPECT_EQ(resolver_->requests.back(), u"C:/mod\u00e8les/x");
#endif
}

TEST_F(IStreamTest, ThePerformanceLogTimesTheRequestOnlyWhenEnabled) {
  Install();
  StreamDocument doc(true, false);
  // Empties the process-wide log, so that the count below covers this test's requests alone.
  ApiPerfLogMgr::the().clear();
  doc.computeIStream();
  EXPECT_EQ(ApiPerfLogMgr::the().callCount(), 0u);
  ApiPerfLogMgr::the().enable(true);
  doc.computeIStream();
  std::vector<ApiPerfLogRecord> calls = ApiPerfLogMgr::the().calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "GetStream");
}

TEST_F(IStreamTest, TheManagerHoldsOneReferenceAndSharesIt) {
  Install();
  EXPECT_EQ(refsOf(resolver_), 2u);
  {
    ATL::CComPtr<ILuJTStreamResolver> got = DbJtStreamMgr::the().getJtStreamResolver();
    EXPECT_EQ(got.p, resolver_.p);
    EXPECT_EQ(refsOf(resolver_), 3u);
    DbJtStreamMgr copy(DbJtStreamMgr::the());
    // The test, the manager, the pointer obtained above and the copied manager hold one reference
    // each, which makes four.
    EXPECT_EQ(refsOf(resolver_), 4u);
    DbJtStreamMgr moved(std::move(copy));
    EXPECT_EQ(moved.getJtStreamResolver().p, resolver_.p);
    DbJtStreamMgr::the().closeAllStreams();
    EXPECT_EQ(resolver_->closes, 1);
  }
  // Leaving the block destroyed the obtained pointer and both local managers, so only the test and
  // the process-wide manager remain.
  EXPECT_EQ(refsOf(resolver_), 2u);
  ATL::CComPtr<TestResolver> other = TestResolver::create();
  DbJtStreamMgr::the().init(ATL::CComPtr<ILuJTStreamResolver>(other.p));
  EXPECT_EQ(refsOf(resolver_), 1u) << "the replaced resolver was released";
  DbJtStreamMgr::the().init(nullptr);
  EXPECT_EQ(refsOf(other), 1u);
}

TEST_F(IStreamTest, TheStreamAccessCarriesTheFlagsAndTheStream) {
  Install();
  resolver_->serve(u"C:/models/part.jt", "jt bytes");
  StreamDocument doc(true, false);
  RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::jtistreamFile);
  auto* streams = dynamic_cast<DbIStreamAccess*>(access.get());
  ASSERT_NE(streams, nullptr);
  EXPECT_TRUE(streams->shouldHaveIStream());
  EXPECT_FALSE(streams->mightHaveIStream());
  ATL::CComPtr<IStream> stream;
  streams->getIStream(stream);
  ASSERT_TRUE(stream);
  // A plain pointer that adds no reference. It stays valid to the end of the test because the
  // resolver's map keeps the stream alive.
  IStream* const raw = stream;
  EXPECT_EQ(refsOf(raw), 3u) << "the resolver's, the access's and ours";

  DbIStreamAccess copy(*streams);
  EXPECT_EQ(refsOf(raw), 4u) << "a copy shares the stream";
  DbIStreamAccess moved(std::move(copy));
  EXPECT_EQ(refsOf(raw), 4u) << "a move takes it over";
  ATL::CComPtr<IStream> none;
  // The access that was moved from has no stream left to give, so the pointer stays empty.
  copy.getIStream(none);
  EXPECT_FALSE(none);
  EXPECT_TRUE(moved.shouldHaveIStream());

  // Filled in again, the access lets go of the earlier stream.
  StreamDocument elsewhere(false, true, "C:/other.jt");
  moved.setData(elsewhere, "jtistream");
  // Down from 4, since the moved access gave up its reference. The resolver's map, the first
  // access and the local pointer still hold theirs.
  EXPECT_EQ(refsOf(raw), 3u);
  // The flags are replaced by those of the new document, not combined with the earlier ones.
  EXPECT_FALSE(moved.shouldHaveIStream());
  EXPECT_TRUE(moved.mightHaveIStream());
  moved.getIStream(none);
  EXPECT_FALSE(none) << "the resolver serves nothing there";
}

TEST_F(IStreamTest, OnlyStreamDocumentsOfTypesTenAndElevenHaveAStreamFile) {
  struct Row {
    ApiDocument::DocType type;
    bool stream;
  } const rows[] = {{ApiDocument::streamDocType, true},
                    {ApiDocument::streamPathDocType, true},
                    {ApiDocument::pathDocType, false},
                    {ApiDocument::inMemoryDocType, false}};
  for (Row const& r : rows) {
    // One class serves for all rows and only the reported type changes, so the type alone decides
    // whether there is a stream access.
    TestPathDocument doc("C:/m", false, r.type);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::jtistreamFile);
    EXPECT_EQ(!access.isNull(), r.stream) << r.type;
    if (access.isNull()) continue;
    // A path document that is no stream document: no flags, no stream, nothing asked.
    auto* streams = dynamic_cast<DbIStreamAccess*>(access.get());
    ASSERT_NE(streams, nullptr);
    EXPECT_FALSE(streams->shouldHaveIStream());
    EXPECT_FALSE(streams->mightHaveIStream());
  }
}

}  // namespace
