// A small program on an installed modeldb: an in-memory document's database with a few objects
// of its own class, found again by key, type and display name.
#include <cstdio>
#include <memory>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/wstring.h>

#include "modeldb.h"

namespace {

// The program's own node class, under the first free node type.
class Part : public DbObj {
 public:
  static constexpr DbNode::Type kType = static_cast<DbNode::Type>(4);
  DbNode::Type type() const override { return kType; }
  bool isDbObj() const override { return true; }
};

}  // namespace

int main() {
  dbInit();
  RTObjAllocator<DbNode, Part> parts(Part::kType);

  DbIdxBufList files;
  ApiDocumentRef doc(new DbInMemoryDocument(&files));
  int found = 0;
  {
    DbDatabaseRef ref(doc, DbDatabaseMgr::the(), nullptr);
    DbDatabase& db = ref.database();
    for (int i = 0; i < 5; ++i) {
      DbNode* part = db.create(Part::kType);
      if (!part) {
        std::printf("consumer: no part could be made\n");
        return 1;
      }
      RWClassicWString name;
      db.displayNamesMap().getUniqueDisplayName(u"Part", u"-", name);
      db.displayNamesMap().insertNode(name, part);
    }
    DbTypeFilter onlyParts(false);
    onlyParts.setTypeOn(Part::kType);
    std::unique_ptr<DbIterator> it(db.createIterator(&onlyParts));
    while (it->next()) ++found;
    if (!db.domainKeyToNode(ApiKey(3)) || !db.displayNamesMap().doesNameExist(u"Part-4")) {
      std::printf("consumer: a part is missing\n");
      return 1;
    }
  }
  dbUninit();
  std::printf("consumer: ok, %d parts\n", found);
  return found == 5 ? 0 : 1;
}
