// ATL::CComPtr reference handling and os::MemoryIStream's COM behaviour.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "modeldb/platform/os/IStream.h"

namespace {

using ATL::CComPtr;
using os::MemoryIStream;

// Counts its own references; dies on the last Release like a COM object.
// gcc 12 at -O3 follows Release() into `delete this` and cannot see that the count keeps the
// object alive while the test still reads it.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

// Exercises reference counting through ATL::CComPtr and the COM behaviour of os::MemoryIStream.
// Counted raises an int owned by the test when it is constructed and lowers it when destroyed, so
// destruction can be observed without touching the dead object. The stream tests rely on the
// class's own live count instead, which their fixture checks after each test. Raw pointers
// received from Clone, QueryInterface, CopyTo or Detach carry a reference that the test has to
// release itself. A last test pins down how HRESULT codes split into success and failure.
class Counted final : public IUnknown {
 public:
  static Counted* make(int* alive) { return new Counted(alive); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied to a local first because refs_ no longer exists once delete this has
    // run.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ULONG refs() const { return refs_; }

 private:
  explicit Counted(int* alive) : alive_(alive) { ++*alive_; }
  ~Counted() { --*alive_; }
  int* alive_;
  ULONG refs_ = 1;
};

class CComPtrTest : public ::testing::Test {
 protected:
  // Lives in the fixture, so it outlasts every pointer local to a test body; the destructor of
  // Counted writes through its address.
  int alive_ = 0;
};

TEST_F(CComPtrTest, CopiesAddReferencesAndEveryOwnerReleasesOnce) {
  Counted* raw = Counted::make(&alive_);
  {
    CComPtr<Counted> a;
    a.Attach(raw);  // takes the creation reference
    EXPECT_EQ(raw->refs(), 1u);
    CComPtr<Counted> b = a;
    EXPECT_EQ(raw->refs(), 2u);
    // Moving hands b's reference to c, so the count stays at 2 and b is left null.
    CComPtr<Counted> c(std::move(b));
    EXPECT_EQ(raw->refs(), 2u);
    EXPECT_TRUE(b == nullptr);
    c = a;  // same object: no change, no early release
    EXPECT_EQ(raw->refs(), 2u);
    // The alias makes source and target the same pointer object; its release and its added
    // reference must cancel out, leaving 2.
    CComPtr<Counted>& self = c;
    c = self;
    EXPECT_EQ(raw->refs(), 2u);
    c = nullptr;
    EXPECT_EQ(raw->refs(), 1u);
    EXPECT_FALSE(c);
    EXPECT_TRUE(a);
    EXPECT_EQ(a.operator->(), raw);
  }
  // Only a still held a reference when the block closed, so its destructor took the count from 1
  // to 0. The object is gone here, and raw must not be read any more.
  EXPECT_EQ(alive_, 0);
}

TEST_F(CComPtrTest, AddressOfReleasesWhatItHeld) {
  CComPtr<Counted> a;
  a.Attach(Counted::make(&alive_));
  // Taking the address drops the held reference and nulls the pointer, so alive_ is already 0
  // before anything is written through slot. The later write bypasses the counting: a simply owns
  // the new object's creation reference.
  Counted** slot = &a;  // an out-parameter is about to overwrite it
  EXPECT_EQ(alive_, 0);
  EXPECT_EQ(*slot, nullptr);
  *slot = Counted::make(&alive_);
  EXPECT_EQ(alive_, 1);
  // Release also forgets the pointer, which is why the second call below finds nothing to release.
  a.Release();
  EXPECT_EQ(alive_, 0);
  a.Release();  // twice is harmless
}

TEST_F(CComPtrTest, DetachHandsOverAndCopyToAddsOne) {
  CComPtr<Counted> a;
  a.Attach(Counted::make(&alive_));
  Counted* out = nullptr;
  EXPECT_EQ(a.CopyTo(&out), S_OK);
  EXPECT_EQ(out->refs(), 2u);
  EXPECT_EQ(a.CopyTo(nullptr), E_POINTER);
  // Detach gives up the pointer without releasing it, so the count stays at 2 with no smart
  // pointer left. Both raw pointers now own one reference each: the first Release goes from 2 to 1
  // and the object lives, the second destroys it.
  Counted* detached = a.Detach();
  EXPECT_TRUE(a == nullptr);
  EXPECT_EQ(detached, out);
  detached->Release();
  EXPECT_EQ(alive_, 1);
  out->Release();
  EXPECT_EQ(alive_, 0);
}

class MemoryIStreamTest : public ::testing::Test {
 protected:
  // Runs after the test body, when its local pointers are gone. The count is shared by the whole
  // class, so an object leaked by one test also fails the later ones in the same process.
  void TearDown() override { EXPECT_EQ(MemoryIStream::liveObjects(), 0) << "unbalanced Release"; }

  // Sizes the buffer to n before the call and trims it to the count reported, so out holds exactly
  // the bytes read. A short read still has to return S_OK.
  static ULONG ReadInto(IStream* s, std::string& out, ULONG n) {
    out.assign(n, '\0');
    ULONG got = 0;
    EXPECT_EQ(s->Read(&out[0], n, &got), S_OK);
    out.resize(got);
    return got;
  }
  // Position is preloaded with 12345 so that a seek which succeeds without writing its result does
  // not pass for a real position. Callers that expect a failure ignore the returned value.
  static ULARGE_INTEGER Seek(IStream* s, std::int64_t move, DWORD origin, HRESULT want = S_OK) {
    LARGE_INTEGER li;
    li.QuadPart = move;
    ULARGE_INTEGER pos;
    pos.QuadPart = 12345;
    EXPECT_EQ(s->Seek(li, origin, &pos), want);
    return pos;
  }
};

TEST_F(MemoryIStreamTest, LastReleaseDestroysEveryStreamAndClone) {
  {
    CComPtr<MemoryIStream> s = MemoryIStream::create("abc");
    EXPECT_EQ(MemoryIStream::liveObjects(), 1);
    CComPtr<IStream> asStream = s.p;  // one more reference
    void* q = nullptr;
    ASSERT_EQ(asStream->QueryInterface(IID_IUnknown, &q), S_OK);
    // QueryInterface added a reference for q; it is given back at once so that only s and asStream
    // count below.
    static_cast<IUnknown*>(q)->Release();
    IStream* clone = nullptr;
    ASSERT_EQ(s->Clone(&clone), S_OK);
    EXPECT_EQ(MemoryIStream::liveObjects(), 2);
    s = nullptr;
    asStream = nullptr;
    EXPECT_EQ(MemoryIStream::liveObjects(), 1) << "the clone keeps the shared bytes alive";
    std::string got;
    // Asks for 10 bytes and gets the 3 there are. The source was never read, so the clone starts
    // at the beginning.
    ReadInto(clone, got, 10);
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(clone->Release(), 0u);
  }
  EXPECT_EQ(MemoryIStream::liveObjects(), 0);
}

TEST_F(MemoryIStreamTest, QueryInterfaceAnswersForItsInterfacesOnly) {
  CComPtr<MemoryIStream> s = MemoryIStream::create();
  // A non-null start value shows that the call really writes. Before the failing query below, out
  // still holds the stream's address, so the null found afterwards was stored by that call.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(s->QueryInterface(IID_IStream, &out), S_OK);
  EXPECT_EQ(out, static_cast<IStream*>(s.p));
  static_cast<IStream*>(out)->Release();
  const IID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  EXPECT_EQ(s->QueryInterface(other, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s->QueryInterface(IID_IStream, nullptr), E_POINTER);
}

TEST_F(MemoryIStreamTest, ReadsWritesAndSeeksLikeAFile) {
  CComPtr<MemoryIStream> s = MemoryIStream::create("0123456789");
  std::string got;
  EXPECT_EQ(ReadInto(s, got, 4), 4u);
  EXPECT_EQ(got, "0123");
  ULONG wrote = 0;
  // The read left the position at 4, so "ab" replaces bytes 4 and 5 and the position becomes 6.
  ASSERT_EQ(s->Write("ab", 2, &wrote), S_OK);
  EXPECT_EQ(wrote, 2u);
  EXPECT_EQ(Seek(s, 0, STREAM_SEEK_CUR).QuadPart, 6u);
  EXPECT_EQ(Seek(s, -2, STREAM_SEEK_END).QuadPart, 8u);
  EXPECT_EQ(ReadInto(s, got, 10), 2u) << "a short read at the end is still S_OK";
  EXPECT_EQ(ReadInto(s, got, 10), 0u);
  // Seeking past the end of 10 bytes is allowed. The write at 12 then makes the size 13, with
  // bytes 10 and 11 filled in; the expected string needs its explicit length because it contains
  // NULs.
  EXPECT_EQ(Seek(s, 12, STREAM_SEEK_SET).QuadPart, 12u);
  ASSERT_EQ(s->Write("Z", 1, nullptr), S_OK);
  EXPECT_EQ(s->bytes(), std::string("0123ab6789\0\0Z", 13)) << "the gap is zeros";
  // The size is 13 by now, so 14 back from the end would be position -1.
  Seek(s, -14, STREAM_SEEK_END, STG_E_INVALIDFUNCTION);
  Seek(s, 0, 7, STG_E_INVALIDFUNCTION);
  EXPECT_EQ(Seek(s, 0, STREAM_SEEK_CUR).QuadPart, 13u) << "a refused seek does not move";
  EXPECT_EQ(s->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
  EXPECT_EQ(s->Write(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
}

TEST_F(MemoryIStreamTest, SetSizeStatCopyToAndTheRest) {
  CComPtr<MemoryIStream> s = MemoryIStream::create("hello world");
  ULARGE_INTEGER n;
  n.QuadPart = 5;
  ASSERT_EQ(s->SetSize(n), S_OK);
  STATSTG st;
  ASSERT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.cbSize.QuadPart, 5u);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(st.pwcsName, nullptr);
  EXPECT_EQ(s->Stat(nullptr, 0), STG_E_INVALIDPOINTER);

  CComPtr<MemoryIStream> dst = MemoryIStream::create();
  ULARGE_INTEGER want, read, written;
  want.QuadPart = 100;
  // Asks for 100 bytes, but only the 5 left by SetSize are available; both counters report what
  // was moved, not what was requested.
  ASSERT_EQ(s->CopyTo(dst, want, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 5u);
  EXPECT_EQ(written.QuadPart, 5u);
  EXPECT_EQ(dst->bytes(), "hello");
  EXPECT_EQ(s->CopyTo(nullptr, want, nullptr, nullptr), STG_E_INVALIDPOINTER);

  // Copying into a clone of itself reads the bytes before they move.
  IStream* twin = nullptr;
  ASSERT_EQ(s->Clone(&twin), S_OK);
  // The previous CopyTo moved s to its end, so it is rewound. The twin shares the bytes but has
  // its own position, and appending 5 bytes to 5 gives "hellohello".
  Seek(s, 0, STREAM_SEEK_SET);
  Seek(twin, 0, STREAM_SEEK_END);
  ASSERT_EQ(s->CopyTo(twin, want, &read, &written), S_OK);
  EXPECT_EQ(s->bytes(), "hellohello");
  twin->Release();

  EXPECT_EQ(s->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(s->Revert(), S_OK);
  EXPECT_EQ(s->LockRegion(n, n, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->UnlockRegion(n, n, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Clone(nullptr), STG_E_INVALIDPOINTER);
}

TEST(HresultTest, SucceededAndFailedFollowTheSign) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(FAILED(STG_E_INVALIDFUNCTION));
  // HRESULT is signed, so the code is compared as unsigned. Its top bit is set, which makes it
  // negative and therefore a failure, while S_FALSE is 1 and counts as success.
  EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
  EXPECT_FALSE(IID_IStream == IID_IUnknown);
}

}  // namespace
