// Test documents for the database tests: a file-like document and an internal-like document
// (document type 3), both named; equal when their names are equal.
#ifndef MODELDB_TESTS_SUPPORT_DB_DOCUMENTS_H
#define MODELDB_TESTS_SUPPORT_DB_DOCUMENTS_H

#include <api/ApiDocument.h>
#include <api/ApiDocumentRef.h>

#include <string>

// A document of the path kind (type 1). Registered in ApiDocumentFactory by
// dbRegisterTestDocuments().
class DbTestDocument : public ApiDocument {
 public:
  DbTestDocument() = default;
  explicit DbTestDocument(std::string name) : name_(std::move(name)) {}

  unsigned int hash() const override;
  DocType type() const override { return pathDocType; }
  std::string const& name() const { return name_; }

 protected:
  bool isEqual(ApiDocument const& other) const override;
  void copyDoc(ApiDocument const& other) override;

 private:
  std::string name_;
};

// A document that reports the internal-document type, so its database is an internal one. Not
// registered: type 3 belongs to the library's own internal document.
class DbTestInternalDocument : public DbTestDocument {
 public:
  using DbTestDocument::DbTestDocument;
  DocType type() const override { return internalDocType; }
};

// Registers DbTestDocument under its type (forced, so the test document replaces any other).
void dbRegisterTestDocuments();

// A new reference to a new file-like / internal-like document named `name`. Two calls with
// the same name give equal (but distinct) documents.
ApiDocumentRef dbTestDoc(std::string const& name);
ApiDocumentRef dbTestInternalDoc(std::string const& name);

#endif  // MODELDB_TESTS_SUPPORT_DB_DOCUMENTS_H
