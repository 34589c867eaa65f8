/*
 * Gives the test documents value semantics by name: hash, equality and copying all use the name
 * alone, so equal documents hash alike.
 */
#include "support/db_documents.h"

#include <rw/RTObjVectorFactory.h>

#include <api/ApiDocumentFactory.h>

unsigned int DbTestDocument::hash() const {
  unsigned int h = 2166136261u;
  // FNV-1a over the bytes; unsigned char keeps bytes above 127 from being sign-extended, and the
  // product wraps modulo 2^32.
  for (unsigned char c : name_) h = (h ^ c) * 16777619u;
  return h;
}

bool DbTestDocument::isEqual(ApiDocument const& other) const {
  // The cast is unchecked: the other document must be a DbTestDocument too.
  return name_ == static_cast<DbTestDocument const&>(other).name_;
}

void DbTestDocument::copyDoc(ApiDocument const& other) {
  name_ = static_cast<DbTestDocument const&>(other).name_;
}

void dbRegisterTestDocuments() {
  RTObjAllocator<ApiDocument, DbTestDocument> registration(ApiDocument::pathDocType);
}

ApiDocumentRef dbTestDoc(std::string const& name) {
  return ApiDocumentRef(new DbTestDocument(name));
}

ApiDocumentRef dbTestInternalDoc(std::string const& name) {
  return ApiDocumentRef(new DbTestInternalDocument(name));
}
