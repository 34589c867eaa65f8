// os::MemoryIStream: IStream over a byte string shared by a stream and its clones.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "modeldb/platform/os/IStream.h"

namespace os {

// Serves stream calls from one heap-held string. Each stream has its own position and reference
// count, while a clone shares the bytes, so a write or resize through one shows in the others. The
// last Release deletes a stream, and the last stream to go frees the bytes. Nothing here locks the
// bytes or the position, so threads sharing them must take turns.
struct MemoryIStreamData {
  std::atomic<long> users{1};
  std::string bytes;
};

namespace {

// Counts streams, not byte strings: a clone adds one although it shares its data.
std::atomic<long> gLive{0};

// The largest size the bytes may reach on this platform.
std::uint64_t maxSize() {
  const std::uint64_t limit = std::string().max_size();
  const std::uint64_t sizeMax = std::numeric_limits<std::size_t>::max();
  return std::min(limit, sizeMax);
}

}  // namespace

ATL::CComPtr<MemoryIStream> MemoryIStream::create(const std::string& bytes) {
  ATL::CComPtr<MemoryIStream> out;
  MemoryIStreamData* data = new MemoryIStreamData;
  data->bytes = bytes;
  out.Attach(new MemoryIStream(data));  // the new object's one reference goes to `out`
  return out;
}

// Takes over a user already counted for it: new data starts at 1, and Clone adds its own.
MemoryIStream::MemoryIStream(MemoryIStreamData* data) : data_(data) { ++gLive; }

MemoryIStream::~MemoryIStream() {
  // Decrement and test are one atomic step, so just one departing stream sees zero.
  if (--data_->users == 0) delete data_;
  --gLive;
}

long MemoryIStream::liveObjects() { return gLive.load(); }

std::string MemoryIStream::bytes() const { return data_->bytes; }

HRESULT STDMETHODCALLTYPE MemoryIStream::QueryInterface(REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IStream) ||
      IsEqualIID(riid, IID_ISequentialStream)) {
    *ppvObject = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *ppvObject = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MemoryIStream::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE MemoryIStream::Release() {
  // Kept in a local because the object may be gone by the return.
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  const std::uint64_t size = data_->bytes.size();
  // A position past the end gives 0 rather than wrapping. With size 10, position 8 and cb 5, two
  // bytes are read and the result is still S_OK; the count shows the shortfall.
  const std::uint64_t avail = pos_ < size ? size - pos_ : 0;
  const ULONG n = static_cast<ULONG>(std::min<std::uint64_t>(cb, avail));
  if (n > 0) std::memcpy(pv, data_->bytes.data() + pos_, n);
  pos_ += n;
  if (pcbRead) *pcbRead = n;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!pv && cb > 0) return STG_E_INVALIDPOINTER;
  // An empty write does not grow the stream, even when the position lies past the end.
  if (cb == 0) return S_OK;
  // Subtracting instead of adding avoids overflow, and the first test keeps the subtraction from
  // wrapping.
  if (pos_ > maxSize() || cb > maxSize() - pos_) return STG_E_MEDIUMFULL;
  // With size 4, position 6 and cb 3, end is 9 and bytes 4 and 5 become the gap.
  const std::uint64_t end = pos_ + cb;
  std::string& b = data_->bytes;
  try {
    if (end > b.size()) b.resize(static_cast<std::size_t>(end));  // a gap past the end is zeros
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
  std::memcpy(&b[static_cast<std::size_t>(pos_)], pv, cb);
  pos_ = end;
  if (pcbWritten) *pcbWritten = cb;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin,
                                              ULARGE_INTEGER* plibNewPosition) {
  std::uint64_t base;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = pos_; break;
    case STREAM_SEEK_END: base = data_->bytes.size(); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  const std::int64_t move = dlibMove.QuadPart;
  std::uint64_t target;
  if (move < 0) {
    // Negating the lowest 64-bit value directly would overflow; adding 1 first gives 2^63 - 1, and
    // the unsigned 1 restores 2^63.
    const std::uint64_t back = static_cast<std::uint64_t>(-(move + 1)) + 1;  // no overflow
    if (back > base) return STG_E_INVALIDFUNCTION;
    target = base - back;
  } else {
    const std::uint64_t fwd = static_cast<std::uint64_t>(move);
    if (fwd > std::numeric_limits<std::uint64_t>::max() - base) return STG_E_INVALIDFUNCTION;
    target = base + fwd;
  }
  // A target past the end is accepted without growing the bytes; refused moves return earlier and
  // leave the position alone.
  pos_ = target;
  if (plibNewPosition) plibNewPosition->QuadPart = target;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::SetSize(ULARGE_INTEGER libNewSize) {
  if (libNewSize.QuadPart > maxSize()) return STG_E_MEDIUMFULL;
  try {
    // Growth adds zeros. No position moves, so after shrinking, a stream or clone may stand past
    // the end.
    data_->bytes.resize(static_cast<std::size_t>(libNewSize.QuadPart));
  } catch (const std::exception&) {
    return STG_E_MEDIUMFULL;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::CopyTo(IStream* pstm, ULARGE_INTEGER cb,
                                                ULARGE_INTEGER* pcbRead,
                                                ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!pstm) return STG_E_INVALIDPOINTER;
  constexpr std::uint64_t kChunk = 1u << 20;
  // The bytes to copy are fixed at the start, so a target that shares them (a clone) cannot make
  // the copy chase its own output.
  const std::uint64_t size = data_->bytes.size();
  std::uint64_t left = std::min<std::uint64_t>(cb.QuadPart, pos_ < size ? size - pos_ : 0);
  std::uint64_t read = 0, written = 0;
  HRESULT hr = S_OK;
  std::string chunk;
  while (left > 0) {
    // Keeps each piece within a ULONG: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const std::uint64_t n = std::min(left, kChunk);
    // Copied out first: the target may be a clone that reallocates the shared bytes.
    chunk.assign(data_->bytes, static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    // The position advances by what was read, even if the target then takes less, so the two
    // totals can differ.
    pos_ += n;
    read += n;
    left -= n;
    ULONG w = 0;
    hr = pstm->Write(chunk.data(), static_cast<ULONG>(n), &w);
    written += w;
    // A short write that reports success also stops the loop, and hr stays a success code; callers
    // must compare the counts.
    if (FAILED(hr) || w < n) break;
  }
  if (pcbRead) pcbRead->QuadPart = read;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return hr;
}

// Writes land in the shared string at once, so nothing is pending here, and Revert undoes nothing.
HRESULT STDMETHODCALLTYPE MemoryIStream::Commit(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE MemoryIStream::Revert() { return S_OK; }

HRESULT STDMETHODCALLTYPE MemoryIStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::Stat(STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return STG_E_INVALIDPOINTER;
  // Zeroing leaves the name pointer null whatever flag was passed, so the caller has no name to
  // free.
  std::memset(static_cast<void*>(pstatstg), 0, sizeof *pstatstg);
  pstatstg->type = STGTY_STREAM;
  pstatstg->cbSize.QuadPart = data_->bytes.size();
  pstatstg->grfMode = STGM_READWRITE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryIStream::Clone(IStream** ppstm) {
  if (!ppstm) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  MemoryIStream* twin;
  try {
    twin = new MemoryIStream(data_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Counted only once the twin exists, so a failed allocation leaves the count right. The twin
  // starts at this position and then moves independently.
  ++data_->users;
  twin->pos_ = pos_;
  *ppstm = twin;
  return S_OK;
}

}  // namespace os
