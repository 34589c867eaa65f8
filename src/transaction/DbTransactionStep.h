// Internal to the transactions: one step of the history (what a transaction recorded) and the
// applying of it in either direction, all or nothing.
#ifndef MODELDB_SRC_TRANSACTION_DBTRANSACTIONSTEP_H
#define MODELDB_SRC_TRANSACTION_DBTRANSACTIONSTEP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>

#include "transaction/DbTransactionForm.h"

class DbAction;
class DbDatabase;
class DbDatabaseDocumentModeler;
class DbDatabaseMgr;
class DbDatabaseRef;
class DbDomain;
class DbNode;

// Pointer -> index, open addressing: the step's lookups of nodes and domains, without an
// allocation per entry.
class DbTxPointerIndex {
 public:
  static constexpr std::uint32_t npos = 0xFFFFFFFFu;

  std::uint32_t find(void const* p) const;
  // Adds or replaces the entry of `p`. Throws std::bad_alloc when the table cannot grow.
  void insert(void const* p, std::uint32_t value);
  void clear();
  std::size_t bytes() const { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    void const* key;
    std::uint32_t value;
  };
  static std::size_t hashOf(void const* p);
  void grow();

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::size_t used_ = 0;
};

// Where a node stands in its domain.
enum class DbTxState : std::uint8_t {
  absent,     // not there: a node the step created, before it (its state at open)
  live,       // among the live nodes
  removed,    // among the removed nodes
  destroyed,  // among the removed nodes until the step falls off the history, then destroyed
};

// One node the step touched. `open` is its state when the transaction opened; `now` its state
// at the commit (while the transaction is open: its state so far).
struct DbTxEntry {
  DbNode* node;            // not owned (its domain owns it)
  std::uint32_t domain;    // index into the step's domains
  std::int32_t protoKey;   // the node's proto key in that domain (any value for a database)
  std::uint32_t form;      // 1 + index into the step's forms; 0 when the node's form is not kept
  DbTxState open;
  DbTxState now;
  bool gone;               // created and destroyed within the step: nothing to do
  bool object;             // the node says it is an object (DbNode::isDbObj): it may have observers
};

// The entries of a step, in chunks: a step of a million creates grows without copying what it
// holds, and its memory is what it records.
class DbTxEntries {
 public:
  static constexpr std::size_t kChunk = 4096;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  DbTxEntry& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
  DbTxEntry const& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  // Throws std::bad_alloc, with nothing appended, when memory runs out.
  void push_back(DbTxEntry const& e) {
    if (size_ == chunks_.size() * kChunk) {
      chunks_.reserve(chunks_.size() + 1);
      chunks_.emplace_back(new DbTxEntry[kChunk]);
    }
    (*this)[size_++] = e;
  }
  void pop_back() { --size_; }
  void clear() {
    chunks_.clear();
    size_ = 0;
  }
  std::size_t bytes() const {
    return chunks_.size() * kChunk * sizeof(DbTxEntry) +
           chunks_.capacity() * sizeof(std::unique_ptr<DbTxEntry[]>);
  }

  template <class Self, class Entry>
  class Cursor {
   public:
    Cursor(Self* all, std::size_t i) : all_(all), i_(i) {}
    Entry& operator*() const { return (*all_)[i_]; }
    Cursor& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(Cursor const& o) const { return i_ != o.i_; }

   private:
    Self* all_;
    std::size_t i_;
  };
  Cursor<DbTxEntries, DbTxEntry> begin() { return {this, 0}; }
  Cursor<DbTxEntries, DbTxEntry> end() { return {this, size_}; }
  Cursor<DbTxEntries const, DbTxEntry const> begin() const { return {this, 0}; }
  Cursor<DbTxEntries const, DbTxEntry const> end() const { return {this, size_}; }

 private:
  std::vector<std::unique_ptr<DbTxEntry[]>> chunks_;  // kChunk entries each
  std::size_t size_ = 0;
};

// The forms of one changed node: before its first change, and at the commit.
struct DbTxForms {
  std::unique_ptr<DbTxForm> before;
  std::unique_ptr<DbTxForm> after;
};

// A domain the step touched: its key counter at open and at the commit.
struct DbTxDomain {
  DbDomain* domain;        // not owned
  std::uint32_t database;  // index into the step's databases
  ApiKey key;              // the domain's database key (found again from its database by it)
  std::int32_t countOpen;
  std::int32_t countNow;
  bool dead;               // destroyed within the step with a node the step created
};

// A database the step touched, held open while the step is in the history.
struct DbTxDatabase {
  DbDatabase* database;                // not owned
  std::unique_ptr<DbDatabaseRef> ref;  // keeps it open
};

enum class DbTxDirection { undo, redo };

// The outcome of applying a step.
enum class DbTxOutcome {
  done,
  failed,  // nothing changed
  broken,  // failed, and taking back what had been done failed too
};

class DbTxStep {
 public:
  // One change of an application, undone by its inverse.
  struct Op {
    enum Kind : std::uint8_t { park, unpark, read, count, modeler } kind;
    bool toAfter;         // read: the form after (else before); count: the count now (else open)
    std::uint32_t index;  // the entry, or the domain for count
  };
  // What an application works with, kept by the caller from one application to the next so
  // that a large step finds its room ready.
  struct Scratch {
    std::vector<DbDomain*> domains;
    std::vector<DbNode*> nodes;
    std::vector<Op> ops;
  };

  DbTxStep(DbDatabaseMgr& mgr, std::string name);
  ~DbTxStep();
  DbTxStep(DbTxStep const&) = delete;
  DbTxStep& operator=(DbTxStep const&) = delete;

  std::string const& name() const { return name_; }

  // Recording. Each throws std::bad_alloc when memory runs out, with the step as before.
  // The index of the domain's record (made, with its counter as it is now, when missing);
  // npos, with `why`, when the domain's database cannot be held.
  std::uint32_t domainOf(DbDomain& d, std::string& why);
  // The index of `node`'s entry, or npos.
  std::uint32_t entryOf(DbNode const& node);
  // Appends an entry (the node's domain recorded with domainOf before).
  std::uint32_t addEntry(DbNode& node, std::uint32_t domain, DbTxState open, DbTxState now);
  DbTxEntry& entry(std::uint32_t i) { return entries_[i]; }
  // Keeps `form` as the node's form before its first change.
  void keepBefore(std::uint32_t entry, std::unique_ptr<DbTxForm> form);
  // Marks every entry and domain below `node` (a domain the step created, about to be
  // destroyed) as gone / dead.
  void forgetBelow(DbNode const& node);

  // At the commit (and before an abort): the forms after, the counters now and the modeler's
  // change. False, with `why`, when a form cannot be taken (what was taken is dropped again).
  bool seal(DbDatabaseDocumentModeler* modeler,
            std::vector<ApiKey> const& changedAtOpen, std::string& why);
  // Drops what seal took, for a transaction that stays open.
  void unseal();
  // Whether the step records anything to undo.
  bool isEmpty() const;

  // Applies the step: undo puts back the state at open, redo the state at the commit. All or
  // nothing: on failure the state is as before the call. REQUIRES: sealed.
  DbTxOutcome apply(DbTxDirection direction, Scratch& scratch, std::string& why);
  // After an application that succeeded, with the same scratch: runs the observers of the
  // objects it changed with `action` (data texts naming `verb`: "undo", "redo" or "abort").
  // What the observers throw reaches the caller.
  void notify(DbTxDirection direction, char const* verb, DbAction& action,
              Scratch const& scratch);

  // For a step leaving the history: destroys the nodes only the step kept. `undone`: the step
  // was undone (its created nodes wait among the removed nodes); else it is applied (the nodes
  // it destroyed wait there).
  void dropKept(bool undone);

  std::uint64_t nodes() const;
  std::uint64_t forms() const;
  std::uint64_t formBytes() const;
  std::uint64_t bytes() const;

 private:
  class Run;

  // Finds every database and domain again where the step left them, into `domains` (one per
  // record), and makes `nodes` one empty place per entry (the nodes are found as the
  // application reaches them). False, with `why`, when a domain is not there.
  bool resolve(std::vector<DbDomain*>& domains, std::vector<DbNode*>& nodes,
               std::string& why) const;
  DbDomain* findDomain(DbTxDomain const& d) const;
  void addToIndex(std::uint32_t i);

  DbDatabaseMgr& mgr_;
  std::string name_;
  DbTxEntries entries_;
  std::vector<DbTxForms> forms_;
  std::vector<DbTxDomain> domains_;
  std::vector<DbTxDatabase> databases_;
  DbDatabaseDocumentModeler* modeler_ = nullptr;  // not owned; the one the changes below are of
  std::vector<ApiKey> changedAdded_;    // instances the step made changed
  std::vector<ApiKey> changedRemoved_;  // instances the step made unchanged
  // Lookups: the last domain asked for (consecutive creates in one domain need no search), the
  // domains by address, and the entries by node once a step has more than a few and needs one.
  DbDomain const* lastDomain_ = nullptr;
  std::uint32_t lastDomainIndex_ = 0;
  DbTxPointerIndex domainIndex_;
  DbTxPointerIndex entryIndex_;
  bool entriesIndexed_ = false;
};

#endif  // MODELDB_SRC_TRANSACTION_DBTRANSACTIONSTEP_H
