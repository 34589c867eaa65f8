/*
 * Common behaviour of documents that are known by a path. Hash, display name and printed form each
 * ask getPath for the path again, so they follow it when it changes.
 */
#include "DbDocument.h"

#include <ostream>

#include <modeldb/platform/tools/ApiSysFile.h>

// ------------------------------------------------------------------ DbPathDocument

DbPathDocument::DbPathDocument() : DbDocument(), temporary_(false) {}

DbPathDocument::~DbPathDocument() = default;

// Case is ignored, so "Plant" and "plant" hash alike; paths that compare equal must not differ in
// more than case.
unsigned int DbPathDocument::hash() const {
  RWClassicCString path;
  getPath(path);
  return path.hash(RWClassicCString::ignoreCase);
}

bool DbPathDocument::hasFilePath() const { return true; }

// The folder is dropped, so documents in different folders can show the same name.
void DbPathDocument::displayName(RWClassicCString& name) const {
  RWClassicCString path;
  getPath(path);
  name = ApiSysFilePath(path).fileName();
}

std::basic_ostream<char>& DbPathDocument::print(std::basic_ostream<char>& out) const {
  RWClassicCString path;
  getPath(path);
  return out << path;
}

// ------------------------------------------------------------------ DbIStreamDocument
// computeIStream lives with the stream machinery, in DbIStreamDocument.cpp.

DbIStreamDocument::DbIStreamDocument() : DbPathDocument() {}

DbIStreamDocument::~DbIStreamDocument() = default;

bool DbIStreamDocument::clearCachedData() { return true; }
