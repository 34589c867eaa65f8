// What the sweeps work on: one sample model kept in a scratch directory, one part of which (a
// file of one storage kind) is saved in the operation under test. The model has two states:
// "old", as it is on disk before the save, and "new", as it is in memory when the save starts.
//
// A subject never arms a fault itself; the sweeps arm them around save() and load() only.
#ifndef MODELDB_TESTS_RELIABILITY_REL_SUBJECT_H
#define MODELDB_TESTS_RELIABILITY_REL_SUBJECT_H

#include <string>

class RelSubject {
 public:
  virtual ~RelSubject() = default;

  // Names the subject in result lines and messages ("host/backed-up", "test/specified", ...).
  virtual std::string name() const = 0;

  // Writes the whole model in its old state to the directory, with nothing left in memory.
  virtual bool writeOld(std::string* error) = 0;
  // Puts the model in memory in its new state (whatever is on disk); nothing is written.
  virtual bool makeNew(std::string* error) = 0;
  // The operation under test: saves the part of the model in memory that this subject is
  // about. False, with `error` saying why, when the save failed.
  virtual bool save(std::string* error) = 0;
  // Drops what is in memory, then loads the whole model from the directory (prototypes
  // included). False, with `error` saying why, when the load failed.
  virtual bool load(std::string* error) = 0;
  // A canonical text of the model in memory: equal texts mean equal models.
  virtual std::string snapshot() = 0;
  // What a failed save must leave in memory as it was: the model, and any bookkeeping that a
  // successful save would bring up to date (the document modeler's). Default: snapshot().
  virtual std::string memory() { return snapshot(); }
  // After a failed load: what is left in memory that should not be (half-read nodes, entries
  // in identity maps, registered databases with content); empty when nothing is.
  virtual std::string residue() = 0;
  // Drops everything the subject holds in memory.
  virtual void drop() = 0;
};

#endif  // MODELDB_TESTS_RELIABILITY_REL_SUBJECT_H
