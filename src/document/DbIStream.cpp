// The JT stream resolver's holder and the stream access.
#include "DbIStream.h"

#include <utility>

#include "DbDocument.h"

// ------------------------------------------------------------------ DbJtStreamMgr

DbJtStreamMgr& DbJtStreamMgr::the() {
  static DbJtStreamMgr instance;
  return instance;
}

DbJtStreamMgr::DbJtStreamMgr() : resolver_() {}

DbJtStreamMgr::DbJtStreamMgr(DbJtStreamMgr const& other) : resolver_(other.resolver_) {}

// Moves share as copies do: the process-wide manager must keep its resolver when moved from.
DbJtStreamMgr::DbJtStreamMgr(DbJtStreamMgr&& other) : resolver_(other.resolver_) {}

DbJtStreamMgr& DbJtStreamMgr::operator=(DbJtStreamMgr const& other) {
  resolver_ = other.resolver_;
  return *this;
}

DbJtStreamMgr& DbJtStreamMgr::operator=(DbJtStreamMgr&& other) {
  resolver_ = other.resolver_;
  return *this;
}

DbJtStreamMgr::~DbJtStreamMgr() = default;

void DbJtStreamMgr::init(ATL::CComPtr<ILuJTStreamResolver> resolver) {
  resolver_ = resolver;
}

ATL::CComPtr<ILuJTStreamResolver> DbJtStreamMgr::getJtStreamResolver() { return resolver_; }

void DbJtStreamMgr::closeAllStreams() {
  // A local reference: the resolver may be replaced while it closes its streams.
  ATL::CComPtr<ILuJTStreamResolver> resolver = resolver_;
  if (resolver) resolver->closeAllStreams();
}

// ------------------------------------------------------------------ DbIStreamAccess

DbIStreamAccess::DbIStreamAccess()
    : DbDocAccess(), shouldHaveIStream_(false), mightHaveIStream_(false), stream_() {}

DbIStreamAccess::DbIStreamAccess(DbIStreamAccess const& other) = default;

DbIStreamAccess::DbIStreamAccess(DbIStreamAccess&& other) noexcept
    : DbDocAccess(other),
      shouldHaveIStream_(other.shouldHaveIStream_),
      mightHaveIStream_(other.mightHaveIStream_),
      stream_(std::move(other.stream_)) {}

DbIStreamAccess& DbIStreamAccess::operator=(DbIStreamAccess const& other) = default;

DbIStreamAccess& DbIStreamAccess::operator=(DbIStreamAccess&& other) noexcept {
  if (this != &other) {
    DbDocAccess::operator=(other);
    shouldHaveIStream_ = other.shouldHaveIStream_;
    mightHaveIStream_ = other.mightHaveIStream_;
    stream_ = std::move(other.stream_);
  }
  return *this;
}

DbIStreamAccess::~DbIStreamAccess() = default;

DbDocAccess::AccessType DbIStreamAccess::type() const { return iStreamAccessType; }

void DbIStreamAccess::setData(ApiDocument const& document, RWClassicCString) {
  auto const* streamDocument = dynamic_cast<DbIStreamDocument const*>(&document);
  if (!streamDocument) {
    shouldHaveIStream_ = false;
    mightHaveIStream_ = false;
    stream_ = nullptr;
    return;
  }
  shouldHaveIStream_ = streamDocument->shouldHaveIStream();
  mightHaveIStream_ = streamDocument->mightHaveIStream();
  // computeIStream is not const because a host's document may cache what it resolves; the
  // document handed in is a live object of the host.
  stream_ = const_cast<DbIStreamDocument*>(streamDocument)->computeIStream();
}

void DbIStreamAccess::getIStream(ATL::CComPtr<IStream>& out) const { out = stream_; }
