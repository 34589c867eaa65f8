#include "support/doc_documents.h"

#include <idx/IdxIFile.h>
#include <idx/IdxOFile.h>
#include <idx/IdxSpecific.h>
#include <rw/RTObjVectorFactory.h>

#include "DbInit.h"
#include "DbOldLibrary.h"

namespace {

const char kFolderMark[] = "folder";

}  // namespace

IdxOFile& DocTestPathDocument::writeOldName(IdxOFile& file) const {
  const DbOldName name(DbOldAlias(RWClassicCString("test_alias")),
                       RWClassicCString(folder_ ? path_ + "/.gm" : path_));
  return file << name;
}

IdxOFile& DocTestPathDocument::writeOldLibrary(IdxOFile& file) const {
  RWClassicCString mark(folder_ ? kFolderMark : "");
  IdxSpecificObject<RWClassicCString> data(mark);
  return file << data;
}

IdxIFile& DocTestPathDocument::readOldLibrary(DbOldName const& oldName, IdxIFile& file) {
  path_ = oldName.privateName().std();
  RWClassicCString mark;
  IdxSpecificObject<RWClassicCString> data(mark);
  file >> data;
  folder_ = mark == kFolderMark;
  return file;
}

bool DocTestPathDocument::isEqual(ApiDocument const& other) const {
  auto const& o = static_cast<DocTestPathDocument const&>(other);
  return path_ == o.path_ && folder_ == o.folder_;
}

void DocTestPathDocument::copyDoc(ApiDocument const& other) {
  auto const& o = static_cast<DocTestPathDocument const&>(other);
  path_ = o.path_;
  folder_ = o.folder_;
}

void DocTest::SetUp() {
  dbInit();
  DbManagerTest::SetUp();
  RTObjAllocator<ApiDocument, DocTestPathDocument> paths(DocTestPathDocument::kType);
}

bool docWriteFile(IdxBuf& out, std::function<void(IdxOFile&)> const& body) {
  out.resetAsOutputStreamBuf();
  IdxOFile file(&out, std::string("test"));
  body(file);
  return file.close();
}

bool docReadFile(IdxBuf& in, std::function<void(IdxIFile&)> const& body) {
  in.resetAsInputStreamBuf();
  IdxIFile file(&in, std::string("test"));
  body(file);
  return file.good();
}
