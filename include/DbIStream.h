// Stream documents' streams: the host's JT stream resolver (a COM object), the process-wide
// DbJtStreamMgr that holds it, and the stream access (type 12) that carries a document's stream
// and its two flags to the host's readers.
#ifndef MODELDB_DBISTREAM_H
#define MODELDB_DBISTREAM_H

#include <cstdint>

#include <modeldb/platform/os/IStream.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocAccess.h"
#include "DbExport.h"

// The 16-bit characters of a wide path as the resolver receives it.
#ifdef _WIN32
using DbWideChar = wchar_t;
#else
using DbWideChar = char16_t;
#endif

// The host's JT stream resolver. Only the layout of its table of virtual operations matters to
// the library: IUnknown's three entries (0-2), four entries the library never calls (3-6), the
// stream request (entry 7) and the closing of all streams (entry 8). The names are ours; a
// resolver made elsewhere only has to keep those positions.
struct ILuJTStreamResolver : public IUnknown {
  // Entries 3-6: the host's own operations, never called by the library.
  virtual HRESULT STDMETHODCALLTYPE reservedEntry3() = 0;
  virtual HRESULT STDMETHODCALLTYPE reservedEntry4() = 0;
  virtual HRESULT STDMETHODCALLTYPE reservedEntry5() = 0;
  virtual HRESULT STDMETHODCALLTYPE reservedEntry6() = 0;
  // Entry 7: opens the stream of the file at `path` (terminated, at most 260 units with the
  // terminator) for `session`. On success (non-negative result) *stream holds a reference
  // the caller releases. On failure whatever *stream holds is released by the caller.
  virtual HRESULT STDMETHODCALLTYPE requestStream(DbWideChar const* path, std::int32_t session,
                                                  IStream** stream) = 0;
  // Entry 8: closes every stream the resolver opened. The result is not looked at.
  virtual HRESULT STDMETHODCALLTYPE closeAllStreams() = 0;

 protected:
  ~ILuJTStreamResolver() = default;  // released through Release, never deleted here
};

// Holds the resolver the host installs. Not synchronised, except the first the().
class DB_EXPORT DbJtStreamMgr {
 public:
  // The process-wide manager, without a resolver at first; constructed on the first call (safe
  // against concurrent first calls), destroyed at unload, which releases the resolver.
  static DbJtStreamMgr& the();

  // Copies and moves share the resolver.
  DbJtStreamMgr(DbJtStreamMgr const& other);
  DbJtStreamMgr(DbJtStreamMgr&& other);
  DbJtStreamMgr& operator=(DbJtStreamMgr const& other);
  DbJtStreamMgr& operator=(DbJtStreamMgr&& other);
  ~DbJtStreamMgr();

  // Installs `resolver` (may be null: none), holding a reference to it and releasing the one
  // installed before.
  void init(ATL::CComPtr<ILuJTStreamResolver> resolver);
  // A new reference to the resolver, or null.
  ATL::CComPtr<ILuJTStreamResolver> getJtStreamResolver();
  // Asks the resolver to close all its streams; nothing without a resolver.
  void closeAllStreams();

 private:
  DbJtStreamMgr();

  ATL::CComPtr<ILuJTStreamResolver> resolver_;
};

// Type 12. A stream document's stream and whether the document must, or may, have one. A null
// stream is an error only when the document should have one; the host's readers decide.
class DB_EXPORT DbIStreamAccess : public DbDocAccess {
 public:
  // Both flags false, no stream.
  DbIStreamAccess();
  // Copies share the stream; moves take it over and leave the source without one.
  DbIStreamAccess(DbIStreamAccess const& other);
  DbIStreamAccess(DbIStreamAccess&& other) noexcept;
  DbIStreamAccess& operator=(DbIStreamAccess const& other);
  DbIStreamAccess& operator=(DbIStreamAccess&& other) noexcept;
  // Releases the stream.
  ~DbIStreamAccess() override;

  AccessType type() const override;
  // Slot 2: takes `document`'s two flags and its stream (computeIStream), releasing an earlier
  // stream. A document that is no stream document gives false flags and no stream. `typeName`
  // is not used.
  void setData(ApiDocument const& document, RWClassicCString typeName) override;

  // `out` = a new reference to the stream (null when there is none).
  void getIStream(ATL::CComPtr<IStream>& out) const;
  bool shouldHaveIStream() const { return shouldHaveIStream_; }
  bool mightHaveIStream() const { return mightHaveIStream_; }

 private:
  bool shouldHaveIStream_;
  bool mightHaveIStream_;
  ATL::CComPtr<IStream> stream_;
};

#endif  // MODELDB_DBISTREAM_H
