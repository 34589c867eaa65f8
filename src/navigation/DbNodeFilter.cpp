/*
 * Decides node by node whether a node is wanted, through the apply override of each filter class.
 * The base and the void filter accept everything, while the type filter looks up the node's type.
 * The document filter narrows that result to domains with one given source document. The API type
 * filter stands apart from both and passes an object's API type to a filter it only points to.
 * These three selective filters reject a null node.
 */
#include "DbNodeFilter.h"

#include <modeldb/platform/api/ApiObjType.h>

#include "DbDomain.h"
#include "DbObj.h"

// Explicit instantiation emits the template's members in this translation unit, so others can link
// against them.
template class RTTypeFilter<DbNode::Type>;

DbNodeFilter::DbNodeFilter() = default;
DbNodeFilter::DbNodeFilter(DbNodeFilter const&) = default;
DbNodeFilter::~DbNodeFilter() = default;
DbNodeFilter& DbNodeFilter::operator=(DbNodeFilter const&) = default;

bool DbNodeFilter::apply(DbNode const*) const { return true; }

DbVoidFilter const DbVoidFilter::theFilter_;

DbVoidFilter::DbVoidFilter() = default;
DbVoidFilter::DbVoidFilter(DbVoidFilter const&) = default;
DbVoidFilter::DbVoidFilter(DbVoidFilter&&) noexcept = default;
DbVoidFilter& DbVoidFilter::operator=(DbVoidFilter const&) = default;
DbVoidFilter& DbVoidFilter::operator=(DbVoidFilter&&) noexcept = default;
DbVoidFilter::~DbVoidFilter() = default;

bool DbVoidFilter::apply(DbNode const*) const { return true; }

DbTypeFilter::DbTypeFilter(bool on) : DbNodeFilter(), RTTypeFilter<DbNode::Type>(kNumNodeTypes, on) {}
DbTypeFilter::DbTypeFilter(DbTypeFilter const&) = default;
DbTypeFilter::DbTypeFilter(DbTypeFilter&& other) noexcept
    : DbNodeFilter(other), RTTypeFilter<DbNode::Type>(other) {}
DbTypeFilter& DbTypeFilter::operator=(DbTypeFilter const&) = default;
DbTypeFilter& DbTypeFilter::operator=(DbTypeFilter&& other) noexcept {
  DbNodeFilter::operator=(other);
  // Each base is assigned on its own; the cast is needed because the named parameter would
  // otherwise count as an lvalue and be copied.
  RTTypeFilter<DbNode::Type>::operator=(static_cast<RTTypeFilter<DbNode::Type>&&>(other));
  return *this;
}
DbTypeFilter::~DbTypeFilter() = default;

// The null test must come first, since type() is called on the node.
bool DbTypeFilter::apply(DbNode const* n) const { return n && isTypeOn(n->type()); }

DbDocumentFilter::DbDocumentFilter(bool on, ApiDocumentRef const& doc)
    : DbTypeFilter(on), doc_(doc) {}
DbDocumentFilter::DbDocumentFilter(DbDocumentFilter const&) = default;
// Moving the base first leaves other.doc_ untouched, because the cast to DbTypeFilter exposes only
// that part.
DbDocumentFilter::DbDocumentFilter(DbDocumentFilter&& other) noexcept
    : DbTypeFilter(static_cast<DbTypeFilter&&>(other)), doc_(static_cast<ApiDocumentRef&&>(other.doc_)) {}
DbDocumentFilter& DbDocumentFilter::operator=(DbDocumentFilter const&) = default;
DbDocumentFilter& DbDocumentFilter::operator=(DbDocumentFilter&& other) noexcept {
  DbTypeFilter::operator=(static_cast<DbTypeFilter&&>(other));
  doc_ = static_cast<ApiDocumentRef&&>(other.doc_);
  return *this;
}
DbDocumentFilter::~DbDocumentFilter() = default;

bool DbDocumentFilter::apply(DbNode const* n) const {
  // The type test also rejects null, so isDomain() is reached only with a node. A domain whose
  // type is switched off fails here, whatever its document.
  if (!DbTypeFilter::apply(n) || !n->isDomain()) return false;
  // isDomain() is virtual and a host class may answer it freely: only a real domain has a
  // source document to compare.
  DbDomain const* domain = dynamic_cast<DbDomain const*>(n);
  return domain && domain->sourceDatabaseDoc() == doc_;
}

// Only the address is kept, so the given filter must outlive this object and its copies.
DbApiTypeFilter::DbApiTypeFilter(ApiObjTypeFilter const& f) : typeFilter_(&f) {}
DbApiTypeFilter::DbApiTypeFilter(DbApiTypeFilter const&) = default;
DbApiTypeFilter::DbApiTypeFilter(DbApiTypeFilter&& other) noexcept
    : DbNodeFilter(other), typeFilter_(other.typeFilter_) {}
DbApiTypeFilter::~DbApiTypeFilter() = default;

bool DbApiTypeFilter::apply(DbNode const* n) const {
  // isDbObj() is no proof of being a DbObj (a foreign node answers true), so ask the type.
  DbObj const* obj = dynamic_cast<DbObj const*>(n);
  // A null node ends up here as well, because dynamic_cast of null gives null.
  if (!obj) return false;
  ApiObjType type;
  obj->getApiType(type);
  return typeFilter_->apply(type);
}
