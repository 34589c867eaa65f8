/*
 * Makes a small synthetic model in memory, saves its parts through different kinds of file access,
 * reads them back and turns them into text for comparison. Content comes from fixed seeds, so an
 * old model (generation 1) and a new one (generation 2 in a single part) are the same in every
 * run. build fills the members, save writes one part, and load drops what is in memory before it
 * reads the parts in turn. snapshot tells what a model contains, while residue tells what a failed
 * load left in the shared database manager. RelTestSubject drives all this for one chosen part.
 */
#include "reliability/model/rel_test_model.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <modeldb/platform/api/ApiBufferId.h>
#include <modeldb/platform/api/ApiExternalBufferAccess.h>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbIdxBufList.h"
#include "DbInit.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbOldLibrary.h"
#include "support/iocmd_roundtrip.h"
#include "support/node_peer.h"

namespace {

// saveResults writes the second name and renames it to the first; loadResults opens the first.
constexpr char kResultsBuffer[] = "-r1";
constexpr char kResultsBackup[] = "-r1.tmp";

DbDatabaseMgr& mgr() { return DbDatabaseMgr::the(); }

bool fail(std::string* error, std::string const& why) {
  if (error) *error = why;
  return false;
}

// Deterministic bytes: the same seed gives the same bytes in every run.
std::string bytesOf(std::uint32_t seed, std::size_t n) {
  std::string out(n, '\0');
  std::uint32_t x = seed * 2654435761u + 0x9e3779b9u;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out[i] = static_cast<char>(x >> 11);
  }
  return out;
}

// The same seed gives the same identifier, so a node built for the old and the new model with one
// seed counts as the same node. Setting the lowest bit turns a first byte of 0x06 into 0x07 and
// leaves 0x07 alone.
ApiGlobalUniqueId idOf(std::uint32_t seed) {
  ApiGlobalUniqueId::Bytes b{};
  const std::string raw = bytesOf(seed, b.size());
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(raw[i]);
  b[0] |= 1;  // never null
  return ApiGlobalUniqueId::fromBytes(b);
}

// Stands in a snapshot for a long byte string: its length, then a 64-bit hash in hex. Each byte is
// xored in before the multiplication, so the order of the bytes matters as well as their values.
std::string digest(std::string const& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  // Reading the bytes as unsigned char keeps values above 127 from being sign-extended into the
  // upper bits of the hash.
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  std::ostringstream s;
  s << bytes.size() << ":" << std::hex << h;
  return s.str();
}

DbDomainHeader& mutableHeader(DbDomain const& d) { return const_cast<DbDomainHeader&>(d.header()); }

// A header whose input buffer is not an IdxBuf gives an empty string, and so reads the same in a
// snapshot as one with an empty buffer.
std::string headerBytes(DbDomain const& d) {
  IdxBuf* buf = dynamic_cast<IdxBuf*>(mutableHeader(d).getIStreamBuf());
  return buf ? buf->str() : std::string();
}

void putHeaderBytes(DbDomain& d, std::string const& bytes) {
  std::basic_streambuf<char>* sb = mutableHeader(d).getOStreamBuf();
  sb->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Folder documents get a trailing slash, so a file and a folder with the same path have different
// names. Documents without a path are told apart by their type number alone.
std::string documentName(ApiDocumentRef const& doc) {
  if (auto const* p = dynamic_cast<RelPathDocument const*>(doc.get()))
    return p->path() + (p->isFolder() ? "/" : "");
  std::ostringstream s;
  s << "document of type " << static_cast<int>(doc.type());
  return s.str();
}

// Sorted by key so that snapshots and loads do not depend on the iterator's order. The pointers
// are borrowed from the domain and last no longer than its nodes.
std::vector<DbNode*> childrenOf(DbDomain& d) {
  std::vector<DbNode*> out;
  std::unique_ptr<DbIterator> it(d.createIterator(nullptr));
  while (it->next()) out.push_back(it->curr());
  std::sort(out.begin(), out.end(), [](DbNode* a, DbNode* b) {
    return a->protoKey().value() < b->protoKey().value();
  });
  return out;
}

// Writes one domain and, through recursion, the domains nested in it, indented by two spaces for
// each level. Prototypes are not written here: they are gathered in `sources` for the caller to
// follow.
void snapDomain(DbDomain& d, std::ostringstream& out, std::vector<DbDatabase*>& sources,
                int depth) {
  const std::string pad(static_cast<std::size_t>(depth) * 2, ' ');
  DbDomainHeader const& h = static_cast<DbDomain const&>(d).header();
  out << pad << "header max=" << h.keyGenerator().maxKey().value()
      << " im=" << static_cast<int>(h.doesContainInstanceMgrs()) << " buf=" << digest(headerBytes(d))
      << " removed=" << h.removedNodeContainer().numberOfNodes() << "\n";
  for (DbNode* n : childrenOf(d)) {
    out << pad << "node " << n->key() << " type=" << static_cast<int>(n->type())
        << " gid=" << n->globalUniqueId().toString() << " rid=" << n->relStringId().std();
    if (n->type() == DbNode::instanceManager) {
      auto* im = static_cast<DbInstanceMgr*>(n);
      out << " source=" << documentName(im->sourceDatabaseDoc())
          << " maps=" << im->globalUniqueIdMap().entries() << "/" << im->relStringIdMap().entries();
      DbDatabase* src = &im->sourceDatabaseRef().database();
      // Compared by address, so a library placed twice is listed once. In the plant, managers 10
      // and 11 share one library and add one entry.
      if (std::find(sources.begin(), sources.end(), src) == sources.end()) sources.push_back(src);
    }
    out << "\n";
    if (n->isDomain()) snapDomain(*dynamic_cast<DbDomain*>(n), out, sources, depth + 1);
  }
}

void snapDatabase(DbDatabase& db, std::ostringstream& out, std::vector<DbDatabase*>& sources) {
  out << "database " << documentName(db.doc()) << " gid=" << db.globalUniqueId().toString()
      << " rid=" << db.relStringId().std() << " ids=" << db.globalUniqueIdMap().entries() << "\n";
  snapDomain(db, out, sources, 1);
}

// The stored form of a database: written by the round-trip writer into `sb`.
bool writeDatabase(DbDatabase const& db, std::basic_streambuf<char>* sb, std::string const& name,
                   std::string* error) {
  IdxOFile file(sb, name);
  std::string why;
  bool ok = ioRtWriteDatabase(db, file, IoRtFaults(), &why);
  // The file is closed even after a failed write, and the write's own reason is then reported
  // first. Buffered data may fail to go out as late as the close, so a good write alone is not
  // success.
  const bool closed = file.close();
  if (!ok) return fail(error, "writing " + name + ": " + why);
  if (!closed) return fail(error, "writing " + name + ": " + file.errorMessage());
  return true;
}

bool readDatabase(DbDatabase& db, std::basic_streambuf<char>* sb, std::string const& name,
                  std::string* error) {
  IdxIFile file(sb, name);
  std::string why;
  if (!ioRtReadDatabase(db, file, &why)) return fail(error, "reading " + name + ": " + why);
  return true;
}

// Gives null for a document that is not a DbDocument, which the database save and load report as
// an error.
DbDocument* dbDocument(ApiDocumentRef const& doc) { return dynamic_cast<DbDocument*>(doc.get()); }

// Saves `db` into its document's main file through the backed-up access.
bool saveBackedUp(DbDatabase const& db, std::string* error) {
  DbDocument* doc = dbDocument(db.doc());
  if (!doc) return fail(error, "the database has no document of the library");
  RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::gmFile);
  auto* file = dynamic_cast<DbBackedUpExternalBufferAccess*>(access.get());
  if (!file) return fail(error, "no backed-up access for " + documentName(db.doc()));
  std::basic_streambuf<char>* sb = file->outputBuffer();
  const std::string name = documentName(db.doc());
  if (!sb) return fail(error, "cannot create the backup of " + name);
  // The bytes go to the backup first. It takes the place of the main file only after the write and
  // the close have both succeeded; otherwise it is removed.
  if (!writeDatabase(db, sb, name, error)) {
    file->removeFileBackup();
    return false;
  }
  if (!file->useFileBackup()) return fail(error, "cannot put the backup of " + name + " in place");
  return true;
}

// Reads `db` from its document's main file.
bool loadBackedUp(DbDatabase& db, std::string* error) {
  DbDocument* doc = dbDocument(db.doc());
  const std::string name = documentName(db.doc());
  if (!doc) return fail(error, "the database " + name + " has no document of the library");
  RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::gmFile);
  auto* file = dynamic_cast<DbBufferAccess*>(access.get());
  if (!file) return fail(error, "no buffer access for " + name);
  std::basic_streambuf<char>* sb = file->inputBuffer();
  if (!sb) return fail(error, "cannot open " + name);
  return readDatabase(db, sb, name, error);
}

// The specified access to the plant's results buffer file, named `bufferId`.
RTAutoPtr<DbDocAccess> resultsAccess(ApiDocumentRef const& plant, char const* bufferId) {
  // Returns an empty access when the document is not a DbDocument. The callers' dynamic_cast then
  // gives null, which they report, so no separate check is made here.
  DbDocument* doc = dbDocument(plant);
  RTAutoPtr<DbDocAccess> access = doc ? doc->docAccess(ApiDocument::gmsimperfFile)
                                      : RTAutoPtr<DbDocAccess>();
  if (auto* s = dynamic_cast<DbSpecifiedExternalBufferAccess*>(access.get()))
    s->setBufferId(ApiBufferId(bufferId));
  return access;
}

}  // namespace

void relRegisterTestModelClasses() {
  dbInit();
  RTObjAllocator<DbNode, RelTestObjNode> objects(RelTestObjNode::kType);
  RTObjAllocator<DbNode, DbInstanceMgr> instanceMgrs(DbNode::instanceManager);
  RTObjAllocator<ApiDocument, RelPathDocument> paths(RelPathDocument::kType);
}

char const* relTestPartName(RelTestPart part) {
  // These names end up in the subject's name, after "test/".
  switch (part) {
    case RelTestPart::plant: return "backed-up";
    case RelTestPart::library: return "prototype-directory";
    case RelTestPart::results: return "specified";
    case RelTestPart::cache: return "buffer-list-file";
    case RelTestPart::newLibrary: return "new-prototype-directory";
  }
  return "?";
}

// ------------------------------------------------------------------------ snapshots

std::string relDatabaseSnapshot(DbDatabase& db) {
  std::ostringstream out;
  std::vector<DbDatabase*> sources;
  snapDatabase(db, out, sources);
  // Prototypes once each, in the order of their documents' names.
  std::map<std::string, DbDatabase*> byName;
  // The list grows while it is walked, so that prototypes of prototypes are found too: if the
  // plant lists A and A lists B, the second round visits B. An index is used because push_back may
  // move the elements and would invalidate iterators. The search above it stops a cycle from
  // running forever.
  for (std::size_t i = 0; i < sources.size(); ++i) {
    byName[documentName(sources[i]->doc())] = sources[i];
    // This pass is run for the sources it finds; its text is thrown away, because the order of
    // discovery is not the order of names.
    std::ostringstream ignored;
    std::vector<DbDatabase*> more;
    snapDatabase(*sources[i], ignored, more);
    for (DbDatabase* m : more) {
      if (std::find(sources.begin(), sources.end(), m) == sources.end()) sources.push_back(m);
    }
  }
  for (auto const& p : byName) {
    out << "prototype ";
    // Needed by the call but not read, since the loop above has already followed the sources.
    std::vector<DbDatabase*> more;
    snapDatabase(*p.second, out, more);
  }
  return out.str();
}

// Describes what a database still holds though it should be empty. The result is an empty string
// when nothing is left, so the document's name is put in front only when there is something to
// report.
std::string relDatabaseResidue(DbDatabase& db) {
  std::ostringstream out;
  if (db.numOfNodes() != 0) out << db.numOfNodes() << " nodes; ";
  DbDomainHeader const& h = static_cast<DbDomain const&>(db).header();
  if (h.removedNodeContainer().numberOfNodes() != 0)
    out << h.removedNodeContainer().numberOfNodes() << " removed nodes; ";
  // A database may be registered in its own identity map, and that entry is no residue. With one
  // entry that is the database itself nothing is reported; with three, two are.
  std::size_t own = 0;
  if (!db.globalUniqueId().isNull()) {
    DbNode* found = nullptr;
    if (db.globalUniqueIdMap().getDbNodeById(db.globalUniqueId(), found) && found == &db) own = 1;
  }
  if (db.globalUniqueIdMap().entries() > own)
    out << db.globalUniqueIdMap().entries() - own << " identity-map entries; ";
  std::string s = out.str();
  return s.empty() ? s : documentName(db.doc()) + ": " + s;
}

// ------------------------------------------------------------------------ RelTestModel

RelTestModel::RelTestModel(std::string dir, std::size_t payloadBytes)
    : dir_(std::move(dir)), payloadBytes_(payloadBytes) {
  // The node and document classes are registered before the model can create or read objects of
  // those types.
  relRegisterTestModelClasses();
  actions_.reset(new IoRtActionManager());
}

// Clears the manager while the action manager and the other members still exist, since members are
// destroyed after this body.
RelTestModel::~RelTestModel() { drop(); }

ApiDocumentRef RelTestModel::plantDocument() const {
  return ApiDocumentRef(new RelPathDocument(dir_ + "/plant", false));
}

namespace {

ApiDocumentRef libraryDocument(std::string const& dir) {
  return ApiDocumentRef(new RelPathDocument(dir + "/library", true));
}

ApiDocumentRef newLibraryDocument(std::string const& dir) {
  return ApiDocumentRef(new RelPathDocument(dir + "/library-new", true));
}

// Creates a prototype's folder the first time it is saved, and makes its entry durable: without
// the sync of the parent a power loss could take the folder, and the saved library with it.
bool makeFolder(std::string const& folder, std::string* error) {
  // A folder that is already there needs neither creation nor a sync of its parent.
  if (os::isDirectory(folder)) return true;
  if (!os::createDirectory(folder)) return fail(error, "cannot create the folder " + folder);
  // "work/library" gives the parent "work", a bare "library" gives ".", and "/library" gives an
  // empty string, which is turned into "/" below.
  const std::size_t cut = folder.find_last_of("/\\");
  const std::string parent = cut == std::string::npos ? std::string(".") : folder.substr(0, cut);
  if (!os::syncDirectory(parent.empty() ? "/" : parent))
    return fail(error, "cannot sync the folder of " + folder);
  return true;
}

ApiDocumentRef cacheDocument(std::string const& dir) {
  return ApiDocumentRef(new RelPathDocument(dir + "/cache", false));
}

// A positive key asks for exactly that key, while 0 leaves the choice to the domain. A seed of 0
// or an empty `rid` leaves that identifier unset. Null means that the node could not be created.
DbNode* addObject(DbDomain& d, int key, std::uint32_t idSeed, std::string const& rid) {
  DbNode* n = key > 0 ? d.createWithProtoKey(RelTestObjNode::kType, ApiProtoKey(key))
                      : d.create(RelTestObjNode::kType);
  if (!n) return nullptr;
  if (idSeed != 0) DbNodeTestPeer::giveGlobalUniqueId(*n, idOf(idSeed));
  if (!rid.empty()) DbNodeTestPeer::giveRelStringId(*n, RWClassicCString(rid));
  return n;
}

}  // namespace

void RelTestModel::drop() {
  newLibrary_.reset();
  plant_.reset();
  library_.reset();
  results_ = Results();
  mgr().resetRootDatabaseRef();
  mgr().clear();
  // The cache list goes last. In-memory documents are given a bare pointer to it, so the
  // references and the manager's databases are let go first.
  cache_.reset();
}

bool RelTestModel::buildLibrary(int gen, std::string* error) {
  library_.reset(new DbDatabaseRef(libraryDocument(dir_), mgr(), nullptr));
  DbDatabase& db = library_->database();
  DbNodeTestPeer::giveGlobalUniqueId(db, idOf(500));
  // Generation 1 has robots 1 to 3 and generation 2 adds robot 4. Robots 1 to 3 keep their seeds,
  // 501 to 503, and so stay the same nodes.
  for (int k = 1; k <= 3 + (gen == 2 ? 1 : 0); ++k) {
    if (!addObject(db, k, 500 + static_cast<std::uint32_t>(k), "robot-" + std::to_string(k)))
      return fail(error, "cannot build the library");
  }
  putHeaderBytes(db, bytesOf(600 + static_cast<std::uint32_t>(gen), payloadBytes_ / 4));
  // The flag is refreshed once the nodes are in place, and the snapshot prints it as "im=".
  DbNodeTestPeer::refreshDoesContainInstMgrs(mutableHeader(db));
  return true;
}

bool RelTestModel::buildPlant(int gen, std::string* error) {
  plant_.reset(new DbDatabaseRef(plantDocument(), mgr(), nullptr));
  DbDatabase& db = plant_->database();
  DbNodeTestPeer::giveGlobalUniqueId(db, idOf(1));
  DbNodeTestPeer::giveRelStringId(db, RWClassicCString("plant"));
  // Generation 1 has keys 1 to 6; generation 2 lacks key 3 and gains key 7. The identifier depends
  // on the key alone, so node 1 keeps seed 11 when its string changes to "station-1-moved": the
  // new model has a renamed node, not another one.
  for (int k = 1; k <= 6; ++k) {
    if (gen == 2 && k == 3) continue;  // removed in the new model
    // Odd keys get a string identifier and even ones none, so both cases are stored and read back.
    std::string rid = k % 2 ? "station-" + std::to_string(k) : std::string();
    if (gen == 2 && k == 1) rid = "station-1-moved";
    if (!addObject(db, k, 10 + static_cast<std::uint32_t>(k), rid))
      return fail(error, "cannot build the plant");
  }
  if (gen == 2 && !addObject(db, 7, 17, "station-7")) return fail(error, "cannot build the plant");
  // Two managers place the same library, which makes loadPlant and the snapshots deal with a
  // shared prototype.
  for (int key : {10, 11}) {
    DbNode* n = db.createWithProtoKey(DbNode::instanceManager, ApiProtoKey(key));
    auto* im = dynamic_cast<DbInstanceMgr*>(n);
    if (!im) return fail(error, "cannot place the library in the plant");
    im->setSourceDatabase(libraryDocument(dir_));
    DbNodeTestPeer::giveGlobalUniqueId(*im, idOf(100 + static_cast<std::uint32_t>(key)));
    // Manager 10 has two children in both generations, while manager 11 goes from one to two.
    // Their seeds do not collide: 1101 and 1102 for manager 10, 1111 and 1112 for manager 11.
    const int children = key == 10 ? 2 : (gen == 2 ? 2 : 1);
    for (int c = 1; c <= children; ++c) {
      if (!addObject(*im, 0, 1000 + 10 * static_cast<std::uint32_t>(key) + static_cast<std::uint32_t>(c),
                     "placed-" + std::to_string(c)))
        return fail(error, "cannot build an instance");
    }
    DbNodeTestPeer::refreshDoesContainInstMgrs(mutableHeader(*im));
  }
  // The generation is the seed, so the payload differs between the old and the new plant while its
  // length stays the same.
  putHeaderBytes(db, bytesOf(static_cast<std::uint32_t>(gen), payloadBytes_));
  DbNodeTestPeer::refreshDoesContainInstMgrs(mutableHeader(db));
  return true;
}

// Takes no generation, because this library belongs to the new model alone. Its seeds start at
// 700, apart from the 500s of the placed library.
bool RelTestModel::buildNewLibrary(std::string* error) {
  newLibrary_.reset(new DbDatabaseRef(newLibraryDocument(dir_), mgr(), nullptr));
  DbDatabase& db = newLibrary_->database();
  DbNodeTestPeer::giveGlobalUniqueId(db, idOf(700));
  for (int k = 1; k <= 3; ++k) {
    if (!addObject(db, k, 700 + static_cast<std::uint32_t>(k), "fixture-" + std::to_string(k)))
      return fail(error, "cannot build the new library");
  }
  putHeaderBytes(db, bytesOf(800, payloadBytes_ / 8));
  DbNodeTestPeer::refreshDoesContainInstMgrs(mutableHeader(db));
  return true;
}

void RelTestModel::buildResults(int gen) {
  results_.present = true;
  results_.run = gen;
  // Seed 201 or 202, at a fixed length of 10000 bytes that does not follow payloadBytes_.
  results_.blob = bytesOf(200 + static_cast<std::uint32_t>(gen), 10000);
}

bool RelTestModel::buildCache(int gen, std::string* error) {
  cache_.reset(new DbIdxBufList());
  {
    // The database exists just to be written into the list. The scope releases this reference
    // before the list gets its second buffer.
    DbDatabaseRef ref(ApiDocumentRef(new DbInMemoryDocument(cache_.get())), mgr(), nullptr);
    DbDatabase& db = ref.database();
    for (int k = 1; k <= 2 + gen; ++k) {
      if (!addObject(db, k, 300 + static_cast<std::uint32_t>(k), ""))
        return fail(error, "cannot build the cache");
    }
    DbDocument* doc = dbDocument(db.doc());
    RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::gmFile);
    auto* buf = dynamic_cast<DbBufferAccess*>(access.get());
    if (!buf || !writeDatabase(db, buf->outputBuffer(), "cache database", error))
      return fail(error, "cannot write the cache database into its buffer");
  }
  // Plain seeded bytes beside the database, so the list has more than one buffer to store.
  // loadCache does not parse them, but the snapshot includes their digest.
  cache_->computeBuffer(RWClassicCString("gmft"))->assign(bytesOf(300 + static_cast<std::uint32_t>(gen), 5000));
  return true;
}

bool RelTestModel::build(RelTestPart const* newPart, std::string* error) {
  drop();
  // With a null `newPart` each part is generation 1, which is the old model. Otherwise just the
  // named part is generation 2, so old and new differ in one saved file.
  auto gen = [&](RelTestPart p) { return newPart && *newPart == p ? 2 : 1; };
  if (!buildLibrary(gen(RelTestPart::library), error)) return false;
  if (!buildPlant(gen(RelTestPart::plant), error)) return false;
  buildResults(gen(RelTestPart::results));
  if (!buildCache(gen(RelTestPart::cache), error)) return false;
  // Generation 1 has no new library, so the build is then complete without one.
  return gen(RelTestPart::newLibrary) == 1 || buildNewLibrary(error);
}

bool RelTestModel::savePlant(std::string* error) {
  if (!plant_) return fail(error, "no plant in memory");
  return saveBackedUp(plant_->database(), error);
}

bool RelTestModel::saveLibrary(std::string* error) {
  if (!library_) return fail(error, "no library in memory");
  // The prototype directory: a folder document's file lies inside its own directory.
  if (!makeFolder(os::toNativePath(dir_ + "/library"), error)) return false;
  return saveBackedUp(library_->database(), error);
}

bool RelTestModel::saveNewLibrary(std::string* error) {
  if (!newLibrary_) return fail(error, "no new library in memory");
  // The folder has to exist before the backup can be created inside it.
  if (!makeFolder(os::toNativePath(dir_ + "/library-new"), error)) return false;
  return saveBackedUp(newLibrary_->database(), error);
}

bool RelTestModel::saveResults(std::string* error) {
  if (!results_.present) return fail(error, "no results in memory");
  const ApiDocumentRef plant = plantDocument();
  // Two accesses to the same document, told apart by buffer id: one is written, the other supplies
  // the final path.
  RTAutoPtr<DbDocAccess> backup = resultsAccess(plant, kResultsBackup);
  RTAutoPtr<DbDocAccess> target = resultsAccess(plant, kResultsBuffer);
  auto* tmp = dynamic_cast<DbSpecifiedExternalBufferAccess*>(backup.get());
  auto* dst = dynamic_cast<DbSpecifiedExternalBufferAccess*>(target.get());
  if (!tmp || !dst) return fail(error, "no specified access for the results");
  DbManipulateFiles files;
  bool ok;
  {
    // The scope ends the stream and the buffer before the file is renamed or removed.
    ApiExternalBufferAccess buf;
    if (!tmp->getOutputBuffer(buf)) return fail(error, "cannot create the results backup");
    IdxOFile file(&buf, std::string("results"));
    file << results_.run;
    file.vostream().putBytes(results_.blob.data(), results_.blob.size());
    ok = file.close();
    // The call stands to the left of `&& ok`, so the sync and the close run even when an earlier
    // step has failed, and one failure is enough to make the result false.
    ok = buf.syncToDisk() && ok;
    ok = buf.close() != nullptr && ok;
  }
  if (!ok) {
    files.removeFile(tmp->getBufferPath());
    return fail(error, "cannot write the results");
  }
  // The rename comes after the data was synced and closed, so the final name is not given to a
  // file whose write failed.
  if (!files.renameFile(tmp->getBufferPath(), dst->getBufferPath())) {
    files.removeFile(tmp->getBufferPath());
    return fail(error, "cannot put the results in place");
  }
  // The rename is a change to the directory, so the directory needs its own sync to make the new
  // name last through a power loss. The results are already in place if this step fails.
  if (!os::syncDirectory(os::toNativePath(dir_))) return fail(error, "cannot sync the directory");
  return true;
}

bool RelTestModel::saveCache(std::string* error) {
  if (!cache_) return fail(error, "no cache in memory");
  const ApiDocumentRef cacheDoc = cacheDocument(dir_);
  RTAutoPtr<DbDocAccess> access = dbDocument(cacheDoc)->docAccess(ApiDocument::gmFile);
  auto* file = dynamic_cast<DbBackedUpExternalBufferAccess*>(access.get());
  if (!file) return fail(error, "no backed-up access for the cache");
  std::basic_streambuf<char>* sb = file->outputBuffer();
  if (!sb) return fail(error, "cannot create the cache backup");
  // The content is a buffer list and not a database, so the write, close and replace steps of
  // saveBackedUp are done here by hand.
  IdxOFile out(sb, std::string("cache"));
  out << *cache_;
  // Close reports failures of the writes before it as well, so this one test decides whether the
  // backup may be used.
  if (!out.close()) {
    file->removeFileBackup();
    return fail(error, "cannot write the cache: " + out.errorMessage());
  }
  if (!file->useFileBackup()) return fail(error, "cannot put the cache in place");
  return true;
}

bool RelTestModel::save(RelTestPart part, std::string* error) {
  switch (part) {
    case RelTestPart::plant: return savePlant(error);
    case RelTestPart::library: return saveLibrary(error);
    case RelTestPart::results: return saveResults(error);
    case RelTestPart::cache: return saveCache(error);
    case RelTestPart::newLibrary: return saveNewLibrary(error);
  }
  return fail(error, "no such part");
}

bool RelTestModel::saveAll(std::string* error) {
  // The new library is left out because the old model has none. The first failure ends the loop,
  // and parts saved before it stay saved.
  for (RelTestPart p : {RelTestPart::library, RelTestPart::plant, RelTestPart::results,
                        RelTestPart::cache}) {
    if (!save(p, error)) return false;
  }
  return true;
}

bool RelTestModel::loadPlant(std::string* error) {
  plant_.reset(new DbDatabaseRef(plantDocument(), mgr(), nullptr));
  DbDatabase& db = plant_->database();
  // Sources are not known until the plant itself has been read, so the prototypes have to come
  // second.
  if (!loadBackedUp(db, error)) return false;
  // The prototypes, through the instance managers that place them.
  std::set<DbDatabase*> loaded;
  for (DbNode* n : childrenOf(db)) {
    if (n->type() != DbNode::instanceManager) continue;
    auto* im = static_cast<DbInstanceMgr*>(n);
    // Tested before the source reference is used below. The nodes read so far are dropped, so a
    // refused plant does not stay half loaded.
    if (im->sourceDatabaseDoc().isNull()) {
      db.reset();
      return fail(error, "an instance manager of the plant has no source");
    }
    DbDatabase& source = im->sourceDatabaseRef().database();
    // insert gives false for a database already seen. Managers 10 and 11 share one library, which
    // is therefore read once; a second read would go into a database that already has its nodes.
    if (!loaded.insert(&source).second) continue;
    if (!loadBackedUp(source, error)) {
      db.reset();
      return false;
    }
  }
  // Taken last, as a handle for a later saveLibrary; the content was read above through the
  // instance managers.
  library_.reset(new DbDatabaseRef(libraryDocument(dir_), mgr(), nullptr));
  return true;
}

bool RelTestModel::loadResults(std::string* error) {
  RTAutoPtr<DbDocAccess> access = resultsAccess(plantDocument(), kResultsBuffer);
  auto* file = dynamic_cast<DbSpecifiedExternalBufferAccess*>(access.get());
  if (!file) return fail(error, "no specified access for the results");
  ApiExternalBufferAccess buf;
  if (!file->getInputBuffer(buf)) return fail(error, "cannot open the results");
  IdxIFile in(&buf, std::string("results"));
  // Reads into a local value, so results_ stays as it was when the read fails.
  Results r;
  in >> r.run;
  in.vistream().getBytes(r.blob);
  // Bytes left over after the last value count as a failure too, so a file with something appended
  // is refused.
  if (!in.good() || !in.atEnd()) return fail(error, "cannot read the results: " + in.errorMessage());
  r.present = true;
  results_ = r;
  return true;
}

bool RelTestModel::loadCache(std::string* error) {
  RTAutoPtr<DbDocAccess> access = dbDocument(cacheDocument(dir_))->docAccess(ApiDocument::gmFile);
  auto* file = dynamic_cast<DbBufferAccess*>(access.get());
  std::basic_streambuf<char>* sb = file ? file->inputBuffer() : nullptr;
  if (!sb) return fail(error, "cannot open the cache");
  // A local list, which becomes cache_ only after both the list and the database inside it have
  // been read.
  std::unique_ptr<DbIdxBufList> list(new DbIdxBufList());
  IdxIFile in(sb, std::string("cache"));
  in >> *list;
  if (!in.good() || !in.atEnd()) return fail(error, "cannot read the cache: " + in.errorMessage());
  if (!list->findBuffer(RWClassicCString("gm"))) return fail(error, "the cache holds no database");
  // The database inside must read too.
  {
    // The document points into `list`, so the reference has to end before the list is freed on
    // failure or handed over on success.
    DbDatabaseRef ref(ApiDocumentRef(new DbInMemoryDocument(list.get())), mgr(), nullptr);
    RTAutoPtr<DbDocAccess> inner = dbDocument(ref.database().doc())->docAccess(ApiDocument::gmFile);
    auto* buf = dynamic_cast<DbBufferAccess*>(inner.get());
    if (!buf || !readDatabase(ref.database(), buf->inputBuffer(), "cache database", error))
      return false;
  }
  cache_ = std::move(list);
  return true;
}

bool RelTestModel::loadNewLibrary(std::string* error) {
  // Absent until its first save: then the model simply has no such library.
  if (!os::fileExists(os::toNativePath(dir_ + "/library-new/.gm"))) return true;
  // Reached when the file exists, so from here a failed read is an error and no longer a missing
  // library.
  newLibrary_.reset(new DbDatabaseRef(newLibraryDocument(dir_), mgr(), nullptr));
  return loadBackedUp(newLibrary_->database(), error);
}

void RelTestModel::forgetFailedLoad() {
  // What a host keeps after a failed open: its empty documents, nothing read.
  newLibrary_.reset();
  // Empties the plant but keeps its reference. Unlike drop, this does not clear the manager, so
  // residue() can still see the databases a failed read has left.
  if (plant_) plant_->database().reset();
  library_.reset();
  results_ = Results();
  cache_.reset();
}

bool RelTestModel::load(std::string* error) {
  drop();
  bool ok = false;
  try {
    // The parts are read in this order and the first failure stops the chain, so `error` tells of
    // that part.
    ok = loadPlant(error) && loadResults(error) && loadCache(error) && loadNewLibrary(error);
  } catch (...) {
    // Out of memory in the middle of a read: the caller gets the exception, and nothing half
    // read stays behind.
    forgetFailedLoad();
    // Passes on the same exception, so the caller can still tell running out of memory from a
    // damaged file.
    throw;
  }
  if (!ok) forgetFailedLoad();
  return ok;
}

std::string RelTestModel::snapshot() {
  std::ostringstream out;
  // The placed library needs no section of its own: the plant's snapshot follows its instance
  // managers and writes it as a prototype.
  if (plant_) out << "plant\n" << relDatabaseSnapshot(plant_->database());
  if (results_.present) out << "results run=" << results_.run << " blob=" << digest(results_.blob) << "\n";
  if (newLibrary_) out << "new library\n" << relDatabaseSnapshot(newLibrary_->database());
  if (cache_) {
    out << "cache";
    for (RWClassicCString const& name : cache_->names())
      out << " " << name.std() << "=" << digest(cache_->findBuffer(name)->str());
    out << "\n";
    // The cached database is read again from its buffer for each snapshot, so the text shows what
    // the bytes hold. A read failure becomes a line of text and not an error, which lets two
    // snapshots still be compared.
    DbDatabaseRef ref(ApiDocumentRef(new DbInMemoryDocument(cache_.get())), mgr(), nullptr);
    RTAutoPtr<DbDocAccess> inner = dbDocument(ref.database().doc())->docAccess(ApiDocument::gmFile);
    auto* buf = dynamic_cast<DbBufferAccess*>(inner.get());
    std::string ignored;
    if (buf && readDatabase(ref.database(), buf->inputBuffer(), "cache database", &ignored))
      out << relDatabaseSnapshot(ref.database());
    else
      out << "cache database unreadable\n";
  }
  return out.str();
}

// An empty string means a clean failure. Empty databases may stay in the manager, because
// relDatabaseResidue has nothing to say about them.
std::string RelTestModel::residue() {
  std::string out;
  RWClassicTValOrderedVector<DbDatabase*> all;
  mgr().getAllDatabases(all);
  for (std::size_t i = 0; i < all.entries(); ++i) out += relDatabaseResidue(*all[i]);
  if (results_.present) out += "results kept; ";
  if (cache_) out += "cache kept; ";
  return out;
}

// ------------------------------------------------------------------------ RelTestSubject

RelTestSubject::RelTestSubject(std::string const& dir, RelTestPart part, std::size_t payloadBytes)
    : model_(dir, payloadBytes), part_(part) {}

std::string RelTestSubject::name() const { return std::string("test/") + relTestPartName(part_); }

bool RelTestSubject::writeOld(std::string* error) {
  if (!model_.build(nullptr, error)) return false;
  const bool ok = model_.saveAll(error);
  // Runs whether or not the save succeeded, so a later load has to take the model from disk.
  model_.drop();
  return ok;
}

// Builds in memory and leaves the files alone; the new part reaches the disk when save is called.
bool RelTestSubject::makeNew(std::string* error) { return model_.build(&part_, error); }
