#include "transaction/DbTransactionStep.h"

#include <algorithm>
#include <new>

#include <modeldb/platform/api/ApiObserver.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"
#include "DbNode.h"
#include "DbObj.h"
#include "DbTransaction.h"
#include "transaction/DbTransactionForm.h"

namespace {

constexpr std::uint32_t npos = DbTxPointerIndex::npos;

// Entries of a step are looked up by a scan up to this many, by an index beyond.
constexpr std::size_t kScanEntries = 16;

std::string keyText(ApiKey const& key) {
  std::string s = "(";
  for (unsigned int i = 0; i < key.length(); ++i) {
    if (i) s += ",";
    s += std::to_string(key[i].value());
  }
  return s + ")";
}

// `inner` lies at or below `outer`.
bool startsWith(ApiKey const& inner, ApiKey const& outer) {
  if (inner.length() < outer.length()) return false;
  for (unsigned int i = 0; i < outer.length(); ++i)
    if (inner[i] != outer[i]) return false;
  return true;
}

bool contains(std::vector<ApiKey> const& keys, ApiKey const& k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// The live or removed child of `d` under `pk`.
DbNode* childOf(DbDomain const& d, ApiProtoKey pk, bool removed) {
  return removed ? d.header().removedNodeContainer().findNode(pk)
                 : d.header().nodeContainer().findNode(pk);
}

}  // namespace

// ---------------------------------------------------------------------------- the index

std::size_t DbTxPointerIndex::hashOf(void const* p) {
  auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  v ^= v >> 29;
  v *= 0xBF58476D1CE4E5B9ull;
  v ^= v >> 32;
  return static_cast<std::size_t>(v);
}

std::uint32_t DbTxPointerIndex::find(void const* p) const {
  if (slots_.empty()) return npos;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashOf(p) & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == p) return slots_[i].value;
    if (!slots_[i].key) return npos;
  }
}

void DbTxPointerIndex::insert(void const* p, std::uint32_t value) {
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hashOf(p) & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == p) {
      slots_[i].value = value;
      return;
    }
    if (!slots_[i].key) {
      slots_[i] = Slot{p, value};
      ++used_;
      return;
    }
  }
}

void DbTxPointerIndex::grow() {
  std::vector<Slot> bigger(slots_.empty() ? 64 : slots_.size() * 2, Slot{nullptr, 0});
  const std::size_t mask = bigger.size() - 1;
  for (Slot const& s : slots_) {
    if (!s.key) continue;
    std::size_t i = hashOf(s.key) & mask;
    while (bigger[i].key) i = (i + 1) & mask;
    bigger[i] = s;
  }
  slots_.swap(bigger);
}

void DbTxPointerIndex::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
}

// ----------------------------------------------------------------------------- recording

DbTxStep::DbTxStep(DbDatabaseMgr& mgr, std::string name) : mgr_(mgr), name_(std::move(name)) {}

DbTxStep::~DbTxStep() = default;

std::uint32_t DbTxStep::domainOf(DbDomain& d, std::string& why) {
  if (&d == lastDomain_) return lastDomainIndex_;
  std::uint32_t found = npos;
  if (domains_.size() <= kScanEntries) {
    for (std::size_t i = 0; i < domains_.size(); ++i)
      if (domains_[i].domain == &d && !domains_[i].dead) found = static_cast<std::uint32_t>(i);
  } else {
    found = domainIndex_.find(&d);
    if (found != npos && domains_[found].dead) found = npos;
  }
  if (found == npos) {
    DbDatabase* db = d.database();
    if (!db) {
      why = "the domain lies in no database";
      return npos;
    }
    std::uint32_t dbIndex = npos;
    for (std::size_t i = 0; i < databases_.size(); ++i)
      if (databases_[i].database == db) dbIndex = static_cast<std::uint32_t>(i);
    if (dbIndex == npos) {
      DbTxDatabase rec{db, nullptr};
      rec.ref.reset(new DbDatabaseRef(db->doc(), mgr_, nullptr));
      if (!rec.ref->isValid() || &rec.ref->database() != db) {
        why = "the database of the domain is not one of the manager's";
        return npos;
      }
      databases_.push_back(std::move(rec));
      dbIndex = static_cast<std::uint32_t>(databases_.size() - 1);
    }
    const std::int32_t count = static_cast<DbDomain const&>(d).header().keyGenerator().maxKey().value();
    domains_.push_back(DbTxDomain{&d, dbIndex, d.key(), count, count, false});
    found = static_cast<std::uint32_t>(domains_.size() - 1);
    if (domains_.size() > kScanEntries) {
      try {
        if (domains_.size() == kScanEntries + 1) {
          for (std::size_t i = 0; i < domains_.size(); ++i)
            if (!domains_[i].dead) domainIndex_.insert(domains_[i].domain, static_cast<std::uint32_t>(i));
        } else {
          domainIndex_.insert(&d, found);
        }
      } catch (std::bad_alloc const&) {
        domains_.pop_back();
        domainIndex_.clear();
        throw;
      }
    }
  }
  lastDomain_ = &d;
  lastDomainIndex_ = found;
  return found;
}

std::uint32_t DbTxStep::entryOf(DbNode const& node) {
  std::uint32_t found = npos;
  if (!entriesIndexed_ && entries_.size() > kScanEntries) {
    for (std::size_t i = 0; i < entries_.size(); ++i) addToIndex(static_cast<std::uint32_t>(i));
    entriesIndexed_ = true;
  }
  if (entriesIndexed_) {
    found = entryIndex_.find(&node);
  } else {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].node == &node && !entries_[i].gone) found = static_cast<std::uint32_t>(i);
  }
  // An entry of a node destroyed within the step may name the address of a newer node.
  if (found != npos && entries_[found].gone) found = npos;
  return found;
}

void DbTxStep::addToIndex(std::uint32_t i) {
  if (!entries_[i].gone) entryIndex_.insert(entries_[i].node, i);
}

std::uint32_t DbTxStep::addEntry(DbNode& node, std::uint32_t domain, DbTxState open,
                                 DbTxState now) {
  entries_.push_back(
      DbTxEntry{&node, domain, node.protoKey().value(), 0, open, now, false, node.isDbObj()});
  const auto i = static_cast<std::uint32_t>(entries_.size() - 1);
  if (entriesIndexed_) {
    try {
      addToIndex(i);
    } catch (std::bad_alloc const&) {
      entries_.pop_back();
      throw;
    }
  }
  return i;
}

void DbTxStep::keepBefore(std::uint32_t entry, std::unique_ptr<DbTxForm> form) {
  forms_.emplace_back();
  forms_.back().before = std::move(form);
  entries_[entry].form = static_cast<std::uint32_t>(forms_.size());
}

void DbTxStep::forgetBelow(DbNode const& node) {
  ApiKey const& top = node.key();
  DbDatabase const* db = node.database();
  std::vector<bool> dead(domains_.size(), false);
  for (std::size_t i = 0; i < domains_.size(); ++i) {
    DbTxDomain& d = domains_[i];
    if (databases_[d.database].database != db || !startsWith(d.key, top)) continue;
    d.dead = true;
    dead[i] = true;
    if (d.domain == lastDomain_) lastDomain_ = nullptr;
  }
  for (DbTxEntry& e : entries_)
    if (dead[e.domain]) e.gone = true;
}

bool DbTxStep::seal(DbDatabaseDocumentModeler* modeler, std::vector<ApiKey> const& changedAtOpen,
                    std::string& why) {
  for (DbTxEntry& e : entries_) {
    if (!e.form || e.gone) continue;
    std::unique_ptr<DbTxForm> after(new DbTxForm());
    if (!after->capture(*e.node, why)) {
      unseal();
      return false;
    }
    forms_[e.form - 1].after = std::move(after);
  }
  for (DbTxDomain& d : domains_)
    if (!d.dead) d.countNow = static_cast<DbDomain const*>(d.domain)->header().keyGenerator().maxKey().value();
  changedAdded_.clear();
  changedRemoved_.clear();
  modeler_ = modeler;
  if (modeler) {
    RWClassicTValOrderedVector<ApiKey> now;
    modeler->getChangedInstances(now);
    for (std::size_t i = 0; i < now.entries(); ++i)
      if (!contains(changedAtOpen, now[i])) changedAdded_.push_back(now[i]);
    for (ApiKey const& k : changedAtOpen) {
      bool still = false;
      for (std::size_t i = 0; i < now.entries() && !still; ++i) still = now[i] == k;
      if (!still) changedRemoved_.push_back(k);
    }
  }
  return true;
}

void DbTxStep::unseal() {
  for (DbTxForms& f : forms_) f.after.reset();
}

bool DbTxStep::isEmpty() const {
  for (DbTxEntry const& e : entries_) {
    if (e.gone) continue;
    if (e.open != e.now || e.form) return false;
  }
  for (DbTxDomain const& d : domains_)
    if (!d.dead && d.countOpen != d.countNow) return false;
  return changedAdded_.empty() && changedRemoved_.empty();
}

// ------------------------------------------------------------------------------ applying

// One application of a step: the resolved nodes and domains and the change primitives.
class DbTxStep::Run {
 public:
  Run(DbTxStep& step, DbTxDirection direction, std::vector<DbDomain*>& domains,
      std::vector<DbNode*>& nodes, std::string& why)
      : step_(step), direction_(direction), domains_(domains), nodes_(nodes), why_(why) {}

  bool run(Op const& op, bool inverse) {
    // An entry's node is found when its first operation runs, where the step left it (nothing
    // has touched it yet); taking back an operation on a node never found has nothing to undo.
    if (op.kind == Op::park || op.kind == Op::unpark || op.kind == Op::read) {
      if (inverse ? !nodes_[op.index] : !find(op.index)) return inverse;
    }
    switch (op.kind) {
      case Op::park: return inverse ? unpark(op.index, true) : park(op.index);
      case Op::unpark: return inverse ? park(op.index) : unpark(op.index, false);
      case Op::read: return read(op.index, inverse ? !op.toAfter : op.toAfter);
      case Op::count: return count(op.index, inverse ? !op.toAfter : op.toAfter);
      case Op::modeler: return modeler(inverse ? !op.toAfter : op.toAfter);
    }
    return false;
  }

 private:
  DbDomain& domainOf(std::uint32_t entry) { return *domains_[step_.entries_[entry].domain]; }

  bool fail(std::uint32_t entry, std::string const& what) {
    if (why_.empty()) why_ = "node " + keyText(nodes_[entry]->key()) + ": " + what;
    return false;
  }

  // Finds the node of entry `i` in its domain, live or among the removed nodes as the
  // application's starting state has it.
  DbNode* find(std::uint32_t i) {
    if (nodes_[i]) return nodes_[i];
    DbTxEntry const& e = step_.entries_[i];
    DbDomain& d = *domains_[e.domain];
    const DbTxState state = direction_ == DbTxDirection::undo ? e.now : e.open;
    DbNode* found = e.node == &d ? &d : childOf(d, ApiProtoKey(e.protoKey), state != DbTxState::live);
    if (found == e.node) return nodes_[i] = found;
    if (why_.empty()) {
      ApiKey key(d.key());
      key.append(ApiProtoKey(e.protoKey));
      why_ = "node " + keyText(key) + " is not " +
             (state == DbTxState::live ? "live" : "among the removed nodes") +
             " as the step left it (was it changed outside a transaction, or its database reset?)";
    }
    return nullptr;
  }

  // Whether the live node `n` of `d` is reachable from its database; most nodes lie in the
  // database itself, which is.
  static bool reachable(DbNode& n, DbDomain& d) {
    return &n == &d || d.domain() == &d || dbTxReachable(d);
  }

  bool isParked(DbNode& n, DbDomain& d) {
    return &n != &d && static_cast<DbDomain const&>(d).header().removedNodeContainer().findNode(n.protoKey()) == &n;
  }

  // Takes the node (and what lies below it) out of the display-name map and parks it. Done again
  // on a node parked already, it only takes the names out again.
  bool park(std::uint32_t i) {
    DbNode& n = *nodes_[i];
    DbDomain& d = domainOf(i);
    if (!names_.leave(n, true)) return fail(i, "its display-name remover failed");
    if (!d.removeNode(&n)) return fail(i, "it cannot be taken out of its domain");
    return true;
  }

  // Going forward the node is parked (as found, or as the forms' reading left it); taking back
  // a park it may not have got that far.
  bool unpark(std::uint32_t i, bool inverse) {
    DbNode& n = *nodes_[i];
    DbDomain& d = domainOf(i);
    if ((!inverse || isParked(n, d)) && !d.restoreRemovedNode(&n))
      return fail(i, "it cannot be brought back");
    // Below a domain that stays out, it waits for that domain to come back.
    if (reachable(n, d) && !names_.enter(n, true)) return fail(i, "its display-name adder failed");
    return true;
  }

  // Reads a kept form into the node. The forms are read between the nodes going out and those
  // coming in, so a node is live then only when it is live in both states. A parked node is read
  // while it is live for a moment, so that the identifiers read move its entries in the identity
  // maps as for any node, and is parked again; a live node leaves the display-name map under its
  // old name and enters it under the new one. A node that could not be parked again (memory ran
  // out) is parked by the inverse, which reads it again.
  bool read(std::uint32_t i, bool after) {
    DbTxEntry const& e = step_.entries_[i];
    DbTxForms& forms = step_.forms_[e.form - 1];
    DbTxForm* form = after ? forms.after.get() : forms.before.get();
    DbNode& n = *nodes_[i];
    DbDomain& d = domainOf(i);
    if (!form) return fail(i, "its form is not kept");
    const bool parked =
        &n != &d && !(e.open == DbTxState::live && e.now == DbTxState::live);
    bool ok = true;
    try {
      if (parked) {
        if (isParked(n, d) && !d.restoreRemovedNode(&n))
          return fail(i, "it cannot be read while it is removed");
      } else if (!names_.leave(n, false)) {
        return fail(i, "its display-name remover failed");
      }
      std::string what;
      ok = form->restore(n, what) || fail(i, what);
    } catch (std::bad_alloc const&) {
      ok = fail(i, "memory ran out while it was read");
    }
    if (parked) {
      if (!isParked(n, d) && !d.removeNode(&n))
        ok = fail(i, "it cannot be put back among the removed nodes");
    } else if (reachable(n, d) && !names_.enter(n, false)) {
      ok = fail(i, "its display-name adder failed");
    }
    return ok;
  }

  bool count(std::uint32_t domain, bool now) {
    DbTxDomain const& rec = step_.domains_[domain];
    const std::int32_t value = now ? rec.countNow : rec.countOpen;
    if (!domains_[domain]->rewindKeyGenerator(ApiProtoKey(value))) {
      if (why_.empty())
        why_ = "domain " + keyText(rec.key) + ": a node made outside the history holds a key " +
               "above " + std::to_string(value);
      return false;
    }
    return true;
  }

  // The instances the step made changed / unchanged, in the modeler it recorded them in.
  bool modeler(bool now) {
    DbDatabaseDocumentModeler* m = step_.modeler_;
    if (!m || step_.mgr_.documentModeler() != m) return true;
    std::vector<ApiKey> const& add = now ? step_.changedAdded_ : step_.changedRemoved_;
    std::vector<ApiKey> const& remove = now ? step_.changedRemoved_ : step_.changedAdded_;
    for (ApiKey const& k : remove) m->removeFromChangedInstances(k);
    for (ApiKey const& k : add) m->addToChangedInstances(k);
    return true;
  }

  DbTxStep& step_;
  DbTxDirection direction_;
  std::vector<DbDomain*>& domains_;
  std::vector<DbNode*>& nodes_;  // null until found
  std::string& why_;
  DbTxNames names_;
};

DbDomain* DbTxStep::findDomain(DbTxDomain const& d) const {
  DbTxDatabase const& db = databases_[d.database];
  if (!db.ref || !db.ref->isValid() || &db.ref->database() != db.database) return nullptr;
  DbDomain* at = db.database;
  // Down the key through live and removed domains alike: a step may have parked any of them.
  for (unsigned int i = 0; i < d.key.length() && at; ++i) {
    DbNode* n = childOf(*at, d.key[i], false);
    if (!n) n = childOf(*at, d.key[i], true);
    at = n && n->isDomain() ? dynamic_cast<DbDomain*>(n) : nullptr;
  }
  return at == d.domain ? at : nullptr;
}

bool DbTxStep::resolve(std::vector<DbDomain*>& domains, std::vector<DbNode*>& nodes,
                       std::string& why) const {
  domains.assign(domains_.size(), nullptr);
  nodes.assign(entries_.size(), nullptr);
  for (std::size_t i = 0; i < domains_.size(); ++i) {
    if (domains_[i].dead) continue;
    domains[i] = findDomain(domains_[i]);
    if (!domains[i]) {
      why = "domain " + keyText(domains_[i].key) +
            " is no longer where the step left it (was its database closed, reset or reloaded?)";
      return false;
    }
  }
  return true;
}

DbTxOutcome DbTxStep::apply(DbTxDirection direction, Scratch& scratch, std::string& why) {
  std::vector<DbDomain*>& domains = scratch.domains;
  std::vector<DbNode*>& nodes = scratch.nodes;
  std::vector<Op>& ops = scratch.ops;
  ops.clear();
  const bool undo = direction == DbTxDirection::undo;
  // Everything that may fail for want of memory before anything changes.
  try {
    if (!resolve(domains, nodes, why)) return DbTxOutcome::failed;
    ops.reserve(entries_.size() * 2 + domains_.size() + 1);
    const std::size_t n = entries_.size();
    auto each = [&](auto&& visit) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = undo ? n - 1 - k : k;
        if (!entries_[i].gone) visit(static_cast<std::uint32_t>(i), entries_[i]);
      }
    };
    // From the starting state to the target: out with what is not live in the target, then the
    // forms, then in with what is live in the target, then the modeler. The key counters only
    // ever went up within a transaction: undo winds them down once the nodes above are out,
    // redo up before anything else. So the counters also go back without a refusal when an
    // application is taken back.
    auto from = [undo](DbTxEntry const& e) { return undo ? e.now : e.open; };
    auto to = [undo](DbTxEntry const& e) { return undo ? e.open : e.now; };
    auto counters = [&] {
      for (std::size_t i = 0; i < domains_.size(); ++i) {
        if (!domains_[i].dead && domains_[i].countOpen != domains_[i].countNow)
          ops.push_back({Op::count, !undo, static_cast<std::uint32_t>(i)});
      }
    };
    if (!undo) counters();
    each([&](std::uint32_t i, DbTxEntry const& e) {
      if (from(e) == DbTxState::live && to(e) != DbTxState::live) ops.push_back({Op::park, false, i});
    });
    each([&](std::uint32_t i, DbTxEntry const& e) {
      if (e.form) ops.push_back({Op::read, !undo, i});
    });
    each([&](std::uint32_t i, DbTxEntry const& e) {
      if (from(e) != DbTxState::live && to(e) == DbTxState::live) ops.push_back({Op::unpark, false, i});
    });
    if (undo) counters();
    if (!changedAdded_.empty() || !changedRemoved_.empty()) ops.push_back({Op::modeler, !undo, 0});
  } catch (std::bad_alloc const&) {
    why = "memory ran out";
    return DbTxOutcome::failed;
  }

  std::size_t done = 0;
  bool ok = true;
  {
    Run run(*this, direction, domains, nodes, why);
    try {
      for (; done < ops.size(); ++done) {
        if (!run.run(ops[done], false)) {
          ok = false;
          break;
        }
      }
    } catch (std::bad_alloc const&) {
      ok = false;
      if (why.empty()) why = "memory ran out";
    }
    if (!ok) {
      // Back from the operation that failed (it may have done part of its work) to the first.
      std::string ignored;
      Run back(*this, direction, domains, nodes, ignored);
      bool restored = true;
      for (std::size_t j = std::min(done + 1, ops.size()); j-- > 0;) {
        try {
          restored = back.run(ops[j], true) && restored;
        } catch (std::bad_alloc const&) {
          restored = false;
        }
      }
      return restored ? DbTxOutcome::failed : DbTxOutcome::broken;
    }
  }

  return DbTxOutcome::done;
}

void DbTxStep::notify(DbTxDirection direction, char const* verb, DbAction& action,
                      Scratch const& scratch) {
  const bool undo = direction == DbTxDirection::undo;
  ApiObjObserverData notices[3];
  try {
    const std::string of = std::string(" by ") + verb + " of " + name_;
    notices[0] = ApiObjObserverData(DbTransactionMgr::nodeChanged,
                                    (undo ? "changed back" : "changed again") + of);
    notices[1] = ApiObjObserverData(DbTransactionMgr::nodeRestored, "restored" + of);
    notices[2] = ApiObjObserverData(DbTransactionMgr::nodeRemoved, "removed" + of);
  } catch (std::bad_alloc const&) {
    return;  // the model is right; only the news of it could not be told
  }
  std::vector<DbNode*> const& nodes = scratch.nodes;
  // In the order of the application.
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const std::size_t i = undo ? entries_.size() - 1 - k : k;
    DbTxEntry const& e = entries_[i];
    if (e.gone || !e.object || !nodes[i]) continue;
    const DbTxState start = undo ? e.now : e.open;
    const DbTxState target = undo ? e.open : e.now;
    int notice = -1;
    if (start != DbTxState::live && target == DbTxState::live) notice = 1;
    else if (start == DbTxState::live && target != DbTxState::live) notice = 2;
    else if (e.form) notice = 0;
    if (notice < 0) continue;
    if (auto* obj = dynamic_cast<DbObj*>(nodes[i])) obj->runObservers(notices[notice], action);
  }
}

void DbTxStep::dropKept(bool undone) {
  const DbTxState kept = undone ? DbTxState::absent : DbTxState::destroyed;
  const std::size_t n = entries_.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Created nodes go newest first (children before the domains the step made them in).
    DbTxEntry const& e = entries_[undone ? n - 1 - k : k];
    if (e.gone || (undone ? e.open : e.now) != kept || domains_[e.domain].dead) continue;
    // Found again from its database for every node (and without allocating: this runs when
    // memory may be short): a domain destroyed with an earlier node is then not found.
    DbDomain* d = findDomain(domains_[e.domain]);
    // Only a node still parked where the step left it: one whose domain went with another,
    // or that someone brought back meanwhile, is not the step's to destroy.
    if (d && childOf(*d, ApiProtoKey(e.protoKey), true) == e.node) d->destroyNode(e.node);
  }
  entries_.clear();
  forms_.clear();
}

std::uint64_t DbTxStep::nodes() const {
  std::uint64_t n = 0;
  for (DbTxEntry const& e : entries_) n += e.gone ? 0 : 1;
  return n;
}

std::uint64_t DbTxStep::forms() const {
  std::uint64_t n = 0;
  for (DbTxForms const& f : forms_) n += (f.before ? 1 : 0) + (f.after ? 1 : 0);
  return n;
}

std::uint64_t DbTxStep::formBytes() const {
  std::uint64_t n = 0;
  for (DbTxForms const& f : forms_)
    n += (f.before ? f.before->bytes() : 0) + (f.after ? f.after->bytes() : 0);
  return n;
}

std::uint64_t DbTxStep::bytes() const {
  std::uint64_t n = sizeof(*this) + name_.capacity();
  n += entries_.bytes() + forms_.capacity() * sizeof(DbTxForms);
  n += domains_.capacity() * sizeof(DbTxDomain) + databases_.capacity() * sizeof(DbTxDatabase);
  n += databases_.size() * sizeof(DbDatabaseRef);
  n += domainIndex_.bytes() + entryIndex_.bytes();
  n += (changedAdded_.capacity() + changedRemoved_.capacity()) * sizeof(ApiKey);
  for (DbTxForms const& f : forms_)
    n += (f.before ? sizeof(DbTxForm) + f.before->bytes() : 0) +
         (f.after ? sizeof(DbTxForm) + f.after->bytes() : 0);
  return n;
}
