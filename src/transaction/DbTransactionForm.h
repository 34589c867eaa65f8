// Internal to the transactions: the stored form of one node as a step keeps it, and the
// display-name bookkeeping that goes with taking nodes out and bringing them back.
#ifndef MODELDB_SRC_TRANSACTION_DBTRANSACTIONFORM_H
#define MODELDB_SRC_TRANSACTION_DBTRANSACTIONFORM_H

#include <cstddef>
#include <memory>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>

class DbDatabaseRef;
class DbForeignNodeData;
class DbIoActionManager;
class DbNode;

// One node's state as its own slots store it, in an indexed file in memory:
//
//   form    := parts:i32 [own] gid rsid [aspects] [domain]
//   own     := the node as one object (its IdxObject slots and derived commands)
//   gid     := IdxSpecificObject<ApiGlobalUniqueId>      rsid := IdxSpecificObject<RWClassicCString>
//   aspects := count:i32 (slot:i32 class:i32 foreign:bool aspect)*count
//   domain  := containsInstanceMgrs:i32 carriedBuffer:bytes
//
// Beside the file: an instance manager's library as a reference to the library's database
// (its old-library record would open the library anew and lose what it holds in memory), and a
// foreign node's data at its own level.
class DbTxForm {
 public:
  DbTxForm();
  ~DbTxForm();
  DbTxForm(DbTxForm const&) = delete;
  DbTxForm& operator=(DbTxForm const&) = delete;

  // Takes `node`'s form. False, with `why`, when it cannot be written.
  bool capture(DbNode& node, std::string& why);
  // Reads the form back into `node`, which must be live (in the identity maps as the read
  // leaves it) and out of the display-name map. False, with `why`, when a read failed; the
  // node may then hold part of the form.
  bool restore(DbNode& node, std::string& why);

  // Bytes held (the file, the foreign data's buffers).
  std::size_t bytes() const;

 private:
  IdxBuf file_;
  std::unique_ptr<DbDatabaseRef> source_;       // an instance manager's library, or null
  std::unique_ptr<DbForeignNodeData> foreign_;  // a foreign node's data, or null
};

// Whether `node` and every domain above it up to its database are live: a node belongs in the
// display-name map only then (a load enters no node of a removed instance).
bool dbTxReachable(DbNode const& node);

// The display-name bookkeeping of nodes taken out and brought back: runs the remover / adder of
// a node (as the installed DbIoActionManager hands them out, else the node's own), and with
// `below` those of every live node below it. Made for one batch of nodes: the action manager is
// looked up once.
class DbTxNames {
 public:
  DbTxNames();
  // False when an action cannot be run or fails.
  bool leave(DbNode& node, bool below);
  bool enter(DbNode& node, bool below);

 private:
  bool run(DbNode& node, bool enter, bool below);

  DbIoActionManager* io_;  // the installed manager when it is one; not owned
};

#endif  // MODELDB_SRC_TRANSACTION_DBTRANSACTIONFORM_H
