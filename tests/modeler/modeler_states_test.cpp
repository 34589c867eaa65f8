// The local states an instance moves between: each operation of the modeler applied to an
// instance in each state, and the sets that hold the instance afterwards.

#include <string>
#include <vector>

#include "support/modeler_fixture.h"

namespace {

// Applies one operation at a time to an instance in a known state and checks the returned value
// and the sets that hold the instance afterwards. Each table row pairs a Start with an Op:
// instanceIn reaches the state through the modeler's own registration calls, apply performs the
// operation, and membership is compared with the row's text. All rows run against one modeler,
// which works because each makes its own instance with its own source document. The tests after
// the table cover registration order, editing states and the modelling-state query.
enum class Start { notLocal, originalUnchanged, originalChanged, newChanged, localNoChange };

// The two revert values call the same modeler method and differ in the type of document handed
// over. A new value needs a case in both opName and apply; without one it is traced as "?" and
// apply returns false.
enum class Op {
  addToChanged,
  setModeling,
  internalAddToChanged,
  removeFromChanged,
  modificationApplied,
  deleteInstance,
  revertToLocalDoc,
  revertToFileDoc,
};

// One row of the table. Start describes the modeler's sets and localSource the document, and the
// two are independent: an instance that is not local in the modeler's sense may still have a type
// 12 source.
struct Transition {
  Start start;
  Op op;
  bool localSource;  // the instance's source document is of type 12
  // The operation's own return value. True does not imply a move: internalAddToChangedInstances
  // returns true for an instance that is not local and leaves it in no set.
  bool result;
  char const* sets;  // DbDatabaseDocumentModelerTestPeer::membership afterwards
};

// The switch has no default, so a compiler that checks enum switches can point out a missing
// value. The final return is for values without a case.
char const* startName(Start s) {
  switch (s) {
    case Start::notLocal: return "not local";
    case Start::originalUnchanged: return "original, unchanged";
    case Start::originalChanged: return "original, changed";
    case Start::newChanged: return "new, changed";
    case Start::localNoChange: return "local without change";
  }
  return "?";
}

// Gives the modeler method behind each value, so that a failing row can be traced to a call. For
// the reverts the document type is added, since the method name alone would not tell them apart.
char const* opName(Op op) {
  switch (op) {
    case Op::addToChanged: return "addToChangedInstances";
    case Op::setModeling: return "setModelingInstance";
    case Op::internalAddToChanged: return "internalAddToChangedInstances";
    case Op::removeFromChanged: return "removeFromChangedInstances";
    case Op::modificationApplied: return "instanceModificationApplied";
    case Op::deleteInstance: return "addToDeletedDocuments";
    case Op::revertToLocalDoc: return "addToRevertedDocuments(type 12)";
    case Op::revertToFileDoc: return "addToRevertedDocuments(type 1)";
  }
  return "?";
}

class DbModelerStatesTest : public DbModelerTest {
 protected:
  // A new instance in state `s`.
  ApiKey instanceIn(Start s, bool localSource) {
    // The counter goes up before use, giving src1, src2 and so on. Distinct names keep one row's
    // documents from being taken for another's in the shared modeler.
    const std::string name = "src" + std::to_string(++made_);
    ApiKey key = addInstance(localSource ? dbTestLocalDoc(name) : dbTestDoc(name));
    DbDatabaseDocumentModeler& m = modeler();
    switch (s) {
      // Nothing is registered, whatever the type of the source document.
      case Start::notLocal: break;
      case Start::originalUnchanged: m.addToOriginalLocalInstances(key); break;
      case Start::originalChanged:
        // The order matters. Registering the original first lets the change move it out of the
        // unchanged set, giving "changed+original". The other way round the instance would also be
        // held as unchanged, because adding an original does not look at the changed set.
        m.addToOriginalLocalInstances(key);
        m.addToChangedInstances(key);
        break;
      case Start::newChanged: m.addToChangedInstances(key); break;
      case Start::localNoChange: m.addLocalInstancesWithNoChange(keyList({key})); break;
    }
    return key;
  }

  // Passes the modeler's own result through, so the table can check it together with the sets.
  bool apply(Op op, ApiKey const& key) {
    DbDatabaseDocumentModeler& m = modeler();
    switch (op) {
      case Op::addToChanged: return m.addToChangedInstances(key);
      case Op::setModeling: return m.setModelingInstance(key);
      case Op::internalAddToChanged: return m.internalAddToChangedInstances(key);
      case Op::removeFromChanged: return m.removeFromChangedInstances(key);
      case Op::modificationApplied: return m.instanceModificationApplied(key);
      case Op::deleteInstance: return m.addToDeletedDocuments(key);
      // The document is named "rev" while sources are named "src" plus a number, so a revert in
      // the table does not hand back the instance's current document.
      case Op::revertToLocalDoc: return m.addToRevertedDocuments(key, dbTestLocalDoc("rev"));
      case Op::revertToFileDoc: return m.addToRevertedDocuments(key, dbTestDoc("rev"));
    }
    // Reached only by a value that has no case above.
    return false;
  }

  // Counts the instances made by this fixture object. GoogleTest builds a new fixture for each
  // test, so the numbering starts again at src1.
  int made_ = 0;
};

// The source type is varied where the outcome depends on it. For a modification applied to a new,
// changed instance, a file source ends in "none" and a local source leaves it "changed". The
// expected text names the sets in the fixed order changed, original, unchanged, noChange, joined
// by "+", and a new row has to keep that order.
TEST_F(DbModelerStatesTest, EachOperationMovesAnInstanceToTheSpecifiedSets) {
  using S = Start;
  const std::vector<Transition> table = {
      {S::notLocal, Op::addToChanged, false, true, "changed"},
      {S::originalUnchanged, Op::addToChanged, false, true, "changed+original"},
      {S::originalChanged, Op::addToChanged, false, true, "changed+original"},
      {S::newChanged, Op::addToChanged, false, true, "changed"},
      {S::localNoChange, Op::addToChanged, false, true, "changed"},

      {S::notLocal, Op::setModeling, false, true, "changed"},
      {S::originalUnchanged, Op::setModeling, false, true, "changed+original"},
      {S::localNoChange, Op::setModeling, false, true, "changed"},

      // The automatic registration leaves instances that are not local alone.
      {S::notLocal, Op::internalAddToChanged, false, true, "none"},
      {S::originalUnchanged, Op::internalAddToChanged, false, true, "changed+original"},
      {S::localNoChange, Op::internalAddToChanged, false, true, "changed"},
      {S::newChanged, Op::internalAddToChanged, false, true, "changed"},
      {S::originalChanged, Op::internalAddToChanged, false, true, "changed+original"},

      {S::originalChanged, Op::removeFromChanged, false, true, "original+unchanged"},
      {S::newChanged, Op::removeFromChanged, false, true, "none"},
      {S::notLocal, Op::removeFromChanged, false, false, "none"},
      {S::originalUnchanged, Op::removeFromChanged, false, false, "original+unchanged"},
      {S::localNoChange, Op::removeFromChanged, false, false, "noChange"},

      // A modification applied to an instance whose document is not local ends its being
      // local, except that a changed original stays original.
      {S::originalUnchanged, Op::modificationApplied, false, true, "none"},
      {S::newChanged, Op::modificationApplied, false, true, "none"},
      {S::localNoChange, Op::modificationApplied, false, true, "none"},
      {S::originalChanged, Op::modificationApplied, false, true, "original"},
      {S::notLocal, Op::modificationApplied, false, true, "none"},
      // With a local document a changed original is unchanged again; the rest stay.
      {S::originalChanged, Op::modificationApplied, true, true, "original+unchanged"},
      {S::newChanged, Op::modificationApplied, true, true, "changed"},
      {S::originalUnchanged, Op::modificationApplied, true, true, "original+unchanged"},
      {S::localNoChange, Op::modificationApplied, true, true, "noChange"},

      // Deleting and reverting keep an original instance original until the next save.
      {S::notLocal, Op::deleteInstance, false, true, "none"},
      {S::originalUnchanged, Op::deleteInstance, false, true, "original"},
      {S::originalChanged, Op::deleteInstance, false, true, "original"},
      {S::newChanged, Op::deleteInstance, true, true, "none"},
      {S::localNoChange, Op::deleteInstance, true, true, "none"},

      {S::originalChanged, Op::revertToLocalDoc, true, true, "original"},
      {S::originalUnchanged, Op::revertToLocalDoc, true, true, "original"},
      {S::newChanged, Op::revertToLocalDoc, true, true, "none"},
      {S::localNoChange, Op::revertToLocalDoc, true, true, "none"},
      {S::notLocal, Op::revertToLocalDoc, false, true, "none"},
      {S::originalChanged, Op::revertToFileDoc, true, true, "original"},
      {S::newChanged, Op::revertToFileDoc, true, true, "none"},
  };
  for (Transition const& t : table) {
    // The checks for all rows sit on the same lines, so a failure message would not tell which row
    // it belongs to without this trace.
    SCOPED_TRACE(std::string(opName(t.op)) + " on " + startName(t.start) +
                 (t.localSource ? " (local source)" : " (file source)"));
    ApiKey key = instanceIn(t.start, t.localSource);
    // Stops the whole test rather than just this row: without a valid key the checks below would
    // say nothing about the operation.
    ASSERT_FALSE(key.isNull());
    // The operation runs inside this check, so the membership check has to follow it.
    EXPECT_EQ(apply(t.op, key), t.result);
    EXPECT_EQ(membership(key), t.sets);
  }
}

// The result is a mixed state: the new original is entered as unchanged although it is already
// held as changed. Callers that want a plain changed original must register it as original first.
TEST_F(DbModelerStatesTest, OriginalInstancesAreAddedWithoutLookingAtTheChangedOnes) {
  ApiKey k = instanceIn(Start::newChanged, true);
  EXPECT_TRUE(modeler().addToOriginalLocalInstances(k));
  EXPECT_EQ(membership(k), "changed+original+unchanged");
  // A repeated registration succeeds and still leaves the key in the set once.
  EXPECT_TRUE(modeler().addToOriginalLocalInstances(k));
  EXPECT_EQ(originals(), Keys({k}));
}

// All rows use a local source document, so the differences come from the modeler's sets and the
// editing state. The first row shows that a type 12 source alone does not put an instance in
// modelling state.
TEST_F(DbModelerStatesTest, IsInModelingStateWhenLocalAndWithoutEditingState) {
  struct Row {
    Start start;
    bool withEditingState;
    bool inModelingState;
  };
  // The last three rows repeat states that answer true above and add an editing state, which alone
  // turns the answer to false.
  const std::vector<Row> rows = {
      {Start::notLocal, false, false},          {Start::originalUnchanged, false, true},
      {Start::originalChanged, false, true},    {Start::newChanged, false, true},
      {Start::localNoChange, false, true},      {Start::newChanged, true, false},
      {Start::originalUnchanged, true, false},  {Start::localNoChange, true, false},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(std::string(startName(r.start)) + (r.withEditingState ? ", edited" : ""));
    ApiKey key = instanceIn(r.start, true);
    if (r.withEditingState)
      modeler().setInstanceEditingState(key, DbDatabaseDocumentModeler::editingInProgress);
    EXPECT_EQ(modeler().isInstanceInModelingState(key), r.inModelingState);
  }
}

// Being original is not enough to count as being in modelling state. The applied modification ends
// the changed state, and because the source is a file the instance does not return to unchanged
// either, so it is left in the original set alone.
TEST_F(DbModelerStatesTest, ChangedOriginalWithFileDocumentRemainsOnlyOriginal) {
  ApiKey key = instanceIn(Start::originalChanged, false);
  ASSERT_TRUE(modeler().instanceModificationApplied(key));
  EXPECT_FALSE(modeler().isInstanceInModelingState(key));
  EXPECT_EQ(originals(), Keys({key}));
  EXPECT_TRUE(changed().empty());
}

}  // namespace
