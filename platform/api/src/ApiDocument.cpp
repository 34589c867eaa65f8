#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentRef.h>

#include <ostream>

#include <modeldb/platform/rw/vstream.h>

template <>
RTObjVectorFactory<ApiDocument>& RTObjVectorFactory<ApiDocument>::the() {
  // Leaked on purpose: references released during static destruction may still need it.
  static ApiDocumentFactory* factory = new ApiDocumentFactory();
  return *factory;
}

// ---- ApiDocument

RWvostream& ApiDocument::write(RWvostream& os) const { return os << writeType(); }

RWvistream& ApiDocument::read(RWvistream& is) {
  DocType stored = noDocType;
  return is >> stored;
}

ApiDocument::~ApiDocument() = default;
ApiDocument::DocType ApiDocument::writeType() const { return type(); }
bool ApiDocument::hasFilePath() const { return false; }
bool ApiDocument::isDms() const { return false; }
void ApiDocument::crossCopyDoc(ApiDocument& target) const { target.copyApiDoc(*this); }
void ApiDocument::copyApiDoc(const ApiDocument& source) { copyDoc(source); }
void ApiDocument::copyDbDoc(const ApiDocument& source) { copyDoc(source); }

bool ApiDocument::equals(const ApiDocument& other) const {
  return this == &other || (type() == other.type() && isEqual(other));
}

namespace {

// A document or file type travels as one i32; a failed read leaves `t` as it was.
template <class E>
RWvostream& putType(RWvostream& os, E t) {
  return os.putI32(static_cast<std::int32_t>(t));
}

template <class E>
RWvistream& getType(RWvistream& is, E& t) {
  std::int32_t v = 0;
  is.getI32(v);
  if (is.good()) t = static_cast<E>(v);
  return is;
}

}  // namespace

RWvostream& operator<<(RWvostream& os, ApiDocument::DocType t) { return putType(os, t); }
RWvistream& operator>>(RWvistream& is, ApiDocument::DocType& t) { return getType(is, t); }
RWvostream& operator<<(RWvostream& os, ApiDocument::FileType t) { return putType(os, t); }
RWvistream& operator>>(RWvistream& is, ApiDocument::FileType& t) { return getType(is, t); }

// ---- ApiDocumentRef

ApiDocumentRef::ApiDocumentRef(ApiDocument::DocType t) {
  acquire(ApiDocumentFactory::the().create(t));
}

ApiDocumentRef::ApiDocumentRef(ApiDocument* doc) { acquire(doc); }

ApiDocumentRef::ApiDocumentRef(const ApiDocument& doc) {
  if (doc.refCount_ > 0) {
    // Owned by references already: share it rather than copy it.
    acquire(const_cast<ApiDocument*>(&doc));
    return;
  }
  ApiDocument* copy = ApiDocumentFactory::the().create(doc.type());
  if (!copy) return;
  // A factory entry can hold a class of another type than its number says; copyDoc requires
  // the same type, so such a result is no copy of `doc`.
  if (copy->type() != doc.type()) {
    delete copy;
    return;
  }
  copy->copyDoc(doc);
  acquire(copy);
}

ApiDocumentRef::ApiDocumentRef(const ApiDocumentRef& other) { acquire(other.doc_); }

ApiDocumentRef::ApiDocumentRef(ApiDocumentRef&& other) noexcept : doc_(other.doc_) {
  other.doc_ = nullptr;
}

ApiDocumentRef& ApiDocumentRef::operator=(const ApiDocumentRef& other) {
  if (doc_ != other.doc_) {
    ApiDocument* incoming = other.doc_;
    // Count the incoming document before releasing ours: `other` may be held by our document.
    if (incoming) ++incoming->refCount_;
    release();
    doc_ = incoming;
  }
  return *this;
}

ApiDocumentRef& ApiDocumentRef::operator=(ApiDocumentRef&& other) noexcept {
  if (this != &other) {
    ApiDocument* incoming = other.doc_;
    other.doc_ = nullptr;
    release();
    doc_ = incoming;
  }
  return *this;
}

ApiDocumentRef::~ApiDocumentRef() { release(); }

void ApiDocumentRef::acquire(ApiDocument* doc) {
  doc_ = doc;
  if (doc_) ++doc_->refCount_;
}

void ApiDocumentRef::release() {
  ApiDocument* doc = doc_;
  doc_ = nullptr;
  if (doc && --doc->refCount_ == 0) delete doc;
}

void ApiDocumentRef::reset() { release(); }

ApiDocument::DocType ApiDocumentRef::type() const {
  return doc_ ? doc_->type() : ApiDocument::noDocType;
}

unsigned int ApiDocumentRef::hash() const { return doc_ ? doc_->hash() : 0u; }

bool operator==(const ApiDocumentRef& a, const ApiDocumentRef& b) {
  if (a.doc_ == b.doc_) return true;
  if (!a.doc_ || !b.doc_) return false;
  return a.doc_->equals(*b.doc_);
}

std::ostream& operator<<(std::ostream& os, const ApiDocumentRef& ref) {
  if (ref.isNull()) return os << "ApiDocumentRef(null)";
  return os << "ApiDocumentRef(type " << static_cast<int>(ref.type()) << ')';
}
