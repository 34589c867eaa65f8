// Undo and redo of single steps: each kind of change comes back exactly (the model's saved bytes
// and its maps), created nodes return as the same objects, and the history's own rules (names,
// nesting, abort, depth, what is destroyed when).
#include "transaction/tx_fixture.h"

#include <ostream>
#include <stdexcept>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabaseDocumentModeler.h"
#include "DbDocument.h"
#include "DbIo.h"
#include "DbDomain.h"
#include "DbInstanceMgr.h"

// The type is tested before the cast, so `name` is read only from a node that really is a TxPart.
// Where several parts share a name, the order of txLiveNodes decides which one is returned.
TxPart* TxTest::Part(RWClassicWString const& name) {
  for (DbNode* n : txLiveNodes(Model()))
    if (n->type() == kTxPartType && static_cast<TxPart*>(n)->name == name) return static_cast<TxPart*>(n);
  return nullptr;
}

TxAssembly* TxTest::Assembly(RWClassicWString const& name) {
  for (DbNode* n : txLiveNodes(Model()))
    if (n->type() == kTxAssemblyType && static_cast<TxAssembly*>(n)->name == name)
      return static_cast<TxAssembly*>(n);
  return nullptr;
}

// The answer depends on the moment of the call: once the first instance is removed or destroyed, a
// later call gives another one or null. Keep the pointer if the same instance is needed again.
DbInstanceMgr* TxTest::FirstInstance() {
  for (DbNode* n : txLiveNodes(Model()))
    if (n->type() == DbNode::instanceManager) return static_cast<DbInstanceMgr*>(n);
  return nullptr;
}

namespace {

// One kind of change made inside a step, on the model world_.build(40) makes.
struct ChangeCase {
  char const* name;
  // Runs inside the transaction that Step has opened. It must declare an existing node through the
  // manager before writing to it, and it returns false when a call it depends on failed.
  std::function<bool(TxTest&, TxWorld&, DbTransactionMgr&)> edit;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name where it
// would otherwise dump the bytes of the struct.
void PrintTo(ChangeCase const& c, std::ostream* os) { *os << c.name; }

class TxChange : public TxTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(TxChange, UndoGivesTheBytesBeforeAndRedoTheBytesAfter) {
  world_.build(40);
  const std::string before = Bytes();
  ASSERT_TRUE(Step(GetParam().name, [&] { return GetParam().edit(*this, world_, tx_); })) << tx_.error();
  const std::string after = Bytes();
  // Guards the rest of the test: an edit that changed nothing would let the comparisons after undo
  // and redo pass without proving anything.
  ASSERT_NE(before, after);
  ASSERT_EQ(Problems(), "");
  // The second round undoes a step that was itself redone, so redo has to leave the step as
  // complete as the first commit did.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(tx_.undo()) << tx_.error();
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(Problems(), "");
    ASSERT_TRUE(tx_.redo()) << tx_.error();
    EXPECT_EQ(Bytes(), after);
    EXPECT_EQ(Problems(), "");
  }
}

bool renamePart(TxTest& t, TxWorld&, DbTransactionMgr& tx) {
  TxPart* p = t.Part(u"Clamp");
  // willModify has to come before the first write, because undo returns to the state the node had
  // when it was declared. One declaration covers both the name and the weight.
  if (!p || !tx.willModify(*p)) return false;
  txRename(*p, u"Rail");
  p->weight = 99;
  return true;
}

bool reworkAspects(TxTest& t, TxWorld&, DbTransactionMgr& tx) {
  TxAssembly* a = t.Assembly(u"Bracket");
  if (!a || !tx.willModify(*a)) return false;
  a->deleteAspect(kTxFinishSlot);
  static_cast<TxLoad*>(a->getAspect(kTxLoadSlot, kTxLoadClass))->kg = 12.5;
  a->bay = 7;
  return true;
}

bool giveIdentifiers(TxTest& t, TxWorld& w, DbTransactionMgr& tx) {
  TxPart* p = t.Part(u"Arm");
  DbInstanceMgr* im = t.FirstInstance();
  if (!p || !im || !tx.willModify(*p)) return false;
  // Index 1 takes the second live node of the instance, so the built model must give its first
  // instance at least two.
  DbNode* child = txLiveNodes(*im)[1];
  if (!tx.willModify(*child)) return false;
  // The part of the model gets a global id and the child of the instance a relative one, so a
  // single step touches two kinds of identifier. The second is assigned only if the first
  // succeeded.
  return p->assignGlobalUniqueId(w.newGid()) && child->assignRelStringId(w.newRsid());
}

bool changeInstance(TxTest& t, TxWorld& w, DbTransactionMgr& tx) {
  DbInstanceMgr* im = t.FirstInstance();
  if (!im || !tx.willModify(*im)) return false;
  // Picks the library the instance does not use now, so that setting the source is a real change:
  // an instance of library 0 gets 1, any other gets 0.
  const int other = &im->sourceDatabaseRef().database() == &w.library(0) ? 1 : 0;
  im->setSourceDatabase(w.libraryDoc(other));
  static_cast<TxFinish*>(im->createAspect(kTxFinishSlot, kTxFinishClass))->code = "own";
  char const note[] = "carried";
  // sizeof counts the terminating null too: "carried" has 7 characters and 8 bytes are written.
  im->carriedBufferForWriting()->sputn(note, sizeof note);
  return true;
}

bool createEverywhere(TxTest& t, TxWorld&, DbTransactionMgr& tx) {
  auto* p = static_cast<TxPart*>(tx.create(t.Model(), kTxPartType));
  DbInstanceMgr* im = t.FirstInstance();
  // Without an instance `q` stays null, and the check below reports the failure instead of
  // dereferencing it.
  auto* q = im ? static_cast<TxPart*>(tx.create(*im, kTxPartType)) : nullptr;
  if (!p || !q) return false;
  p->name = u"Motor";
  q->name = u"Belt";
  // The names are set before this point because the adders enter a node under its display name;
  // run earlier, they would not see "Motor" and "Belt".
  return dbRunAction(p->createDbDisplayNameMapAdder()) && dbRunAction(q->createDbDisplayNameMapAdder());
}

bool removeAndDestroy(TxTest& t, TxWorld&, DbTransactionMgr& tx) {
  // All three nodes are looked up before the first removal, since the helpers find live nodes only
  // and a later search could give a different node or null.
  TxPart* p = t.Part(u"Frame");
  DbInstanceMgr* im = t.FirstInstance();
  TxAssembly* a = t.Assembly(u"Bracket");
  // The chain runs from left to right and stops at the first refusal. The assembly is declared and
  // then destroyed in the same step, so undo has to handle both records for one node.
  return p && im && a && tx.removeNode(*p) && tx.destroyNode(*im) && tx.willModify(*a) &&
         tx.destroyNode(*a);
}

bool newInstanceWithChildren(TxTest& t, TxWorld& w, DbTransactionMgr& tx) {
  auto* im = static_cast<DbInstanceMgr*>(tx.create(t.Model(), DbNode::instanceManager));
  if (!im) return false;
  // No willModify is needed here: the instance and its child are created by this same transaction,
  // and undo takes them away whole instead of restoring earlier contents.
  im->setSourceDatabase(w.libraryDoc(1));
  auto* child = static_cast<TxAssembly*>(tx.create(*im, kTxAssemblyType));
  if (!child) return false;
  child->name = u"Feeder";
  return dbRunAction(child->createDbDisplayNameMapAdder()) && child->assignGlobalUniqueId(w.newGid());
}

bool createByOtherCode(TxTest& t, TxWorld& w, DbTransactionMgr& tx) {
  // A helper that knows nothing of transactions makes the node; the domain is declared first.
  if (!tx.willModify(t.Model())) return false;
  TxPart* p = w.addPart(t.Model(), u"Lamp", 1);
  // didCreate reports the finished node to the transaction, which did not make it itself. A null
  // from the helper ends the expression before it is dereferenced.
  return p && tx.didCreate(*p);
}

bool changeTheDatabase(TxTest& t, TxWorld&, DbTransactionMgr& tx) {
  DbDatabase& db = t.Model();
  // The database is declared like any other node; its aspect and its carried buffer are both
  // covered by this one call.
  if (!tx.willModify(db)) return false;
  static_cast<TxLoad*>(db.getAspect(kTxLoadSlot, kTxLoadClass))->kg = 3;
  char const note[] = "model note";
  db.carriedBufferForWriting()->sputn(note, sizeof note);
  return true;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TxChange,
    ::testing::Values(ChangeCase{"rename a part", renamePart},
                      ChangeCase{"rework aspects", reworkAspects},
                      ChangeCase{"give identifiers", giveIdentifiers},
                      ChangeCase{"change an instance", changeInstance},
                      ChangeCase{"create everywhere", createEverywhere},
                      ChangeCase{"remove and destroy", removeAndDestroy},
                      ChangeCase{"new instance with children", newInstanceWithChildren},
                      ChangeCase{"create by other code", createByOtherCode},
                      ChangeCase{"change the database", changeTheDatabase}),
    [](::testing::TestParamInfo<ChangeCase> const& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "rename
      // a part" becomes "rename_a_part". Two cases must not end up with the same name.
      std::string n = info.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

}  // namespace

// ------------------------------------------------------------------------------ history

TEST_F(TxTest, RedoBringsBackTheSameNodeUnderItsKeyAndIds) {
  DbNode* made = nullptr;
  ApiGlobalUniqueId gid = world_.newGid();
  ASSERT_TRUE(Step("add", [&] {
    made = tx_.create(Model(), kTxPartType);
    return made && made->assignGlobalUniqueId(gid);
  }));
  // The key is taken while the node is live, to look the node up by it after the undo and again
  // after the redo.
  const ApiKey key = made->key();
  ASSERT_TRUE(tx_.undo());
  EXPECT_EQ(Model().domainKeyToNode(key), nullptr);
  // Undo parks the created node instead of freeing it, which is why `made` can still be asked here
  // and why redo can return the very same object.
  EXPECT_TRUE(made->isRemoved());
  EXPECT_FALSE(Model().globalUniqueIdMap().doesIdExist(gid));
  ASSERT_TRUE(tx_.redo());
  EXPECT_EQ(Model().domainKeyToNode(key), made);
  DbNode* found = nullptr;
  EXPECT_TRUE(Model().globalUniqueIdMap().getDbNodeById(gid, found));
  EXPECT_EQ(found, made);
}

TEST_F(TxTest, AbortPutsBackTheStateAtOpenAfterPartialChanges) {
  world_.build(30);
  const std::string before = Bytes();
  ASSERT_TRUE(tx_.open("edit"));
  TxPart* p = Part(u"Clamp");
  ASSERT_TRUE(tx_.willModify(*p));
  txRename(*p, u"Door");
  ASSERT_TRUE(tx_.create(Model(), kTxAssemblyType));
  ASSERT_TRUE(tx_.destroyNode(*FirstInstance()));
  ASSERT_TRUE(tx_.open("inner"));  // joins the outer one
  EXPECT_EQ(tx_.nesting(), 2u);
  // Looked up only now, after the instance was destroyed, so the part found is one that is still
  // live.
  ASSERT_TRUE(tx_.removeNode(*Part(u"Frame")));
  ASSERT_TRUE(tx_.abort());  // aborts every level
  EXPECT_FALSE(tx_.isOpen());
  // The single abort closed both levels, so no commit is owed for either open and this one is
  // refused.
  EXPECT_FALSE(tx_.commit());
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(Problems(), "");
  EXPECT_FALSE(tx_.canUndo());
}

TEST_F(TxTest, NestedOpensMakeOneStepUnderTheOuterName) {
  ASSERT_TRUE(tx_.open("outer"));
  ASSERT_TRUE(tx_.create(Model(), kTxPartType));
  ASSERT_TRUE(tx_.open("inner"));
  ASSERT_TRUE(tx_.create(Model(), kTxPartType));
  // The inner commit only lowers the nesting; the step is recorded by the outer one, and one undo
  // then removes both parts.
  ASSERT_TRUE(tx_.commit());
  EXPECT_TRUE(tx_.isOpen());
  ASSERT_TRUE(tx_.commit());
  EXPECT_EQ(tx_.undoSteps(), 1u);
  EXPECT_EQ(tx_.undoName(), "outer");
  ASSERT_TRUE(tx_.undo());
  // This test never calls build, so the two parts were the model's only nodes.
  EXPECT_EQ(Model().numOfNodes(), 0u);
  EXPECT_EQ(tx_.redoName(), "outer");
  EXPECT_EQ(tx_.undoName(), "");
}

TEST_F(TxTest, ACommitDiscardsTheStepsThatCouldBeRedoneAndTheirNodes) {
  DbNode* first = nullptr;
  ASSERT_TRUE(Step("first", [&] { return (first = tx_.create(Model(), kTxPartType)) != nullptr; }));
  ASSERT_TRUE(tx_.undo());
  ASSERT_EQ(txRemovedNodes(Model()).size(), 1u);
  // Read now because the second commit drops the undone step and destroys its node: `first` must
  // not be dereferenced after that.
  const ApiProtoKey firstKey = first->protoKey();
  // The parked node still holds its key: the next node gets another.
  DbNode* second = nullptr;
  ASSERT_TRUE(Step("second", [&] { return (second = tx_.create(Model(), kTxPartType)) != nullptr; }));
  EXPECT_NE(second->protoKey(), firstKey);
  EXPECT_FALSE(tx_.canRedo());
  EXPECT_TRUE(txRemovedNodes(Model()).empty());
}

TEST_F(TxTest, AnAbortedTransactionLeavesTheRedoStepsAlone) {
  ASSERT_TRUE(Step("first", [&] { return tx_.create(Model(), kTxPartType) != nullptr; }));
  const std::string after = Bytes();
  ASSERT_TRUE(tx_.undo());
  ASSERT_TRUE(tx_.open("tried"));
  ASSERT_TRUE(tx_.create(Model(), kTxPartType));
  ASSERT_TRUE(tx_.abort());
  // The redo steps are dropped by a commit that records a step, not by open. The aborted create
  // must leave no trace, or the bytes after this redo would differ.
  ASSERT_TRUE(tx_.redo()) << tx_.error();
  EXPECT_EQ(Bytes(), after);
}

TEST_F(TxTest, DestroyedNodesWaitUntilTheirStepFallsOffTheHistory) {
  world_.build(10);
  tx_.setDepthLimit(2);
  TxPart* p = Part(u"Frame");
  ASSERT_TRUE(Step("destroy", [&] { return tx_.destroyNode(*p); }));
  // Inside a transaction destroyNode only parks the node, since undo may still need it.
  EXPECT_EQ(txRemovedNodes(Model()), std::vector<DbNode*>{p});
  ASSERT_TRUE(Step("a", [&] { return tx_.create(Model(), kTxPartType) != nullptr; }));
  EXPECT_EQ(txRemovedNodes(Model()).size(), 1u);
  // With a limit of 2 the history holds "destroy" and "a" until now. This third step pushes
  // "destroy" out, and its parked node is freed with it, so `p` is dangling from here on.
  ASSERT_TRUE(Step("b", [&] { return tx_.create(Model(), kTxPartType) != nullptr; }));
  EXPECT_EQ(tx_.undoSteps(), 2u);
  EXPECT_EQ(tx_.undoName(), "b");
  EXPECT_TRUE(txRemovedNodes(Model()).empty());
  // Lowering the limit also drops steps already recorded, here "a" and "b".
  tx_.setDepthLimit(0);
  EXPECT_FALSE(tx_.canUndo());
}

TEST_F(TxTest, ANodeMadeAndDestroyedInOneTransactionLeavesNothing) {
  world_.build(10);
  const std::string before = Bytes();
  ASSERT_TRUE(Step("nothing", [&] {
    DbNode* im = tx_.create(Model(), DbNode::instanceManager);
    static_cast<DbInstanceMgr*>(im)->setSourceDatabase(world_.libraryDoc(0));
    // The part is not destroyed by itself; it goes with the instance that contains it.
    return tx_.create(*static_cast<DbDomain*>(im), kTxPartType) && tx_.destroyNode(*im);
  }));
  EXPECT_TRUE(txRemovedNodes(Model()).empty());
  // The key counter still moved on: that is the one change the step records.
  ASSERT_TRUE(tx_.undo());
  EXPECT_EQ(Bytes(), before);
}

TEST_F(TxTest, TheModelerForgetsAndRemembersTheChangedInstances) {
  world_.build(20);
  DbDatabaseDocumentModeler& modeler = *world_.mgr().documentModeler();
  const ApiKey key = FirstInstance()->key();
  auto changed = [&] {
    RWClassicTValOrderedVector<ApiKey> keys;
    modeler.getChangedInstances(keys);
    return keys.entries() == 1 && keys[0] == key;
  };
  // No tx_ call declares this change: the transaction has to pick up the modeler's list of changed
  // instances on its own.
  ASSERT_TRUE(Step("model it", [&] { return modeler.addToChangedInstances(key); }));
  ASSERT_TRUE(changed());
  ASSERT_TRUE(tx_.undo());
  EXPECT_FALSE(changed());
  ASSERT_TRUE(tx_.redo());
  EXPECT_TRUE(changed());
}

TEST_F(TxTest, ObserversHearUndoAndRedoAsTheChangesTheyAre) {
  world_.build(10);
  TxAssembly* a = Assembly(u"Bracket");
  // Declared before the watch that points to it, so it outlives the watch.
  TxCountingAct act;
  TxWatch watch(&act);
  ASSERT_TRUE(a->registerObserver(watch));
  // The comma expression makes the lambda return true whatever value is assigned, and the
  // assignment runs only if willModify agreed.
  ASSERT_TRUE(Step("Move", [&] { return tx_.willModify(*a) && (a->bay = 3, true); }));
  ASSERT_TRUE(tx_.undo());
  EXPECT_EQ(act.runs, 1);
  EXPECT_EQ(act.last, "changed back by undo of Move");
  ASSERT_TRUE(tx_.redo());
  EXPECT_EQ(act.last, "changed again by redo of Move");
  ASSERT_TRUE(Step("Delete", [&] { return tx_.destroyNode(*a); }));
  ASSERT_TRUE(tx_.undo());
  EXPECT_EQ(act.last, "restored by undo of Delete");
  // The observer travelled with the node that came back.
  EXPECT_NE(a->observer(TxWatch::id()), nullptr);
  ASSERT_TRUE(tx_.redo());
  EXPECT_EQ(act.last, "removed by redo of Delete");
  // Undo and redo of Move and undo and redo of Delete make 4. The two original steps add nothing
  // to the count.
  EXPECT_EQ(act.runs, 4);
}

TEST_F(TxTest, RedoLeavesANodeOfARemovedInstanceOutOfTheDisplayNameMap) {
  world_.build(20);
  DbInstanceMgr* im = FirstInstance();
  ASSERT_TRUE(Step("make and remove", [&] {
    auto* p = static_cast<TxPart*>(tx_.create(*im, kTxPartType));
    p->name = u"Winch";  // a name no other node has
    return dbRunAction(p->createDbDisplayNameMapAdder()) && tx_.removeNode(*im);
  }));
  const std::string after = Bytes();
  ASSERT_TRUE(tx_.undo());
  // Redo parks the instance before it brings its new child back: the child stays out.
  ASSERT_TRUE(tx_.redo());
  EXPECT_EQ(Bytes(), after);
  EXPECT_EQ(Problems(), "");
  // No other node is called "Winch", so finding the name could only mean that redo had entered the
  // child of the parked instance.
  EXPECT_FALSE(Model().displayNamesMap().doesNameExist(u"Winch"));
}

namespace {

// An observer that calls back into the history while it runs, then throws when asked to.
class CallingBack : public DbTypedObjObserver<CallingBack> {
 public:
  // Takes pointers to the test's own variables, so the test can switch `fail` between runs and
  // read `refused` afterwards.
  CallingBack(DbTransactionMgr* tx, bool* refused, bool* fail)
      : DbTypedObjObserver(ApiObjObserverId("calling back", 1)), tx_(tx), refused_(refused), fail_(fail) {}

 private:
  bool act(DbObj&, ApiObjObserverData const&, DbAction&) override {
    *refused_ = !tx_->undo() && !tx_->open("inside");
    if (*fail_) throw std::runtime_error("observer failed");
    return true;
  }
  DbTransactionMgr* tx_;
  bool* refused_;
  bool* fail_;
};

}  // namespace

TEST_F(TxTest, ObserversThatCallBackAreRefusedAndWhatTheyThrowLeavesTheHistoryRight) {
  world_.build(10);
  TxAssembly* a = Assembly(u"Bracket");
  bool refused = false, fail = false;
  CallingBack observer(&tx_, &refused, &fail);
  ASSERT_TRUE(a->registerObserver(observer));
  const int bay = a->bay;
  ASSERT_TRUE(Step("first", [&] { return tx_.willModify(*a) && (a->bay = 10, true); }));
  ASSERT_TRUE(Step("second", [&] { return tx_.willModify(*a) && (a->bay = 20, true); }));
  // The bay went from its built value to 10 and then to 20, so this undo gives 10 and the next one
  // the built value.
  ASSERT_TRUE(tx_.undo());
  EXPECT_TRUE(refused);
  EXPECT_EQ(a->bay, 10);
  fail = true;
  EXPECT_THROW(tx_.undo(), std::runtime_error);
  // The undo was done before the observers ran: the history says so.
  EXPECT_EQ(a->bay, bay);
  EXPECT_FALSE(tx_.canUndo());
  // Both steps now wait for redo, including the one whose observer threw. The redo below therefore
  // starts with "first" and gives 10 again.
  EXPECT_EQ(tx_.redoSteps(), 2u);
  fail = false;
  ASSERT_TRUE(tx_.redo()) << tx_.error();
  EXPECT_EQ(a->bay, 10);
}

// ------------------------------------------------------------------------------ failures

TEST_F(TxTest, ARedoWhoseReadFailsLeavesTheModelAsItWasAndSaysWhy) {
  world_.build(30);
  TxPart* p = Part(u"Clamp");
  TxAssembly* a = Assembly(u"Bracket");
  ASSERT_TRUE(Step("break", [&] {
    // Changes before and after the unreadable one, so that some are read and taken back.
    tx_.willModify(*a);
    a->bay = 1234;
    tx_.willModify(*p);
    // The new name can be written but not read back. Undo reads the state before it and works,
    // while redo has to read this one and fails.
    txRename(*p, TxPart::kUnreadable);
    return tx_.create(Model(), kTxPartType) && tx_.destroyNode(*Part(u"Frame"));
  }));
  ASSERT_TRUE(tx_.undo()) << tx_.error();
  const std::string undone = Bytes();
  ApiErrCapture reports;  // the indexed file reports the refused read as well
  EXPECT_FALSE(tx_.redo());
  EXPECT_NE(tx_.error().find("redo of break"), std::string::npos) << tx_.error();
  EXPECT_NE(tx_.error().find("read slot failed"), std::string::npos) << tx_.error();
  // Whatever the redo had applied before the failing read, such as the bay of 1234, must have been
  // taken back.
  EXPECT_EQ(Bytes(), undone);
  EXPECT_EQ(Problems(), "");
  EXPECT_TRUE(tx_.canRedo());  // the step stays
}

TEST_F(TxTest, AStepWhoseNodesAreGoneIsRefusedWithoutAChange) {
  world_.build(10);
  DbNode* made = nullptr;
  ASSERT_TRUE(Step("add", [&] { return (made = tx_.create(Model(), kTxPartType)) != nullptr; }));
  // Changed outside any transaction: the node the step made is gone.
  ASSERT_TRUE(Model().destroyNode(made));
  const std::string now = Bytes();
  EXPECT_FALSE(tx_.undo());
  EXPECT_NE(tx_.error().find("not live as the step left it"), std::string::npos) << tx_.error();
  // The refusal has to come before the first change, so the bytes are the same as before the call.
  EXPECT_EQ(Bytes(), now);
}

TEST_F(TxTest, CallsOutOfPlaceAreRefused) {
  world_.build(5);
  TxPart* p = Part(u"Frame");
  EXPECT_FALSE(tx_.willModify(*p));
  EXPECT_EQ(tx_.error(), "no transaction is open");
  EXPECT_EQ(tx_.create(Model(), kTxPartType), nullptr);
  EXPECT_FALSE(tx_.undo());
  EXPECT_FALSE(tx_.abort());
  ASSERT_TRUE(tx_.open("x"));
  EXPECT_FALSE(tx_.undo());
  EXPECT_EQ(tx_.error(), "a transaction is open");
  EXPECT_FALSE(tx_.restoreRemovedNode(*p));  // live
  // The second database needs a manager of its own to be foreign to tx_. Locals are destroyed in
  // reverse order, so `other` goes before the file list and the manager it was made with.
  DbDatabaseMgr::FreshPtr otherMgr = DbDatabaseMgr::createFresh();
  DbIdxBufList files;
  std::unique_ptr<DbDatabaseRef> other =
      dbCreateDatabase(ApiDocumentRef(new DbInMemoryDocument(&files)), *otherMgr);
  EXPECT_FALSE(tx_.willModify(other->database()));
  EXPECT_EQ(tx_.error(), "the node's database belongs to another manager");
  // The refused calls did not close or spoil the open transaction, so it still commits.
  ASSERT_TRUE(tx_.commit());
}
