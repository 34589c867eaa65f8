// DbTransactionMgr: undo and redo for the databases of one database manager. A host opens a
// transaction, makes its changes through the manager (or declares them to it), and commits: the
// transaction becomes one step of a history that undo() and redo() walk, oldest steps dropped
// beyond a depth limit. A step keeps the stored form (the node's own IdxObject slots, its
// identifiers, aspects and domain header) of every node changed in it from before its first
// change and from the commit, and reads those back through the node's own read slots; nodes
// removed or destroyed in it wait among their domain's removed nodes; nodes created in it wait
// there after an undo, so that redo brings back the same node under the same key and ids.
// docs/transactions.md describes the model, its costs and its limits.
//
//   DbTransactionMgr tx;                      // over DbDatabaseMgr::the()
//   tx.open("Move station");
//   tx.willModify(*station);                  // before the change
//   station->setPosition(to);
//   DbNode* op = tx.create(*plant, kItem);    // created and recorded
//   tx.commit();
//   tx.undo();                                // station back, op taken out
//   tx.redo();                                // both again
//
// Failures are reported by the result (false or null) and error(). An undo, redo or abort that
// cannot complete (a node's read fails, memory runs out) leaves every database as it was before
// the call. Undo, redo and abort make their changes holding the process-wide observer lock
// (DbObserverLockScope), so that another thread reading under that lock never sees a step half
// applied.
#ifndef MODELDB_DBTRANSACTION_H
#define MODELDB_DBTRANSACTION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <modeldb/platform/api/ApiKey.h>

#include "DbExport.h"
#include "DbNode.h"

class DbAction;
class DbDatabaseMgr;
class DbDomain;

// The history of one database manager: it spans every database of the manager, as one command
// of the user may change a model and the libraries it instantiates, and the manager's document
// modeler (which instances are changed) is the manager's too. Used from one thread at a time.
class DB_EXPORT DbTransactionMgr {
 public:
  // Steps kept when no other limit is set.
  static constexpr std::size_t defaultDepthLimit = 100;

  // The event codes of the ApiObjObserverData with which undo, redo and abort run the
  // observers of the objects they change: an object changed back (or forward again), one that
  // comes back among the live nodes, one that is taken out. The data's text says which step
  // did it ("changed back by undo of Move station").
  enum Event : int { nodeChanged = 0x7458, nodeRestored = 0x7459, nodeRemoved = 0x745A };

  // Over `mgr` (not owned; it must outlive this object) / over DbDatabaseMgr::the().
  explicit DbTransactionMgr(DbDatabaseMgr& mgr);
  DbTransactionMgr();
  // Aborts an open transaction, then drops the history (destroying what only it kept).
  ~DbTransactionMgr();
  DbTransactionMgr(DbTransactionMgr const&) = delete;
  DbTransactionMgr& operator=(DbTransactionMgr const&) = delete;

  // ----------------------------------------------------------------------------- transactions

  // Opens a transaction named `name`; an open inside an open transaction joins it (the outer
  // name stays) and needs its own commit. False while an undo or redo runs (an observer called
  // it).
  bool open(std::string const& name);
  // Closes one level; the outermost commit makes the transaction a step of the history (none
  // when nothing was recorded) and discards the steps that could be redone. False, with the
  // transaction still open, when a node's stored form cannot be taken.
  bool commit();
  // Puts every database back as it was at the outermost open and closes the transaction at
  // every level (the outer levels' commit and abort then find none open). False when none is
  // open, or when it cannot be done, the transaction then staying open as it was.
  bool abort();
  bool isOpen() const;
  // The number of opens not yet committed (0 when none is open).
  unsigned int nesting() const;

  // ---------------------------------------------------------------------------- recording
  //
  // Each REQUIRES an open transaction (and answers false or null without one) and a node of
  // the manager's databases.

  // A new child of `domain`, as DbDomain::create / createWithProtoKey make it, recorded as
  // created. Null when the domain makes none, or the node could not be recorded (it is then
  // destroyed again).
  DbNode* create(DbDomain& domain, DbNode::Type type);
  DbNode* create(DbDomain& domain, DbNode::Type type, ApiKey const& key);
  DbNode* createWithProtoKey(DbDomain& domain, DbNode::Type type, ApiProtoKey const& wanted);
  // Records `node`, a live child that other code created in this transaction, as created. So
  // that undo also winds the domain's key counter back, declare the domain first
  // (willModify(domain)) when that code creates it. False for a node recorded already.
  bool didCreate(DbNode& node);
  // Declares that `node` is about to change: its stored form is taken now, before the first
  // change in this transaction (later calls for it change nothing). For a domain this covers
  // its header too: its key counter, carried buffer and contains-instance-managers value. A
  // node created in this transaction needs no declaration.
  bool willModify(DbNode& node);
  // Takes the live child `node` (and for a domain everything below it) out of the display-name
  // map and parks it among its domain's removed nodes (DbDomain::removeNode).
  bool removeNode(DbNode& node);
  // Brings the removed child `node` back (DbDomain::restoreRemovedNode) and enters it (and what
  // lies below it) in the display-name map.
  bool restoreRemovedNode(DbNode& node);
  // Destroys the live or removed child `node`: a node created in this transaction at once; any
  // other waits among its domain's removed nodes, out of the display-name map, until its step
  // falls off the history (or is aborted, which brings it back).
  bool destroyNode(DbNode& node);

  // ------------------------------------------------------------------------------ history

  bool canUndo() const;
  bool canRedo() const;
  // Undoes the latest step / redoes the latest undone one, then runs the observers of the
  // objects it changed (setObserverAction); what they throw reaches the caller, the step done
  // and moved. False, nothing changed, when there is none, a transaction is open, or it cannot
  // be done (error() says why; a step whose nodes are no longer where it left them, say after
  // its database was reset, stays in the history).
  bool undo();
  bool redo();
  // The names of the step undo() / redo() would take; empty when there is none.
  std::string const& undoName() const;
  std::string const& redoName() const;
  std::size_t undoSteps() const;
  std::size_t redoSteps() const;

  // Keeps at most `steps` steps that can be undone, dropping the oldest beyond (0: none; each
  // commit is then final).
  void setDepthLimit(std::size_t steps);
  std::size_t depthLimit() const;
  // Drops every step (an open transaction stays open). Nodes only the history kept (destroyed
  // in a step that could be undone, created in one that could be redone) are destroyed.
  // Call it before resetting, reloading or clearing a database the history records. Refused
  // (error() says so) while an undo or redo runs.
  void clear();

  // The action the observers run with during undo, redo and abort (not owned; null: a silent
  // one of the library's).
  void setObserverAction(DbAction* action);

  // Why the last call that failed did; empty after a call that succeeded.
  std::string const& error() const;

  // What the history holds: steps, recorded nodes, stored forms and their bytes, and an
  // estimate of its memory (records, forms and tables; not the parked nodes themselves).
  struct Usage {
    std::size_t steps = 0;
    std::uint64_t nodes = 0;
    std::uint64_t forms = 0;
    std::uint64_t formBytes = 0;
    std::uint64_t bytes = 0;
  };
  Usage usage() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

#endif  // MODELDB_DBTRANSACTION_H
