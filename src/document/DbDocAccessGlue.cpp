// The document side of the storage accesses: a document asks the access table for the access of
// one of its files and fills it in for itself.
#include "DbDocAccess.h"
#include "DbDocument.h"

RTAutoPtr<DbDocAccess> DbDocument::docAccess(ApiDocument::FileType fileType) {
  RTAutoPtr<DbDocAccess> access = DbDocAccessFactory::the().createAccess(type(), fileType);
  if (access) access->setData(*this, DbDocument::typeToString(fileType));
  return access;
}
