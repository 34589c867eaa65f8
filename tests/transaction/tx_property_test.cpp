// Random sequences of creates, changes, removals, restores, destructions, commits, aborts, undos
// and redos on a model of a few hundred nodes. Every state the model reaches is remembered by
// its saved bytes (and the modeler's changed instances); after every step the model must save
// to exactly the bytes of the state it is in: undo to state k gives the bytes of state k, redo
// the later state's, an abort the state at open. Its maps must agree with its nodes throughout.
//
// MODELDB_TX_STEPS=<n> sets the number of steps (default 2000; the acceptance run is 10000 under ASan), MODELDB_TX_SEED=<s> the seed.
#include "transaction/tx_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbDatabaseDocumentModeler.h"
#include "DbDomain.h"
#include "DbInstanceMgr.h"

namespace {

std::string keyText(ApiKey const& key) {
  std::string s;
  for (unsigned int i = 0; i < key.length(); ++i) s += (i ? "," : "") + std::to_string(key[i].value());
  return "(" + s + ")";
}

// What the test knows of one state of the model.
struct State {
  std::string bytes;
  std::vector<std::string> changed;  // the modeler's changed instances, sorted
  std::set<DbNode*> removed;         // nodes the test removed (and did not destroy) that wait
};

class TxProperty : public TxTest {
 protected:
  std::uint64_t Env(char const* name, std::uint64_t fallback) {
    const std::string v = os::getEnv(name);
    return v.empty() ? fallback : std::strtoull(v.c_str(), nullptr, 10);
  }

  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
  RWClassicWString const& AnyName() { return TxWorld::names()[Pick(TxWorld::names().size())]; }

  std::vector<std::string> Changed() {
    RWClassicTValOrderedVector<ApiKey> keys;
    world_.mgr().documentModeler()->getChangedInstances(keys);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < keys.entries(); ++i) out.push_back(keyText(keys[i]));
    std::sort(out.begin(), out.end());
    return out;
  }

  State Snapshot(std::set<DbNode*> removed) { return State{Bytes(), Changed(), std::move(removed)}; }

  std::vector<DbNode*> Live() { return txLiveNodes(Model()); }
  std::vector<DbDomain*> Domains() {
    std::vector<DbDomain*> out{&Model()};
    for (DbNode* n : Live())
      if (n->type() == DbNode::instanceManager) out.push_back(static_cast<DbDomain*>(n));
    return out;
  }

  // Names a node just made and enters it.
  void Name(DbNode* n) {
    txNamed(*n)->name = AnyName();
    dbRunAction(n->createDbDisplayNameMapAdder());
  }

  bool Create() {
    std::vector<DbDomain*> domains = Domains();
    DbDomain& d = *domains[Pick(domains.size())];
    if (Chance(10) && d.key().length() < 2) {
      auto* im = static_cast<DbInstanceMgr*>(tx_.create(d, DbNode::instanceManager));
      if (!im) return false;
      im->setSourceDatabase(world_.libraryDoc(static_cast<int>(Pick(2))));
      for (std::size_t i = Pick(3); i > 0; --i) {
        DbNode* child = tx_.create(*im, Chance(50) ? kTxPartType : kTxAssemblyType);
        if (!child) return false;
        Name(child);
      }
      return true;
    }
    if (Chance(10)) {
      // Made by code that knows nothing of transactions, the domain declared first.
      if (!tx_.willModify(d)) return false;
      TxPart* p = world_.addPart(d, AnyName(), 1);
      return p && tx_.didCreate(*p);
    }
    DbNode* n = tx_.create(d, Chance(50) ? kTxPartType : kTxAssemblyType);
    if (!n) return false;
    Name(n);
    if (Chance(20)) n->assignGlobalUniqueId(world_.newGid());
    return true;
  }

  bool Change(DbNode& n) {
    if (!tx_.willModify(n)) return false;
    DbDomain* d = n.domain();
    const bool inInstance = d && d != &n && d->type() == DbNode::instanceManager;
    if (txNamed(n)) {
      if (Chance(50)) txRename(n, AnyName());
      if (Chance(15) && n.globalUniqueId().isNull()) n.assignGlobalUniqueId(world_.newGid());
      if (Chance(15) && inInstance && n.relStringId().isNull()) n.assignRelStringId(world_.newRsid());
    }
    if (n.type() == kTxPartType) static_cast<TxPart&>(n).weight = static_cast<double>(Pick(1000));
    if (n.type() == kTxAssemblyType) static_cast<TxAssembly&>(n).bay = static_cast<int>(Pick(50));
    if (auto* obj = dynamic_cast<DbObj*>(&n)) {
      if (Chance(30)) {
        if (!obj->deleteAspect(kTxFinishSlot))
          static_cast<TxFinish*>(obj->createAspect(kTxFinishSlot, kTxFinishClass))->code = "new";
      }
      if (Chance(30))
        static_cast<TxLoad*>(obj->getAspect(kTxLoadSlot, kTxLoadClass))->kg = static_cast<double>(Pick(90));
    }
    if (auto* im = n.type() == DbNode::instanceManager ? static_cast<DbInstanceMgr*>(&n) : nullptr) {
      if (Chance(30)) im->setSourceDatabase(world_.libraryDoc(static_cast<int>(Pick(2))));
    }
    if (n.isDomain() && Chance(20)) {
      std::string note = "note " + std::to_string(Pick(100));
      static_cast<DbDomain&>(n).carriedBufferForWriting()->sputn(note.data(), static_cast<std::streamsize>(note.size()));
    }
    return true;
  }

  // Drops from `removed` the nodes that lie below the domain `n` (they go with it).
  static void ForgetBelow(DbNode& n, std::set<DbNode*>& removed) {
    if (!n.isDomain()) return;
    for (auto it = removed.begin(); it != removed.end();) {
      bool below = false;
      for (DbDomain* d = (*it)->domain(); d && d != d->domain() && !below; d = d->domain()) below = d == &n;
      it = below ? removed.erase(it) : std::next(it);
    }
  }

  bool Operation(std::set<DbNode*>& removed) {
    std::vector<DbNode*> live = Live();
    const std::size_t r = Pick(100);
    // Creates keep the model at a few hundred nodes.
    const std::size_t size = live.size();
    const std::size_t creates = size > 400 ? 10 : size < 200 ? 70 : size < 250 ? 45 : 30;
    if (r < creates || live.empty()) return Create();
    DbNode& n = *live[Pick(live.size())];
    if (r < 65) {
      if (!removed.empty() && Chance(20)) return Change(**std::next(removed.begin(), static_cast<long>(Pick(removed.size()))));
      if (Chance(3)) return Change(Model());
      return Change(n);
    }
    if (r < 75) {
      ForgetBelow(n, removed);
      if (!tx_.removeNode(n)) return false;
      removed.insert(&n);
      return true;
    }
    if (r < 83 && !removed.empty()) {
      DbNode* back = *std::next(removed.begin(), static_cast<long>(Pick(removed.size())));
      removed.erase(back);
      return tx_.restoreRemovedNode(*back);
    }
    if (r < 93) {
      ForgetBelow(n, removed);
      return tx_.destroyNode(n);
    }
    if (r < 96 && !removed.empty()) {
      DbNode* gone = *std::next(removed.begin(), static_cast<long>(Pick(removed.size())));
      removed.erase(gone);
      ForgetBelow(*gone, removed);
      return tx_.destroyNode(*gone);
    }
    // The modeler: an instance becomes changed, or unchanged again.
    for (DbNode* m : live) {
      if (m->type() != DbNode::instanceManager || !Chance(40)) continue;
      DbDatabaseDocumentModeler& modeler = *world_.mgr().documentModeler();
      if (!modeler.removeFromChangedInstances(m->key())) modeler.addToChangedInstances(m->key());
      break;
    }
    return true;
  }

  // The maps in full now and then (every identifier ever handed out against every map).
  std::string Problems(std::uint64_t step) { return world_.check(Model(), step % 16 == 0); }

  void Expect(State const& s, std::uint64_t step, std::string const& what) {
    ASSERT_EQ(Bytes(), s.bytes) << what;
    ASSERT_EQ(Changed(), s.changed) << what;
    ASSERT_EQ(Problems(step), "") << what;
  }

  std::mt19937_64 rng_;
};

TEST_F(TxProperty, EveryStepGivesBackTheBytesOfTheStateItReaches) {
  const std::uint64_t steps = Env("MODELDB_TX_STEPS", 2000);
  const std::uint64_t seed = Env("MODELDB_TX_SEED", 22);
  rng_.seed(seed);
  const std::size_t limit = 25;
  tx_.setDepthLimit(limit);
  world_.build(300);

  std::vector<State> undone;  // states undo() goes back to, the latest last
  std::vector<State> redone;  // states redo() goes forward to, the next last
  State now = Snapshot({});
  std::uint64_t counts[5] = {};  // commits, empty commits, aborts, undos, redos
  std::size_t smallest = Live().size(), largest = smallest;
  for (std::uint64_t step = 0; step < steps; ++step) {
    const std::size_t size = Live().size();
    smallest = std::min(smallest, size);
    largest = std::max(largest, size);
    const std::string where = "step " + std::to_string(step) + " (seed " + std::to_string(seed) + ")";
    const std::size_t r = Pick(100);
    if (r < 22 && tx_.canUndo()) {
      ASSERT_TRUE(tx_.undo()) << where << ": " << tx_.error();
      ASSERT_FALSE(undone.empty());
      redone.push_back(std::move(now));
      now = std::move(undone.back());
      undone.pop_back();
      ++counts[3];
      Expect(now, step, where + ", undo");
      continue;
    }
    if (r < 40 && tx_.canRedo()) {
      ASSERT_TRUE(tx_.redo()) << where << ": " << tx_.error();
      undone.push_back(std::move(now));
      now = std::move(redone.back());
      redone.pop_back();
      ++counts[4];
      Expect(now, step, where + ", redo");
      continue;
    }
    const std::string name = "t" + std::to_string(step);
    std::set<DbNode*> removed = now.removed;
    ASSERT_TRUE(tx_.open(name));
    for (std::size_t ops = 1 + Pick(5); ops > 0; --ops) {
      if (Chance(10)) {
        ASSERT_TRUE(tx_.open("nested"));
        ASSERT_TRUE(Operation(removed)) << where << ": " << tx_.error();
        ASSERT_TRUE(tx_.commit()) << where << ": " << tx_.error();
      } else {
        ASSERT_TRUE(Operation(removed)) << where << ": " << tx_.error();
      }
    }
    if (Chance(15)) {
      ASSERT_TRUE(tx_.abort()) << where << ": " << tx_.error();
      ++counts[2];
      Expect(now, step, where + ", abort");
      continue;
    }
    ASSERT_TRUE(tx_.commit()) << where << ": " << tx_.error();
    State next = Snapshot(std::move(removed));
    if (tx_.undoName() != name) {
      // Nothing was recorded: nothing changed.
      ++counts[1];
      ASSERT_EQ(next.bytes, now.bytes) << where;
      continue;
    }
    ++counts[0];
    redone.clear();
    undone.push_back(std::move(now));
    if (undone.size() > limit) undone.erase(undone.begin());
    now = std::move(next);
    ASSERT_EQ(Problems(step), "") << where;
    ASSERT_EQ(tx_.undoSteps(), undone.size()) << where;
  }
  ASSERT_EQ(world_.check(Model(), true), "");
  std::printf("%llu steps: %llu commits, %llu empty, %llu aborts, %llu undos, %llu redos; "
              "%zu to %zu live nodes\n",
              static_cast<unsigned long long>(steps), static_cast<unsigned long long>(counts[0]),
              static_cast<unsigned long long>(counts[1]), static_cast<unsigned long long>(counts[2]),
              static_cast<unsigned long long>(counts[3]), static_cast<unsigned long long>(counts[4]),
              smallest, largest);
}

}  // namespace
