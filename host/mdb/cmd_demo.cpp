// mdb demo [DIR]: builds the sample model (a plant and its two resource libraries), saves it,
// reloads it into a fresh manager, checks that both agree node by node and prints a short tree.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <vector>

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/rw/slist.h>

#include "Commands.h"
#include "Escape.h"
#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbNodeFilter.h"
#include "DbTransaction.h"
#include "Tree.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"
#include "DbIo.h"
#include "host/HostModel.h"

namespace mdb {
namespace {

std::string freshFolder() {
  std::string base = os::getEnv("TMPDIR", "/tmp");
  for (int i = 0; i < 100; ++i) {
    std::string dir = base + "/mdb-demo-" + std::to_string(os::nowNanos() + i);
    if (os::createDirectory(dir)) return dir;
  }
  return std::string();
}

// The names of the instances under `keys`, for printing.
std::string instanceNames(DbDatabase& root, RWClassicTValOrderedVector<ApiKey> const& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.entries(); ++i) {
    DbNode* node = root.domainKeyToNode(keys[i]);
    out += (i ? ", " : "") + (node ? hostDisplayName(*node).toUtf8() : hostKeyText(keys[i]));
  }
  return out.empty() ? "none" : out;
}

// A short modelling session on the reloaded plant: the user models one instance and changes
// it, declares a second one local without a change, switches back to the plant and saves. The
// modeler answers which documents are to be deleted; the host deletes only local documents
// inside the model's own folder, and says what it keeps.
void runModellingSession(std::unique_ptr<DbDatabaseRef> plantRef, std::string const& dir) {
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  DbDatabase& plant = plantRef->database();
  mgr.setRootDatabaseRef(plantRef.release());  // the manager owns the root reference now
  DbDatabaseDocumentModeler& modeler = *mgr.documentModeler();

  RWClassicTValOrderedVector<ApiKey> instances;
  DbTypeFilter onlyInstances(false);
  onlyInstances.setTypeOn(DbNode::instanceManager);
  std::unique_ptr<DbIterator> it(plant.createIterator(&onlyInstances));
  while (it->next() && instances.entries() < 2) instances.append(it->curr()->key());
  if (instances.entries() < 2) return;

  std::cout << "\nmodelling session\n";
  modeler.setModelingInstance(instances[0]);
  modeler.addToChangedInstances(instances[0]);
  RWClassicTValOrderedVector<ApiKey> noChange;
  noChange.append(instances[1]);
  modeler.addLocalInstancesWithNoChange(noChange);
  modeler.setModelingInstance(ApiKey(0));
  modeler.updateOnSave();

  RWClassicTValOrderedVector<ApiKey> keys;
  modeler.getChangedInstances(keys);
  std::cout << "  modelled and changed: " << instanceNames(plant, keys) << "\n";
  modeler.getOriginalLocalInstances(keys);
  std::cout << "  local since the save: " << instanceNames(plant, keys) << "\n";
  modeler.getAllLocalInstances(keys);
  std::cout << "  all local instances:  " << instanceNames(plant, keys) << "\n";
  RWClassicTValOrderedVector<ApiDocumentRef> toDelete;
  modeler.getLocalDocumentsToDelete(toDelete);
  std::cout << "  documents to delete: " << toDelete.entries() << "\n";
  for (std::size_t i = 0; i < toDelete.entries(); ++i) {
    ApiDocumentRef const& doc = toDelete[i];
    std::string name = hostDocumentName(doc);
    auto* path = dynamic_cast<HostPathDocument const*>(doc.get());
    const bool inside = path && path->path().compare(0, dir.size() + 1, dir + "/") == 0;
    if (doc.type() == ApiDocument::localDocType && inside) {
      std::cout << "    deleting " << name << "\n";
      os::deleteFile(path->mainFilePath());
    } else {
      std::cout << "    keeping " << name
                << (inside ? " (not a local document)" : " (outside the model's folder)") << "\n";
    }
  }
  mgr.resetRootDatabaseRef();
}

// A change made in a transaction, undone and redone: the station's observers hear each step,
// and what the demo saves next is the state the redo brought back.
void runUndoSession(DbDatabase& plant) {
  RWClassicTValSlist<DbNode*> found;
  if (!plant.displayNamesMap().getDbNodesByName(u"Station 30", found)) return;
  auto* station = dynamic_cast<HostItem*>(found.first());
  if (!station) return;
  HostEditAction edit(&std::cout);
  DbTransactionMgr tx;
  tx.setObserverAction(&edit);
  HostPosition to = station->position();
  to.y += 500;
  tx.open("Move Station 30");
  tx.willModify(*station);
  hostMoveItem(*station, to, edit);
  tx.commit();
  std::cout << "  undo \"" << tx.undoName() << "\":\n";
  tx.undo();
  std::cout << "  redo \"" << tx.redoName() << "\":\n";
  if (!tx.redo()) error(tx.error());
}

struct Saved {
  std::string name;
  std::uint64_t bytes;
  std::uint64_t nodes;
};

int runDemo(std::string dir, bool given, bool force) {
  if (given && dir.empty()) return usageError("demo", "DIR is empty: name a folder, or leave DIR out");
  dir = dir.empty() ? freshFolder() : absolutePath(dir);
  if (dir.empty()) {
    error("cannot create a temporary folder");
    return kError;
  }
  if (!force && os::fileExists(dir + "/plant.gm")) {
    error("demo: " + dir + " holds a model already (" + dir + "/plant.gm); --force replaces it");
    return kError;
  }
  if (!makeFolder(dir)) return kError;
  std::cout << "sample model in " << visible(dir) << "\n";
  HostSampleDocuments docs = hostSampleDocuments(dir);
  HostChangeAct act;

  // Build.
  std::int64_t t = os::nowNanos();
  std::vector<std::unique_ptr<DbDatabaseRef>> refs;
  refs.push_back(dbCreateDatabase(docs.tooling));
  hostBuildTooling(refs.back()->database());
  refs.push_back(dbCreateDatabase(docs.resources));
  hostBuildResources(refs.back()->database(), docs.tooling);
  refs.push_back(dbCreateDatabase(docs.plant));
  DbDatabase& plant = refs.back()->database();
  hostBuildPlant(plant, docs.resources, docs.tooling, HostSampleShape(), &act);
  std::uint64_t built = 0;
  for (auto& ref : refs) built += hostStats(ref->database()).nodes;
  std::cout << "built    " << built << " nodes in 3 databases in " << elapsed(t) << "\n";

  // An edit that the stations' observers report.
  RWClassicTValSlist<DbNode*> found;
  if (plant.displayNamesMap().getDbNodesByName(u"Station 20", found)) {
    if (auto* station = dynamic_cast<HostItem*>(found.first())) {
      HostEditAction edit(&std::cout);
      HostPosition to = station->position();
      to.z += 250;
      hostMoveItem(*station, to, edit);
    }
  }
  runUndoSession(plant);

  // Save, and remember what was saved.
  t = os::nowNanos();
  std::vector<Saved> saved;
  std::vector<std::vector<HostNodeSummary>> before;
  for (auto& ref : refs) {
    DbIoResult r;
    if (!dbSaveDatabase(ref->database(), DbSaveOptions(), r)) {
      error(r.text());
      return kError;
    }
    saved.push_back({r.file, r.bytes, r.nodes});
  }
  std::cout << "saved    ";
  for (std::size_t i = 0; i < saved.size(); ++i) {
    std::cout << (i ? ", " : "") << saved[i].name.substr(dir.size() + 1) << " "
              << bytesText(saved[i].bytes);
  }
  std::cout << " in " << elapsed(t) << "\n";
  for (auto& ref : refs) before.push_back(hostSummarize(ref->database()));

  // Reload into a fresh manager: nothing of the built model is left.
  refs.clear();
  DbDatabaseMgr::the().clear();
  t = os::nowNanos();
  DbIoResult r;
  std::unique_ptr<DbDatabaseRef> reloaded = dbOpenDatabase(docs.plant, DbLoadOptions(), r);
  if (!reloaded) {
    error(r.text());
    return kBad;
  }
  const std::string reloadTime = elapsed(t);
  std::string difference;
  const ApiDocumentRef* order[] = {&docs.tooling, &docs.resources, &docs.plant};
  std::uint64_t compared = 0;
  for (int i = 0; i < 3; ++i) {
    DbDatabaseRef ref(*order[i], DbDatabaseMgr::the(), nullptr);
    std::vector<HostNodeSummary> after = hostSummarize(ref.database());
    if (!hostCompare(before[i], after, &difference)) {
      error(hostDocumentName(*order[i]) + ": the reloaded model differs: " + difference);
      return kBad;
    }
    compared += after.size();
  }
  std::cout << "reloaded into a fresh manager in " << reloadTime << ": " << compared
            << " nodes agree node by node\n\n";
  printShortTree(reloaded->database(), std::cout);
  std::cout << "\n";
  printCounts(reloaded->database(), std::cout);
  runModellingSession(std::move(reloaded), dir);
  return kOk;
}

}  // namespace

void addDemoCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "demo", "build the sample model, save it, reload it, check both agree and print it");
  auto dir = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  auto* dirOption = cmd->add_option("DIR", *dir, "folder for the files (default: a fresh temporary folder)");
  cmd->add_flag("--force", *force, "replace a model DIR holds already");
  cmd->footer(kExitCodesHelp);
  cmd->callback([dir, dirOption, force, &result] { result = runDemo(*dir, dirOption->count() > 0, *force); });
}

}  // namespace mdb
