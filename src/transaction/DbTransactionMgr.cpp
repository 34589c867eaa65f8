#include "DbTransaction.h"

#include <new>
#include <utility>
#include <vector>

#include <modeldb/platform/rw/ordvec.h>

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"
#include "DbNode.h"
#include "DbObjObserver.h"
#include "transaction/DbTransactionForm.h"
#include "transaction/DbTransactionStep.h"

namespace {

constexpr std::uint32_t npos = DbTxPointerIndex::npos;

// The action observers run with when the host set none: it hands their act objects nowhere.
class SilentAction : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct*) override {}
};

std::string const& noName() {
  static const std::string none;
  return none;
}

bool isLiveChild(DbNode const& n) {
  DbDomain const* d = n.domain();
  return d && d != &n && d->header().nodeContainer().findNode(n.protoKey()) == &n;
}

bool isRemovedChild(DbNode const& n) {
  DbDomain const* d = n.domain();
  return d && d != &n && d->header().removedNodeContainer().findNode(n.protoKey()) == &n;
}

}  // namespace

class DbTransactionMgr::Impl {
 public:
  explicit Impl(DbDatabaseMgr& mgr) : mgr(mgr) {}

  // Sets the error (keeping an earlier one of the same call) and answers false.
  bool fail(std::string const& why) {
    try {
      if (error.empty()) error = why.empty() ? std::string("failed") : why;
    } catch (std::bad_alloc const&) {
      error = "out of memory";  // short enough to need no allocation
    }
    return false;
  }
  // Clears the error of the last call; false (with the error) while an undo or redo runs.
  bool ready() {
    error.clear();
    if (busy) return fail("an undo or redo is running");
    return true;
  }
  // The checks every recording call makes.
  bool recording(DbNode const* node) {
    if (!ready()) return false;
    if (!current) return fail("no transaction is open");
    if (!node) return true;
    DbDatabase const* db = node->database();
    if (!node->domain() || !db) return fail("the node lies in no database");
    if (&db->databaseMgr() != &mgr) return fail("the node's database belongs to another manager");
    return true;
  }

  DbAction& observerAction() { return action ? *action : silent; }

  // Destroys what only `step` kept. Memory running out on the way leaves the rest parked among
  // the removed nodes, where their domains still own them.
  static void drop(DbTxStep& step, bool undone) {
    try {
      step.dropKept(undone);
    } catch (std::bad_alloc const&) {
    }
  }
  // Drops the steps that could be redone, the most recently undone first (it is the newest).
  void dropRedo() {
    for (auto& step : redo) drop(*step, true);
    redo.clear();
  }
  void dropOldest() {
    drop(*undo.front(), false);
    undo.erase(undo.begin());
  }
  void enforceLimit() {
    while (undo.size() > limit) dropOldest();
  }

  // A new entry for `node` (or the one it has), recorded in its domain with its state now.
  std::uint32_t entryFor(DbNode& node) {
    std::uint32_t e = current->entryOf(node);
    if (e != npos) return e;
    std::string why;
    const std::uint32_t d = current->domainOf(*node.domain(), why);
    if (d == npos) {
      fail(why);
      return npos;
    }
    const DbTxState state = isRemovedChild(node) ? DbTxState::removed : DbTxState::live;
    return current->addEntry(node, d, state, state);
  }

  // Undo, redo or abort of `step`. When it failed and could not be taken back either, what is
  // in memory no longer matches the history: the caller drops the history, without destroying
  // anything (parked nodes stay with their domains), and closes the transaction.
  bool apply(DbTxStep& step, DbTxDirection direction, char const* verb) {
    std::string why;
    DbTxOutcome outcome;
    busy = true;  // host code runs (read slots, display-name actions): no call of ours meanwhile
    try {
      outcome = step.apply(direction, scratch, why);
    } catch (...) {
      busy = false;
      throw;
    }
    busy = false;
    if (outcome == DbTxOutcome::done) return true;
    broken = outcome == DbTxOutcome::broken;
    try {
      if (broken) {
        why += "; taking it back failed too, so the databases may differ from before the call "
               "and the history is dropped";
      }
      fail(std::string(verb) + " of " + step.name() + ": " + why);
    } catch (std::bad_alloc const&) {
      fail("out of memory");
    }
    return false;
  }

  // The observers of what `step` changed, once the history holds it where it now belongs; no
  // call of this manager runs meanwhile (an observer's is refused).
  void notify(DbTxStep& step, DbTxDirection direction, char const* verb) {
    busy = true;
    try {
      step.notify(direction, verb, observerAction(), scratch);
    } catch (...) {
      busy = false;
      throw;
    }
    busy = false;
  }

  // Runs a step that allocates: memory running out fails the call (false, or null for a node)
  // instead of escaping.
  template <class F>
  auto allocating(F&& step) -> decltype(step()) {
    try {
      return step();
    } catch (std::bad_alloc const&) {
      fail("memory ran out");
      return decltype(step())();
    }
  }

  // Makes a child of `domain` with `make` and records it as created in the open transaction;
  // null (with the error) when the domain makes none.
  template <class Make>
  DbNode* recordCreate(DbDomain& domain, Make&& make) {
    std::string why;
    const std::uint32_t d = current->domainOf(domain, why);
    if (d == npos) {
      fail(why);
      return nullptr;
    }
    DbNode* n = make();
    if (!n) {
      fail("the domain makes no such node");
      return nullptr;
    }
    try {
      current->addEntry(*n, d, DbTxState::absent, DbTxState::live);
    } catch (std::bad_alloc const&) {
      domain.destroyNode(n);
      throw;
    }
    return n;
  }

  // Undo (from `undo` to `redo`) or redo (the other way) of the newest step of `from`.
  bool replay(std::vector<std::unique_ptr<DbTxStep>>& from,
              std::vector<std::unique_ptr<DbTxStep>>& to, DbTxDirection direction,
              char const* verb, char const* nothing) {
    if (!ready()) return false;
    if (current) return fail("a transaction is open");
    if (from.empty()) return fail(nothing);
    try {
      to.reserve(to.size() + 1);  // so that the step moves without failing once applied
    } catch (std::bad_alloc const&) {
      return fail("out of memory");
    }
    DbObserverLockScope lock;
    DbTxStep& step = *from.back();
    if (!apply(step, direction, verb)) {
      if (broken) forgetAll();
      return false;
    }
    to.push_back(std::move(from.back()));
    from.pop_back();
    // Only a redo lengthens the undo history; it is cut to the limit even when an observer
    // throws.
    const bool lengthened = &to == &undo;
    try {
      notify(step, direction, verb);
    } catch (...) {
      if (lengthened) enforceLimit();
      throw;
    }
    if (lengthened) enforceLimit();
    return true;
  }

  // After a broken application: forgets every step and the open transaction.
  void forgetAll() {
    undo.clear();
    redo.clear();
    current.reset();
    nesting = 0;
    broken = false;
  }

  DbDatabaseMgr& mgr;
  std::vector<std::unique_ptr<DbTxStep>> undo;  // oldest first
  std::vector<std::unique_ptr<DbTxStep>> redo;  // the next to redo last
  std::unique_ptr<DbTxStep> current;           // the open transaction, or null
  unsigned int nesting = 0;
  DbDatabaseDocumentModeler* modelerAtOpen = nullptr;
  std::vector<ApiKey> changedAtOpen;
  std::size_t limit = DbTransactionMgr::defaultDepthLimit;
  DbAction* action = nullptr;  // not owned
  SilentAction silent;
  DbTxStep::Scratch scratch;  // reused by every application: as large as the largest step applied
  bool busy = false;
  DbDomain const* checkedDomain = nullptr;  // passed recording() in the open transaction
  bool broken = false;  // the last application failed and could not be taken back
  std::string error;
};

DbTransactionMgr::DbTransactionMgr(DbDatabaseMgr& mgr) : impl_(new Impl(mgr)) {}

DbTransactionMgr::DbTransactionMgr() : DbTransactionMgr(DbDatabaseMgr::the()) {}

DbTransactionMgr::~DbTransactionMgr() {
  try {
    if (impl_->current) abort();
  } catch (...) {
    // An observer's exception cannot leave a destructor; the abort itself was done.
  }
  impl_->current.reset();
  impl_->busy = false;
  clear();
}

// ---------------------------------------------------------------------------- transactions

bool DbTransactionMgr::open(std::string const& name) {
  Impl& m = *impl_;
  if (!m.ready()) return false;
  if (m.current) {
    ++m.nesting;
    return true;
  }
  try {
    std::unique_ptr<DbTxStep> step(new DbTxStep(m.mgr, name));
    std::vector<ApiKey> changed;
    DbDatabaseDocumentModeler* modeler = m.mgr.documentModeler();
    if (modeler) {
      RWClassicTValOrderedVector<ApiKey> keys;
      modeler->getChangedInstances(keys);
      for (std::size_t i = 0; i < keys.entries(); ++i) changed.push_back(keys[i]);
    }
    m.changedAtOpen.swap(changed);
    m.modelerAtOpen = modeler;
    m.current = std::move(step);
    m.checkedDomain = nullptr;
  } catch (std::bad_alloc const&) {
    return m.fail("memory ran out");
  }
  m.nesting = 1;
  return true;
}

bool DbTransactionMgr::commit() {
  Impl& m = *impl_;
  if (!m.ready()) return false;
  if (!m.current) return m.fail("no transaction is open");
  if (m.nesting > 1) {
    --m.nesting;
    return true;
  }
  std::string why;
  try {
    if (!m.current->seal(m.modelerAtOpen, m.changedAtOpen, why)) return m.fail(why);
    m.undo.reserve(m.undo.size() + 1);
    DbObserverLockScope lock;
    if (m.current->isEmpty()) {
      // Nothing to undo (what it destroyed of its own creations is gone already).
      m.current.reset();
    } else {
      m.dropRedo();
      m.undo.push_back(std::move(m.current));
      m.enforceLimit();
    }
  } catch (std::bad_alloc const&) {
    if (m.current) m.current->unseal();
    return m.fail("memory ran out");
  }
  m.nesting = 0;
  return true;
}

bool DbTransactionMgr::abort() {
  Impl& m = *impl_;
  if (!m.ready()) return false;
  if (!m.current) return m.fail("no transaction is open");
  std::string why;
  try {
    if (!m.current->seal(m.modelerAtOpen, m.changedAtOpen, why)) return m.fail("abort: " + why);
  } catch (std::bad_alloc const&) {
    m.current->unseal();
    return m.fail("abort: memory ran out");
  }
  DbObserverLockScope lock;
  if (!m.apply(*m.current, DbTxDirection::undo, "abort")) {
    if (m.broken) m.forgetAll();
    else m.current->unseal();
    return false;
  }
  // Back at the state of the open: the transaction is closed, and what it created waits among
  // the removed nodes until its observers have heard.
  std::unique_ptr<DbTxStep> step = std::move(m.current);
  m.nesting = 0;
  struct Drop {
    DbTxStep& step;
    ~Drop() { Impl::drop(step, true); }
  } drop{*step};
  m.notify(*step, DbTxDirection::undo, "abort");
  return true;
}

bool DbTransactionMgr::isOpen() const { return impl_->current != nullptr; }

unsigned int DbTransactionMgr::nesting() const { return impl_->nesting; }

// ----------------------------------------------------------------------------- recording

DbNode* DbTransactionMgr::create(DbDomain& domain, DbNode::Type type) {
  return createWithProtoKey(domain, type, ApiProtoKey::nullKey);
}

DbNode* DbTransactionMgr::create(DbDomain& domain, DbNode::Type type, ApiKey const& key) {
  Impl& m = *impl_;
  if (!m.recording(&domain)) return nullptr;
  return m.allocating([&] {
    return m.recordCreate(domain, [&] { return domain.create(type, key); });
  });
}

DbNode* DbTransactionMgr::createWithProtoKey(DbDomain& domain, DbNode::Type type,
                                             ApiProtoKey const& wanted) {
  Impl& m = *impl_;
  // Creates come in runs into one domain: its checks hold for the whole transaction.
  if (m.current && !m.busy && &domain == m.checkedDomain) {
    m.error.clear();
  } else {
    if (!m.recording(&domain)) return nullptr;
    m.checkedDomain = &domain;
  }
  return m.allocating([&] {
    return m.recordCreate(domain, [&] {
      return wanted.isNull() ? domain.create(type) : domain.createWithProtoKey(type, wanted);
    });
  });
}

bool DbTransactionMgr::didCreate(DbNode& node) {
  Impl& m = *impl_;
  if (!m.recording(&node)) return false;
  if (!isLiveChild(node)) return m.fail("the node is not a live child of its domain");
  return m.allocating([&] {
    if (m.current->entryOf(node) != npos) return m.fail("the node is recorded already");
    std::string why;
    const std::uint32_t d = m.current->domainOf(*node.domain(), why);
    if (d == npos) return m.fail(why);
    m.current->addEntry(node, d, DbTxState::absent, DbTxState::live);
    return true;
  });
}

bool DbTransactionMgr::willModify(DbNode& node) {
  Impl& m = *impl_;
  if (!m.recording(&node)) return false;
  const bool isDatabase = node.domain() == &node;
  if (!isDatabase && !isLiveChild(node) && !isRemovedChild(node))
    return m.fail("the node is not a child of its domain");
  return m.allocating([&] {
    std::string why;
    // A domain's children may be made by other code: its counter is recorded from here on.
    if (node.isDomain()) {
      if (auto* d = dynamic_cast<DbDomain*>(&node)) {
        if (m.current->domainOf(*d, why) == npos) return m.fail(why);
      }
    }
    std::uint32_t e = m.current->entryOf(node);
    if (e != npos) {
      DbTxEntry const& entry = m.current->entry(e);
      if (entry.open == DbTxState::absent || entry.form) return true;
    }
    std::unique_ptr<DbTxForm> form(new DbTxForm());
    if (!form->capture(node, why)) return m.fail(why);
    if (e == npos) e = m.entryFor(node);
    if (e == npos) return false;
    m.current->keepBefore(e, std::move(form));
    return true;
  });
}

bool DbTransactionMgr::removeNode(DbNode& node) {
  Impl& m = *impl_;
  if (!m.recording(&node)) return false;
  if (!isLiveChild(node)) return m.fail("the node is not a live child of its domain");
  return m.allocating([&] {
    const std::uint32_t e = m.entryFor(node);
    if (e == npos) return false;
    DbTxNames names;
    if (!names.leave(node, true) || !node.domain()->removeNode(&node)) {
      if (dbTxReachable(node)) names.enter(node, true);
      return m.fail("the node cannot be removed");
    }
    m.current->entry(e).now = DbTxState::removed;
    return true;
  });
}

bool DbTransactionMgr::restoreRemovedNode(DbNode& node) {
  Impl& m = *impl_;
  if (!m.recording(&node)) return false;
  if (!isRemovedChild(node)) return m.fail("the node is not a removed child of its domain");
  return m.allocating([&] {
    const std::uint32_t e = m.entryFor(node);
    if (e == npos) return false;
    DbTxEntry& entry = m.current->entry(e);
    if (entry.now == DbTxState::destroyed) return m.fail("the node was destroyed");
    if (!node.domain()->restoreRemovedNode(&node)) return m.fail("the node cannot be restored");
    entry.now = DbTxState::live;
    DbTxNames names;
    if (dbTxReachable(node) && !names.enter(node, true))
      return m.fail("the node's display-name adder failed");
    return true;
  });
}

bool DbTransactionMgr::destroyNode(DbNode& node) {
  Impl& m = *impl_;
  if (!m.recording(&node)) return false;
  const bool live = isLiveChild(node);
  if (!live && !isRemovedChild(node)) return m.fail("the node is not a child of its domain");
  return m.allocating([&] {
    std::uint32_t e = m.current->entryOf(node);
    DbTxNames names;
    if (e != npos && m.current->entry(e).open == DbTxState::absent) {
      // Made in this transaction: nothing needs it back.
      names.leave(node, true);
      m.current->entry(e).gone = true;
      if (node.isDomain()) {
        m.current->forgetBelow(node);
        m.checkedDomain = nullptr;
      }
      node.domain()->destroyNode(&node);
      return true;
    }
    if (e == npos) e = m.entryFor(node);
    if (e == npos) return false;
    if (!names.leave(node, true) || (live && !node.domain()->removeNode(&node))) {
      if (live && dbTxReachable(node)) names.enter(node, true);
      return m.fail("the node cannot be destroyed");
    }
    m.current->entry(e).now = DbTxState::destroyed;
    return true;
  });
}

// ------------------------------------------------------------------------------ history

bool DbTransactionMgr::canUndo() const { return !impl_->undo.empty(); }

bool DbTransactionMgr::canRedo() const { return !impl_->redo.empty(); }

bool DbTransactionMgr::undo() {
  Impl& m = *impl_;
  return m.replay(m.undo, m.redo, DbTxDirection::undo, "undo", "nothing to undo");
}

bool DbTransactionMgr::redo() {
  Impl& m = *impl_;
  return m.replay(m.redo, m.undo, DbTxDirection::redo, "redo", "nothing to redo");
}

std::string const& DbTransactionMgr::undoName() const {
  return impl_->undo.empty() ? noName() : impl_->undo.back()->name();
}

std::string const& DbTransactionMgr::redoName() const {
  return impl_->redo.empty() ? noName() : impl_->redo.back()->name();
}

std::size_t DbTransactionMgr::undoSteps() const { return impl_->undo.size(); }

std::size_t DbTransactionMgr::redoSteps() const { return impl_->redo.size(); }

void DbTransactionMgr::setDepthLimit(std::size_t steps) {
  impl_->limit = steps;
  if (impl_->busy) return;  // an observer's call: the next commit or redo keeps the limit
  DbObserverLockScope lock;
  impl_->enforceLimit();
}

std::size_t DbTransactionMgr::depthLimit() const { return impl_->limit; }

void DbTransactionMgr::clear() {
  Impl& m = *impl_;
  if (m.busy) {
    m.fail("an undo or redo is running");
    return;
  }
  DbObserverLockScope lock;
  m.dropRedo();
  while (!m.undo.empty()) m.dropOldest();
}

void DbTransactionMgr::setObserverAction(DbAction* action) { impl_->action = action; }

std::string const& DbTransactionMgr::error() const { return impl_->error; }

DbTransactionMgr::Usage DbTransactionMgr::usage() const {
  Usage u;
  auto add = [&u](DbTxStep const& s) {
    ++u.steps;
    u.nodes += s.nodes();
    u.forms += s.forms();
    u.formBytes += s.formBytes();
    u.bytes += s.bytes();
  };
  for (auto const& s : impl_->undo) add(*s);
  for (auto const& s : impl_->redo) add(*s);
  return u;
}
