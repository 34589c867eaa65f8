// The reference host's sample model as the subject of the sweeps: a plant that places two
// resource libraries (folder documents, the prototype directories) through instance managers,
// all saved and loaded the way the host does it (hostSave / hostOpen through the backed-up
// access). The new model is the old one opened and edited (a frame added, an operation
// removed), so that it differs only by what the edit did. The plant's save runs the document
// modeler's save update after it succeeded, as the host's application does. The part
// newLibrary is a third library that only the new model has ("fixtures", not placed in the
// plant): its save is its first, which creates its folder.
//
// Available when the host library is built (MODELDB_REL_HAVE_HOST).
#ifndef MODELDB_TESTS_RELIABILITY_REL_HOST_MODEL_H
#define MODELDB_TESTS_RELIABILITY_REL_HOST_MODEL_H

#if defined(MODELDB_REL_HAVE_HOST)

#include <memory>
#include <string>

#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_subject.h"

class DbDatabase;
class DbDatabaseRef;
class HostActionManager;

class RelHostSubject : public RelSubject {
 public:
  enum class Part { plant, resources, tooling, newLibrary };

  // Starts the host (hostInit) and installs its action manager while the subject lives. The
  // new model is the old one (as writeOld left it, whatever is on disk now) opened and edited.
  RelHostSubject(std::string dir, Part part);
  ~RelHostSubject() override;

  std::string name() const override;
  bool writeOld(std::string* error) override;
  bool makeNew(std::string* error) override;
  bool save(std::string* error) override;
  bool load(std::string* error) override;
  std::string snapshot() override;
  std::string memory() override;
  std::string residue() override;
  void drop() override;

 private:
  DbDatabase* partDatabase();

  std::string dir_;
  Part part_;
  std::unique_ptr<HostActionManager> actions_;
  std::unique_ptr<DbDatabaseRef> plant_;
  std::unique_ptr<DbDatabaseRef> library_;  // the library being saved, when part_ is one
  RelDiskImage oldImage_;  // what writeOld left: the new model is always made from it
  // For newLibrary: the old image with the new library saved once beside it, so that every new
  // model carries the same identifiers.
  RelDiskImage newLibraryImage_;
  std::unique_ptr<DbDatabaseRef> newLibrary_;  // the new library, when in memory
};

// The canonical text of a host database and of every library below it, for comparing models
// read from files: one line per node summary, in key order.
std::string relHostSnapshot(DbDatabase const& db);

#endif  // MODELDB_REL_HAVE_HOST

#endif  // MODELDB_TESTS_RELIABILITY_REL_HOST_MODEL_H
