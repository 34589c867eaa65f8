// Allocation failures during undo, redo and abort: allocation n fails, for every n the clean
// call makes. The call either completes (the model is then in the state it goes to) or reports
// the failure and leaves the model exactly as it was before the call: its saved bytes, its maps
// and the modeler's changed instances. std::bad_alloc never reaches the caller, nothing leaks,
// and after every case the same call works.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/rw/ordvec.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbInstanceMgr.h"
#include "DbTransaction.h"
#include "rel_alloc_hook.h"
#include "reliability/harness/rel_tally.h"
#include "support/tx_model.h"

namespace {

// MODELDB_REL_OOM_CASE=<n> runs only case n of each sweep (to debug it: break in
// relalloc::onFire).
bool selected(std::uint64_t n) {
  static const std::string only = os::getEnv("MODELDB_REL_OOM_CASE");
  return only.empty() || std::to_string(n) == only;
}

// A model with one step of every kind of record: changes (names, identifiers, aspects, an
// instance's library and carried buffer), creations (a node, an instance with a child), a
// removal, a destruction and a change of the modeler.
class OomSweepTransactions : public ::testing::Test {
 protected:
  OomSweepTransactions() : tx_(world_.mgr()), gid_(world_.newGid()) { world_.build(60); }

  // The model's state in a line: a digest of its saved bytes, its changed instances and what
  // is wrong with its maps.
  std::string State() {
    RWClassicTValOrderedVector<ApiKey> changed;
    world_.mgr().documentModeler()->getChangedInstances(changed);
    const std::string bytes = world_.bytes(world_.model());
    return std::to_string(bytes.size()) + " bytes, digest " +
           std::to_string(std::hash<std::string>()(bytes)) + ", " +
           std::to_string(changed.entries()) + " changed; " + world_.check(world_.model());
  }

  // The edits of the step, inside an open transaction.
  bool Edit() {
    DbDatabase& db = world_.model();
    std::vector<DbNode*> live = txLiveNodes(db);
    DbInstanceMgr* im = nullptr;
    TxPart* part = nullptr;
    TxAssembly* assembly = nullptr;
    for (DbNode* n : live) {
      if (!im && n->type() == DbNode::instanceManager) im = static_cast<DbInstanceMgr*>(n);
      if (!part && n->type() == kTxPartType && n->globalUniqueId().isNull()) part = static_cast<TxPart*>(n);
      if (!assembly && n->type() == kTxAssemblyType && n->domain() == &db) assembly = static_cast<TxAssembly*>(n);
    }
    if (!im || !part || !assembly) return false;
    if (!tx_.willModify(*part) || !tx_.willModify(*assembly) || !tx_.willModify(*im)) return false;
    txRename(*part, u"Hopper");
    part->assignGlobalUniqueId(gid_);
    assembly->deleteAspect(kTxFinishSlot);
    static_cast<TxLoad*>(assembly->getAspect(kTxLoadSlot, kTxLoadClass))->kg = 4;
    im->setSourceDatabase(world_.libraryDoc(1));
    char const note[] = "oom";
    im->carriedBufferForWriting()->sputn(note, sizeof note);
    auto* made = static_cast<TxPart*>(tx_.create(db, kTxPartType));
    auto* instance = static_cast<DbInstanceMgr*>(tx_.create(db, DbNode::instanceManager));
    if (!made || !instance) return false;
    made->name = u"Chute";
    dbRunAction(made->createDbDisplayNameMapAdder());
    instance->setSourceDatabase(world_.libraryDoc(0));
    auto* child = static_cast<TxAssembly*>(tx_.create(*instance, kTxAssemblyType));
    if (!child) return false;
    child->name = u"Lamp";
    dbRunAction(child->createDbDisplayNameMapAdder());
    world_.mgr().documentModeler()->addToChangedInstances(im->key());
    return tx_.removeNode(*live[0]) && tx_.destroyNode(*live[1]);
  }

  // Runs `call` with allocation n failing; whether it succeeded, or -1 when an exception left.
  int Armed(std::uint64_t n, std::function<bool()> const& call) {
    int outcome = -1;
    relalloc::failAt(n);
    try {
      outcome = call() ? 1 : 0;
    } catch (...) {
      outcome = -1;
    }
    relalloc::disarm();
    return outcome;
  }

  std::uint64_t Count(std::function<bool()> const& call) {
    relalloc::startCounting();
    const bool ok = call();
    relalloc::disarm();
    EXPECT_TRUE(ok) << tx_.error();
    return relalloc::counted();
  }

  // Sweeps `call`, which takes the model from the state `from` to `to`; `back` returns it to
  // `from` after a case that completed.
  void Sweep(RelTally& tally, std::string const& what, std::string const& from,
             std::string const& to, std::function<bool()> const& call,
             std::function<bool()> const& back) {
    const std::uint64_t total = Count(call);
    ASSERT_EQ(State(), to);
    ASSERT_TRUE(back()) << tx_.error();
    ASSERT_EQ(State(), from);
    tally.note("allocations", total);
    for (std::uint64_t n = 1; n <= total; ++n) {
      if (!selected(n)) continue;
      RelCase c(tally, what + ", allocation " + std::to_string(n));
      const int outcome = Armed(n, call);
      if (outcome < 0) {
        c.fail("an exception left the call");
        return;
      }
      const std::string now = State();
      if (outcome == 1) {
        tally.note("absorbed");
        if (now != to) c.fail("the call reported success but the model is not where it goes");
        if (!back()) {
          c.fail("cannot go back after the case: " + tx_.error());
          return;
        }
      } else {
        tally.note("reported");
        if (now != from) c.fail("the failed call changed the model (" + tx_.error() + ")");
        if (tx_.error().empty()) c.fail("the failed call gave no reason");
      }
      if (State() != from) {
        c.fail("the model is not back where the case started");
        return;
      }
    }
  }

  // Commits `edit` as one step, then sweeps its undo and its redo.
  void SweepStep(RelTally& tally, std::function<bool()> const& edit) {
    RelLeakCheck leaks(tally);
    const std::string before = State();
    ASSERT_TRUE(tx_.open("step"));
    ASSERT_TRUE(edit()) << tx_.error();
    ASSERT_TRUE(tx_.commit()) << tx_.error();
    const std::string after = State();
    ASSERT_NE(before, after);
    Sweep(tally, "undo", after, before, [&] { return tx_.undo(); }, [&] { return tx_.redo(); });
    ASSERT_TRUE(tx_.undo()) << tx_.error();
    Sweep(tally, "redo", before, after, [&] { return tx_.redo(); }, [&] { return tx_.undo(); });
    tx_.clear();
    leaks.finish("the undo and redo sweeps");
  }

  TxWorld world_;
  DbTransactionMgr tx_;
  ApiGlobalUniqueId gid_;
};

TEST_F(OomSweepTransactions, UndoAndRedoCompleteOrLeaveTheModelAsItWas) {
  ApiErrCapture quiet;  // the indexed files of the forms report what memory refused them
  RelTally tally("oom", "transaction/undo-redo");
  SweepStep(tally, [&] { return Edit(); });
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Regressions the sweep found, each a small sweep over the one step that showed it.
using OomRegressionTransactions = OomSweepTransactions;

// A removed node that memory kept from being parked again after its form was read stayed live
// when the undo was taken back.
TEST_F(OomRegressionTransactions, AChangedRemovedNodeStaysRemovedWhenAnUndoFails) {
  ApiErrCapture quiet;
  TxPart* p = world_.addPart(world_.model(), u"Door", 1);
  ASSERT_TRUE(tx_.open("remove") && tx_.removeNode(*p) && tx_.commit());
  RelTally tally("oom", "transaction/regression-removed");
  TxPart* live = world_.addPart(world_.model(), u"Tray", 1);
  SweepStep(tally, [&] {
    if (!tx_.willModify(*p) || !tx_.willModify(*live)) return false;
    p->weight = 2;
    live->weight = 3;  // so that the step shows in the saved bytes
    return true;
  });
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Taking back a redo that had raised a new instance's key counter was refused while the
// instance's child was still live.
TEST_F(OomRegressionTransactions, ANewInstanceWithAChildGoesBackWhenARedoFails) {
  ApiErrCapture quiet;
  RelTally tally("oom", "transaction/regression-counter");
  SweepStep(tally, [&] {
    auto* im = static_cast<DbInstanceMgr*>(tx_.create(world_.model(), DbNode::instanceManager));
    if (!im) return false;
    im->setSourceDatabase(world_.libraryDoc(0));
    world_.mgr().documentModeler()->addToChangedInstances(im->key());
    return tx_.create(*im, kTxPartType) != nullptr;
  });
  EXPECT_EQ(tally.illegalCount(), 0u);
}

TEST_F(OomSweepTransactions, AbortCompletesOrLeavesTheOpenTransactionAsItWas) {
  ApiErrCapture quiet;
  RelTally tally("oom", "transaction/abort");
  const std::string before = State();
  ASSERT_TRUE(tx_.open("step"));
  ASSERT_TRUE(Edit()) << tx_.error();
  const std::string edited = State();
  const std::uint64_t total = Count([&] { return tx_.abort(); });
  ASSERT_EQ(State(), before);
  tally.note("allocations", total);
  for (std::uint64_t n = 1; n <= total; ++n) {
    if (!selected(n)) continue;
    RelCase c(tally, "abort, allocation " + std::to_string(n));
    ASSERT_TRUE(tx_.open("step"));
    ASSERT_TRUE(Edit()) << tx_.error();
    ASSERT_EQ(State(), edited);
    const int outcome = Armed(n, [&] { return tx_.abort(); });
    if (outcome < 0) {
      c.fail("an exception left abort()");
      return;
    }
    if (outcome == 0) {
      tally.note("reported");
      if (State() != edited) c.fail("the failed abort changed the model (" + tx_.error() + ")");
      if (!tx_.isOpen()) c.fail("the failed abort closed the transaction");
      if (!tx_.abort()) c.fail("abort after the case fails: " + tx_.error());
    } else {
      tally.note("absorbed");
    }
    if (State() != before) {
      c.fail("the model is not back at the state at open");
      return;
    }
  }
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

}  // namespace
