// The instance manager's stored form: its old-library record, which names the source document
// so that reading it back can rebuild that document and reopen its database.
#include "DbInstanceMgr.h"

#include <string>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDocument.h"
#include "DbOldLibrary.h"

namespace {

// The record of a source document that is not one of the library's documents (or of no
// source): what DbDocument's defaults write, an empty old name and one empty string.
void writeDefaultOldName(IdxOFile& file) {
  const DbOldName none;
  file << none;
}

void writeDefaultOldLibrary(IdxOFile& file) {
  RWClassicCString none;
  IdxSpecificObject<RWClassicCString> data(none);
  file << data;
}

void readDefaultOldLibrary(IdxIFile& file) {
  RWClassicCString discarded;
  IdxSpecificObject<RWClassicCString> data(discarded);
  file >> data;
}

void reportUnknownDocumentType(ApiDocument::DocType type) {
  apiErr << ApiErrCode("DB_UNKNOWN_DOCUMENT_TYPE")
         << ApiErrPosition(__FILE__, "DbInstanceMgr::readOldLibrary", __LINE__)
         << ApiErrMessage::Error
         << ApiErrMessage("The instance manager's record names the document type " +
                          std::to_string(static_cast<int>(type)) +
                          ", for which no document class is registered; the instance has no "
                          "source.")
         << endErr;
}

}  // namespace

IdxOFile& DbInstanceMgr::writeIdx(IdxOFile& file) const { return writeOldLibrary(file); }

IdxIFile& DbInstanceMgr::readIdx(IdxIFile& file) { return readOldLibrary(file); }

IdxOFile& DbInstanceMgr::writeOldLibrary(IdxOFile& file) const {
  // Without a source the record stores no document type (0), which reads back as no source.
  const ApiDocumentRef& source = sourceDatabaseDoc();
  auto const* doc = dynamic_cast<DbDocument const*>(source.get());
  if (doc) {
    doc->writeOldName(file);
  } else {
    writeDefaultOldName(file);
  }
  ApiDocument::DocType type = source.isNull() ? ApiDocument::noDocType : source->type();
  IdxSpecificObject<ApiDocument::DocType> typeObject(type);
  file << typeObject;
  if (doc) {
    doc->writeOldLibrary(file);
  } else {
    writeDefaultOldLibrary(file);
  }
  return file;
}

IdxIFile& DbInstanceMgr::readOldLibrary(IdxIFile& file) {
  DbOldName oldName;
  file >> oldName;
  ApiDocument::DocType type = ApiDocument::noDocType;
  IdxSpecificObject<ApiDocument::DocType> typeObject(type);
  file >> typeObject;
  // A record that failed before its type was read names no document: none is made, and the
  // failed file is the report.
  // Whatever the record names replaces the source this instance manager had, so a record that
  // names none (or none that can be opened) leaves it without one.
  if (!file.good() || type == ApiDocument::noDocType) {
    releaseSourceDatabase();
    return file;
  }

  ApiDocumentRef source(type);
  if (source.isNull()) {
    reportUnknownDocumentType(type);
    releaseSourceDatabase();
    return file;
  }
  auto* doc = dynamic_cast<DbDocument*>(source.get());
  if (doc) {
    doc->readOldLibrary(oldName, file);
  } else {
    readDefaultOldLibrary(file);
  }
  // A document whose own data is damaged is not opened.
  if (!file.good()) {
    releaseSourceDatabase();
    return file;
  }
  if (doc) doc->setDomainPath(domain(), false);
  setSourceDatabase(source);
  return file;
}
