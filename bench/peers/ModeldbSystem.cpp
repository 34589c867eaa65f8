// modeldb as a host uses it: a database of the reference host's model document, holding one
// node per record (a class of this program registered for the host-free node type 6, carrying
// the integer and the name; the 16-byte identifier is the node's global unique identifier, given
// through the node's direct setter for identifiers known to be new), saved and reopened through the library's persistence
// component with the reference host's actions.
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIo.h"
#include "DbIterator.h"
#include "DbNode.h"
#include "DbNodeFactory.h"
#include "PeerSystem.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostIo.h"

namespace peers {
namespace {

constexpr DbNode::Type kRecordType = static_cast<DbNode::Type>(6);

// One record: a plain node. Stored form (own data): name (wide string), number (i32).
class RecordNode : public DbNode {
 public:
  DbNode::Type type() const override { return kRecordType; }
  bool isDbObj() const override { return false; }

  RWvostream& write(RWvostream& os) const override {
    name.saveOn(os);
    return os << static_cast<int>(number);
  }
  RWvistream& read(RWvistream& is) override {
    name.restoreFrom(is);
    int n = 0;
    is >> n;
    number = n;
    return is;
  }

  std::int32_t number = 0;
  RWClassicWString name;
};

void startUp() {
  static bool done = false;
  if (done) return;
  done = true;
  hostInit();
  RTObjAllocator<DbNode, RecordNode> records(kRecordType);
  // Installs itself as the process's action manager; kept for the process.
  static HostActionManager manager;
}

class ModeldbSystem : public System {
 public:
  explicit ModeldbSystem(bool checkedIds) : checkedIds_(checkedIds) {
    startUp();
    doc_ = hostModelDocument("peers-model");
  }
  ~ModeldbSystem() override { destroy(); }

  const char* name() const override { return "modeldb"; }
  const char* fileExtension() const override { return ".gm"; }

  bool create(Workload const& w) override {
    ref_ = hostCreate(doc_);
    DbDatabase& db = ref_->database();
    for (Input const& in : w.inputs) {
      auto* node = static_cast<RecordNode*>(db.create(kRecordType));
      if (!node) return fail("the database made no node");
      node->number = in.number;
      node->name = RWClassicWString(in.name);
      // The records' identifiers are unique by construction.
      const ApiGlobalUniqueId id = ApiGlobalUniqueId::fromBytes(in.id);
      if (!(checkedIds_ ? node->assignGlobalUniqueId(id) : node->assignNewGlobalUniqueId(id)))
        return fail("the identifier was refused");
    }
    return true;
  }

  bool find(std::vector<std::int32_t> const& keys, std::size_t count,
            std::int64_t& sum) override {
    DbDatabase& db = ref_->database();
    for (std::size_t i = 0; i < count; ++i) {
      DbNode const* n = db.domainKeyToNode(ApiKey(keys[i]));
      if (!n) return fail("key " + std::to_string(keys[i]) + " not found");
      sum += static_cast<RecordNode const*>(n)->number;
    }
    return true;
  }

  bool iterate(std::int64_t& sum, std::int64_t& records) override {
    std::unique_ptr<DbIterator> it(ref_->database().createIterator(nullptr));
    while (it->next()) {
      DbNode const* n = it->curr();
      if (n->type() != kRecordType) continue;
      sum += static_cast<RecordNode const*>(n)->number;
      ++records;
    }
    return true;
  }

  bool save(std::string const& path) override {
    IdxOFile file(path);
    DbIoResult result;
    if (!dbWriteDatabase(ref_->database(), file, DbSaveOptions(), result))
      return fail(result.text());
    if (!file.close()) return fail(file.errorMessage());
    return true;
  }

  bool reopen(std::string const& path) override {
    ref_ = hostCreate(doc_);
    IdxIFile file(path);
    DbLoadOptions options;
    options.loadSources = false;
    DbIoResult result;
    if (!dbReadDatabase(ref_->database(), file, options, result)) return fail(result.text());
    return true;
  }

  bool holds(Input const& in) override {
    auto const* n =
        static_cast<RecordNode const*>(ref_->database().domainKeyToNode(ApiKey(in.key)));
    return n && n->number == in.number && n->name.std() == in.name &&
           n->globalUniqueId() == ApiGlobalUniqueId::fromBytes(in.id);
  }

  // The last reference destroys the database and its nodes.
  void destroy() override { ref_.reset(); }
  bool holdsModel() const override { return ref_ != nullptr; }

 private:
  bool checkedIds_;
  ApiDocumentRef doc_;
  std::unique_ptr<DbDatabaseRef> ref_;
};

}  // namespace

std::unique_ptr<System> makeModeldb(bool checkedIds) {
  return std::make_unique<ModeldbSystem>(checkedIds);
}

}  // namespace peers
