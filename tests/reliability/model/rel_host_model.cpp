/*
 * Builds, edits, saves and reloads a sample plant with its libraries on disk, so that a sweep can
 * compare what a save or a load left behind. writeOld has to run first: it writes the old model
 * and captures the folder images that makeNew starts from. makeNew loads one of those images and
 * edits it in memory, save writes the database of the chosen part, and load reads back what the
 * disk holds. The databases live in one shared manager, which drop clears, so dropping one subject
 * also reaches the databases of another.
 */
#include "reliability/model/rel_host_model.h"

#if defined(MODELDB_REL_HAVE_HOST)

#include <algorithm>
#include <sstream>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostInspect.h"
#include "host/HostIo.h"
#include "host/HostModel.h"
#include "host/HostNodes.h"

namespace {

DbDatabaseMgr& mgr() { return DbDatabaseMgr::the(); }

// Returns false so that a caller can fail and explain itself in one statement; with a null `error`
// the reason is dropped.
bool fail(std::string* error, std::string const& why) {
  if (error) *error = why;
  return false;
}

// A small plant: every kind of node, instances nested two deep, files of a few blocks.
HostSampleShape sampleShape() {
  HostSampleShape shape;
  shape.lines = 2;
  shape.stationsPerLine = 3;
  shape.operationsPerStation = 2;
  return shape;
}

std::string summaryLines(DbDatabase const& db) {
  std::vector<std::string> lines;
  for (HostNodeSummary const& n : hostSummarize(db)) {
    lines.push_back(n.key + " " + n.type + " '" + n.name + "' id=" + n.id + " rel=" + n.relStringId +
                    " " + n.content);
  }
  // Sorting the finished lines makes the text independent of the order hostSummarize returns. The
  // comparison is by characters, not by numeric key.
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (std::string const& l : lines) out += "  " + l + "\n";
  return out;
}

// The instances directly in the plant, in key order.
std::vector<DbInstanceMgr*> instancesOf(DbDatabase& db) {
  std::vector<DbInstanceMgr*> out;
  hostWalk(db, [&](DbNode const& n, unsigned depth) {
    if (depth == 1 && n.type() == DbNode::instanceManager)
      out.push_back(const_cast<DbInstanceMgr*>(static_cast<DbInstanceMgr const*>(&n)));
  });
  // The order is by numeric key, so makeNew picks the same first and second instance whatever
  // order the walk takes.
  std::sort(out.begin(), out.end(), [](DbInstanceMgr* a, DbInstanceMgr* b) {
    return a->protoKey().value() < b->protoKey().value();
  });
  return out;
}

std::string keysText(RWClassicTValOrderedVector<ApiKey> const& keys) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < keys.entries(); ++i) all.push_back(hostKeyText(keys[i]));
  std::sort(all.begin(), all.end());
  std::string out;
  for (std::string const& k : all) out += k + " ";
  return out;
}

}  // namespace

std::string relHostSnapshot(DbDatabase const& db) {
  std::ostringstream out;
  out << "database " << hostDocumentName(db.doc()) << "\n" << summaryLines(db);
  std::vector<std::string> libraries;
  for (ApiDocumentRef const& lib : hostLibraries(db)) {
    // A library the manager does not hold is just named; no reference to it is built.
    if (!mgr().databaseIsExist(lib)) {
      libraries.push_back("library " + hostDocumentName(lib) + " not open\n");
      continue;
    }
    DbDatabaseRef ref(lib, mgr(), nullptr);
    libraries.push_back("library " + hostDocumentName(lib) + "\n" + summaryLines(ref.database()));
  }
  std::sort(libraries.begin(), libraries.end());
  for (std::string const& l : libraries) out << l;
  return out.str();
}

RelHostSubject::RelHostSubject(std::string dir, Part part) : dir_(std::move(dir)), part_(part) {
  hostInit();
  actions_.reset(new HostActionManager());
}

// The databases go here, before actions_ is destroyed along with the other members.
RelHostSubject::~RelHostSubject() { drop(); }

std::string RelHostSubject::name() const {
  switch (part_) {
    case Part::plant: return "host/backed-up";
    case Part::resources: return "host/prototype-directory";
    case Part::tooling: return "host/nested-prototype-directory";
    case Part::newLibrary: return "host/new-prototype-directory";
  }
  return "host/?";
}

namespace {

ApiDocumentRef newLibraryDocument(std::string const& dir) {
  return hostLibraryDocument(dir + "/fixtures", "fixtures");
}

}  // namespace

void RelHostSubject::drop() {
  // The references held here go first, so that clear() runs when this subject no longer holds a
  // database.
  newLibrary_.reset();
  library_.reset();
  plant_.reset();
  mgr().resetRootDatabaseRef();
  mgr().clear();
}

bool RelHostSubject::writeOld(std::string* error) {
  drop();
  const HostSampleDocuments docs = hostSampleDocuments(dir_);
  // Libraries come before what places them: resources takes the tooling document, and the plant
  // takes both.
  std::unique_ptr<DbDatabaseRef> tooling = hostCreate(docs.tooling);
  hostBuildTooling(tooling->database());
  std::unique_ptr<DbDatabaseRef> resources = hostCreate(docs.resources);
  hostBuildResources(resources->database(), docs.tooling);
  std::unique_ptr<DbDatabaseRef> plant = hostCreate(docs.plant);
  hostBuildPlant(plant->database(), docs.resources, docs.tooling, sampleShape());
  for (DbDatabaseRef* ref : {tooling.get(), resources.get(), plant.get()}) {
    HostIoResult r;
    if (!hostSave(ref->database(), HostSaveOptions(), r)) return fail(error, r.text());
  }
  plant.reset();
  resources.reset();
  tooling.reset();
  drop();
  // Captured after the references are released and the manager is cleared, so the image shows what
  // the three saves put on disk.
  oldImage_ = relCapture(dir_);
  if (part_ == Part::newLibrary) {
    std::unique_ptr<DbDatabaseRef> fixtures = hostCreate(newLibraryDocument(dir_));
    hostBuildTooling(fixtures->database());
    HostIoResult r;
    // The result is kept and checked last, so that a failed save also has its model dropped and
    // the old image restored.
    const bool saved = hostSave(fixtures->database(), HostSaveOptions(), r);
    fixtures.reset();
    drop();
    // This capture has to come before the old image goes back, while the folder still holds the
    // new library.
    newLibraryImage_ = relCapture(dir_);
    relRestore(dir_, oldImage_);
    if (!saved) return fail(error, r.text());
  }
  return true;
}

bool RelHostSubject::load(std::string* error) {
  drop();
  HostIoResult r;
  plant_ = hostOpen(hostSampleDocuments(dir_).plant, HostLoadOptions(), r);
  if (!plant_) return fail(error, r.text());
  // The new library is absent until its first save.
  if (part_ == Part::newLibrary && os::fileExists(dir_ + "/fixtures/.gm")) {
    newLibrary_ = hostOpen(newLibraryDocument(dir_), HostLoadOptions(), r);
    if (!newLibrary_) {
      // A plant without its new library would be half a load, so it is released too.
      plant_.reset();
      return fail(error, r.text());
    }
  }
  return true;
}

bool RelHostSubject::makeNew(std::string* error) {
  // The base image is on disk just long enough for load to read it; then the disk gets back what
  // it held on entry. That restore comes before the result is tested, so a failed load does not
  // leave the base image behind.
  const RelDiskImage now = relCapture(dir_);
  relRestore(dir_, part_ == Part::newLibrary ? newLibraryImage_ : oldImage_);
  const bool loaded = load(error);
  relRestore(dir_, now);
  if (!loaded) return false;
  const HostSampleDocuments docs = hostSampleDocuments(dir_);
  DbDatabase& plant = plant_->database();
  switch (part_) {
    case Part::plant: {
      if (!hostAddFrame(plant, u"Reliability frame", HostPosition{1, 2, 3}))
        return fail(error, "cannot add a frame");
      // The operation with the highest key goes.
      HostItem* last = nullptr;
      // Keeps the highest key seen so far, so the walk order does not matter: operations 4, 9 and
      // 7 end with 9. Depth 1 leaves out operations that lie deeper.
      hostWalk(plant, [&](DbNode const& n, unsigned depth) {
        auto const* item = dynamic_cast<HostItem const*>(&n);
        if (depth == 1 && item && item->kind() == HostItem::operation &&
            (!last || last->protoKey().value() < item->protoKey().value()))
          last = const_cast<HostItem*>(item);
      });
      // The node is destroyed after the walk has ended, not while hostWalk is still passing over
      // the nodes.
      if (!last || !hostDestroyNode(*last)) return fail(error, "cannot remove an operation");
      // The modelling bookkeeping that the save brings up to date.
      const std::vector<DbInstanceMgr*> instances = instancesOf(plant);
      // Two are needed: the first becomes the instance being modelled and the second is recorded
      // as unchanged.
      if (instances.size() < 2) return fail(error, "the plant has too few instances");
      mgr().setRootDatabaseRef(new DbDatabaseRef(docs.plant, mgr(), nullptr));
      DbDatabaseDocumentModeler& modeler = *mgr().documentModeler();
      modeler.setModelingInstance(instances[0]->key());
      RWClassicTValOrderedVector<ApiKey> unchanged;
      unchanged.insert(instances[1]->key());
      modeler.addLocalInstancesWithNoChange(unchanged);
      break;
    }
    case Part::resources:
    case Part::tooling: {
      // The reference names the document to the manager, the same way relHostSnapshot reaches a
      // library.
      library_.reset(new DbDatabaseRef(part_ == Part::resources ? docs.resources : docs.tooling,
                                       mgr(), nullptr));
      if (!hostAddFrame(library_->database(), u"Reliability frame", HostPosition{4, 5, 6}))
        return fail(error, "cannot add a frame to the library");
      break;
    }
    case Part::newLibrary:
      if (!newLibrary_) return fail(error, "the new library did not load");
      break;
  }
  return true;
}

// Null means that the part is not in memory. makeNew fills library_ and load does not, so saving
// resources or tooling needs makeNew first.
DbDatabase* RelHostSubject::partDatabase() {
  if (part_ == Part::plant) return plant_ ? &plant_->database() : nullptr;
  if (part_ == Part::newLibrary) return newLibrary_ ? &newLibrary_->database() : nullptr;
  return library_ ? &library_->database() : nullptr;
}

bool RelHostSubject::save(std::string* error) {
  DbDatabase* db = partDatabase();
  if (!db) return fail(error, "nothing to save");
  HostIoResult r;
  if (!hostSave(*db, HostSaveOptions(), r)) return fail(error, r.text());
  // The application brings its modelling bookkeeping up to date only once the model is saved.
  if (part_ == Part::plant && mgr().rootDatabaseRef()) mgr().documentModeler()->updateOnSave();
  return true;
}

std::string RelHostSubject::snapshot() {
  std::string out = plant_ ? relHostSnapshot(plant_->database()) : std::string();
  // The plant's text covers the libraries below it; the new library is not placed there and has to
  // be added.
  if (newLibrary_) out += "new " + relHostSnapshot(newLibrary_->database());
  return out;
}

// Adds the modeler's lists to the snapshot, so that a change in the bookkeeping shows even where
// the nodes are equal. This class sets the root reference for the plant part alone; without one
// the text is just the snapshot.
std::string RelHostSubject::memory() {
  std::string out = snapshot();
  if (!plant_ || !mgr().rootDatabaseRef()) return out;
  DbDatabaseDocumentModeler& modeler = *mgr().documentModeler();
  RWClassicTValOrderedVector<ApiKey> keys;
  modeler.getOriginalLocalInstances(keys);
  out += "original: " + keysText(keys) + "\n";
  modeler.getAllLocalInstances(keys);
  out += "local: " + keysText(keys) + "\n";
  RWClassicTValOrderedVector<ApiDocumentRef> docs;
  modeler.getLocalDocumentsToDelete(docs);
  out += "to delete: " + std::to_string(docs.entries()) + "\n";
  for (DbInstanceMgr* im : instancesOf(plant_->database())) {
    bool toBeDeleted = false;
    modeler.isDocumentToBeDeleted(im->key(), toBeDeleted);
    out += hostKeyText(im->key()) + (toBeDeleted ? " deleted-on-save\n" : " kept\n");
  }
  return out;
}

// An empty string means that the manager lists no database.
std::string RelHostSubject::residue() {
  // hostOpen gives nothing back on failure: no database may stay open.
  std::string out;
  RWClassicTValOrderedVector<DbDatabase*> all;
  mgr().getAllDatabases(all);
  for (std::size_t i = 0; i < all.entries(); ++i) {
    out += hostDocumentName(all[i]->doc()) + " still open with " +
           std::to_string(all[i]->numOfNodes()) + " nodes; ";
  }
  return out;
}

#endif  // MODELDB_REL_HAVE_HOST
