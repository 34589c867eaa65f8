// ApiDocumentRef: a counted reference to a document. Copies share the document; the last
// reference deletes it. Two references are equal when they refer to equal documents.
#ifndef PLATFORM_API_APIDOCUMENTREF_H
#define PLATFORM_API_APIDOCUMENTREF_H

#include <iosfwd>

#include <modeldb/platform/api/ApiDocument.h>

class ApiDocumentRef {
 public:
  // Refers to no document.
  ApiDocumentRef() = default;
  // A new document of type t made by ApiDocumentFactory::the(); refers to none when the
  // factory has no class (or no memory) for t.
  explicit ApiDocumentRef(ApiDocument::DocType t);
  // Takes the heap document `doc` (may be null) into counted ownership; when references
  // already hold doc, this one shares it. REQUIRES: doc was made with new.
  explicit ApiDocumentRef(ApiDocument* doc);
  // Shares `doc` when a reference already owns it; otherwise refers to a new copy of it that
  // the factory makes by doc.type() and fills with copyDoc (none when the factory cannot).
  explicit ApiDocumentRef(const ApiDocument& doc);
  ApiDocumentRef(const ApiDocumentRef& other);
  ApiDocumentRef(ApiDocumentRef&& other) noexcept;
  ApiDocumentRef& operator=(const ApiDocumentRef& other);
  ApiDocumentRef& operator=(ApiDocumentRef&& other) noexcept;
  ~ApiDocumentRef();

  bool isNull() const { return doc_ == nullptr; }
  // The shared document (owned by the references), or null.
  ApiDocument* get() const { return doc_; }
  // REQUIRES: !isNull().
  ApiDocument* operator->() const { return doc_; }
  ApiDocument& operator*() const { return *doc_; }
  // The document's type; 0 (noDocType) when there is none.
  ApiDocument::DocType type() const;
  // The document's hash; 0 when there is none.
  unsigned int hash() const;
  // Refers to no document any more.
  void reset();

  // Both null, the same document, or documents of one type that are isEqual.
  friend bool operator==(const ApiDocumentRef& a, const ApiDocumentRef& b);
  friend bool operator!=(const ApiDocumentRef& a, const ApiDocumentRef& b) { return !(a == b); }

 private:
  void acquire(ApiDocument* doc);
  void release();

  ApiDocument* doc_ = nullptr;  // shared with the other references to it; counted in the doc
};

// Prints "ApiDocumentRef(null)" or "ApiDocumentRef(type <n>)".
std::ostream& operator<<(std::ostream& os, const ApiDocumentRef& ref);

#endif  // PLATFORM_API_APIDOCUMENTREF_H
