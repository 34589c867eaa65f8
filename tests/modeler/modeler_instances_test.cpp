// The modelled instance, editing states, freeze switches and the lists of changed and local
// instances.

#include <stdexcept>
#include <string>
#include <vector>

#include "support/modeler_fixture.h"

namespace {

using Peer = DbDatabaseDocumentModelerTestPeer;
using Modeler = DbDatabaseDocumentModeler;

// Key 0 stands for the root. A new modeler models it, and it can be modelled again at any time,
// but it is refused as a changed instance and takes no editing state.
const ApiKey kRoot(0);

// Adds instance builders and shorthand queries to the shared modeler fixture. Tests compare whole
// sets of keys or the text from membership(), which names each table that holds a key, so a key
// left behind in the wrong table shows up too.
class DbModelerInstancesTest : public DbModelerTest {
 protected:
  // The counter is raised before use and shared with fileInstance(), so a test that adds a local
  // and then a file instance gets "l1" and "f2". Every instance thus has a source document of its
  // own.
  ApiKey localInstance() { return addInstance(dbTestLocalDoc("l" + std::to_string(++made_))); }
  ApiKey fileInstance() { return addInstance(dbTestDoc("f" + std::to_string(++made_))); }
  bool modelsRoot() { return modeler().isCurrentModelingInstance(kRoot); }
  ApiKey modelled() {
    // Starts from a key that is neither the root nor a made instance, so a getter that left its
    // argument untouched could not pass for one that answered the root.
    ApiKey k(77);
    EXPECT_TRUE(modeler().getModelingInstance(k));
    return k;
  }

  int made_ = 0;
};

// Uses a bare modeler, with no fixture and so no manager or database behind it. The values checked
// here are the starting point for the freeze and table growth tests below.
TEST(DbModelerNewTest, NewModelerModelsTheRootAndListsNothing) {
  Modeler m;
  ApiKey k(5);
  EXPECT_TRUE(m.getModelingInstance(k));
  EXPECT_EQ(k, kRoot);
  EXPECT_TRUE(m.isCurrentModelingInstance(kRoot));
  EXPECT_TRUE(m.shouldRemoveRootDocumentFolder());
  EXPECT_EQ(Peer::freezeFlags(m).to_ulong(), 0u);
  EXPECT_EQ(Peer::changedBuckets(m), 64u);

  // Every getter empties what the caller hands in.
  RWClassicTValOrderedVector<ApiKey> keys;
  // One stale key goes in before each call. An empty list afterwards then proves that the getter
  // cleared it, not just that it had nothing to add.
  keys.append(ApiKey(1));
  EXPECT_TRUE(m.getChangedInstances(keys));
  EXPECT_TRUE(keys.isEmpty());
  keys.append(ApiKey(1));
  EXPECT_TRUE(m.getOriginalLocalInstances(keys));
  EXPECT_TRUE(keys.isEmpty());
  keys.append(ApiKey(1));
  EXPECT_TRUE(m.getAllLocalInstances(keys));
  EXPECT_TRUE(keys.isEmpty());
  RWClassicTValOrderedVector<ApiDocumentRef> docs;
  docs.append(dbTestDoc("stale"));
  EXPECT_TRUE(m.getDeletedDocuments(docs));
  EXPECT_TRUE(docs.isEmpty());
  docs.append(dbTestDoc("stale"));
  EXPECT_TRUE(m.getLocalDocumentsToDelete(docs));
  EXPECT_TRUE(docs.isEmpty());
}

// Choosing an instance to model also registers it as changed, which takes an original out of the
// unchanged table but leaves it in the original one. Going back to the root undoes none of this.
TEST_F(DbModelerInstancesTest, ModellingAnInstanceMakesItChangedAndModellingTheRootAddsNothing) {
  ApiKey a = localInstance();
  modeler().addToOriginalLocalInstances(a);
  EXPECT_TRUE(modeler().setModelingInstance(a));
  EXPECT_EQ(modelled(), a);
  EXPECT_TRUE(modeler().isCurrentModelingInstance(a));
  EXPECT_FALSE(modelsRoot());
  EXPECT_EQ(membership(a), "changed+original");

  EXPECT_TRUE(modeler().setModelingInstance(kRoot));
  EXPECT_TRUE(modelsRoot());
  EXPECT_EQ(changed(), Keys({a}));
  EXPECT_EQ(membership(kRoot), "none");
}

// Both ways of registering leave the root out but answer differently: the explicit call returns
// false, while the internal one returns true and records nothing. Callers can't take true from the
// internal call as proof that a key was recorded.
TEST_F(DbModelerInstancesTest, RootKeyIsNeverRecordedAsChanged) {
  EXPECT_FALSE(modeler().addToChangedInstances(kRoot));
  EXPECT_TRUE(modeler().internalAddToChangedInstances(kRoot));
  modeler().addToOriginalLocalInstances(kRoot);  // even an original root is not promoted
  EXPECT_TRUE(modeler().internalAddToChangedInstances(kRoot));
  EXPECT_TRUE(changed().empty());
  EXPECT_EQ(membership(kRoot), "original+unchanged");
}

// ---------------------------------------------------------------- editing states

TEST_F(DbModelerInstancesTest, EditingStateOfTheModelledInstanceSwitchesToRootModelling) {
  ApiKey a = localInstance();
  modeler().setModelingInstance(a);
  EXPECT_TRUE(modeler().setInstanceEditingState(a, Modeler::noEditingState));
  EXPECT_EQ(modelled(), a) << "state 0 stores nothing and keeps the modelled instance";
  EXPECT_TRUE(modeler().isInstanceInModelingState(a));

  // A state other than 0 can't be held by the modelled instance, so storing one hands modelling
  // back to the root. Only the modelled key moves; the entry among the changed instances remains.
  EXPECT_TRUE(modeler().setInstanceEditingState(a, Modeler::editingInProgress));
  EXPECT_TRUE(modelsRoot());
  EXPECT_FALSE(modeler().isInstanceInModelingState(a));
  EXPECT_EQ(changed(), Keys({a})) << "it stays changed";

  // Modelling it again drops its state.
  EXPECT_TRUE(modeler().setModelingInstance(a));
  EXPECT_TRUE(modeler().isInstanceInModelingState(a));
}

// Even state 0, which other keys accept as a harmless reset, is refused for the root.
TEST_F(DbModelerInstancesTest, RootKeyTakesNoEditingState) {
  EXPECT_FALSE(modeler().setInstanceEditingState(kRoot, Modeler::editingInProgress));
  EXPECT_FALSE(modeler().setInstanceEditingState(kRoot, Modeler::noEditingState));
  EXPECT_TRUE(modelsRoot());
}

// The filter is an exact match on state 2. The later values on both sides of it, 7 and -1
// included, list the instance again, so a range test in its place would fail here.
TEST_F(DbModelerInstancesTest, ChangedInstancesLeaveOutOnlyEditingStateTwo) {
  struct Row {
    int later;  // the state set after 2
    bool listed;
  };
  const std::vector<Row> rows = {{2, false}, {1, true}, {0, true}, {7, true}, {-1, true}};
  for (Row const& r : rows) {
    SCOPED_TRACE("then state " + std::to_string(r.later));
    ApiKey a = localInstance();
    ApiKey other = localInstance();
    modeler().addToChangedInstances(a);
    modeler().addToChangedInstances(other);
    // Hiding doesn't unregister the key: the rows below bring it back by a new state alone,
    // without a second addToChangedInstances(). The other key shows that one instance's state
    // leaves its neighbours listed.
    ASSERT_TRUE(modeler().setInstanceEditingState(a, Modeler::editingHiddenFromChanges));
    EXPECT_EQ(changed().count(a), 0u);
    EXPECT_TRUE(modeler().setInstanceEditingState(a, static_cast<Modeler::EditingState>(r.later)));
    EXPECT_EQ(changed().count(a), r.listed ? 1u : 0u);
    EXPECT_EQ(changed().count(other), 1u);
    modeler().removeFromChangedInstances(a);
    modeler().removeFromChangedInstances(other);
  }
}

// Order decides the outcome. The fresh key gets state 2 first and is registered afterwards, which
// wipes the state, so it is listed. The other key was registered already, so adding it again
// returns true but leaves state 2 in place and the key hidden.
TEST_F(DbModelerInstancesTest, BecomingChangedDropsTheEditingStateButBeingChangedAgainKeepsIt) {
  ApiKey fresh = localInstance();
  ApiKey already = localInstance();
  modeler().addToChangedInstances(already);
  modeler().setInstanceEditingState(fresh, Modeler::editingHiddenFromChanges);
  modeler().setInstanceEditingState(already, Modeler::editingHiddenFromChanges);

  EXPECT_TRUE(modeler().addToChangedInstances(fresh));
  EXPECT_TRUE(modeler().addToChangedInstances(already));
  EXPECT_EQ(changed(), Keys({fresh}));
  // Nothing but the root is modelled here, yet the answer is true: the query reports that no
  // editing state is stored, not that this instance is the modelled one.
  EXPECT_TRUE(modeler().isInstanceInModelingState(fresh));
  EXPECT_FALSE(modeler().isInstanceInModelingState(already));
}

// ---------------------------------------------------------------- freeze switches

TEST_F(DbModelerInstancesTest, FrozenRegistrationChangesNothingUntilUnfrozen) {
  ApiKey a = localInstance();
  modeler().addToOriginalLocalInstances(a);
  modeler().setFreeze(Modeler::freezeChangedInstances, true);
  // A frozen registration still returns true, so the caller sees no difference; only the tables
  // tell that the key was skipped.
  EXPECT_TRUE(modeler().internalAddToChangedInstances(a));
  EXPECT_EQ(membership(a), "original+unchanged");
  // The explicit registration is not frozen.
  ApiKey b = localInstance();
  EXPECT_TRUE(modeler().addToChangedInstances(b));
  EXPECT_EQ(membership(b), "changed");

  // Clearing both switches also lifts a freeze that was set through the single one. The
  // registration is then made anew, and this time the original moves from unchanged to changed.
  modeler().setFreeze(Modeler::freezeAll, false);
  EXPECT_TRUE(modeler().internalAddToChangedInstances(a));
  EXPECT_EQ(membership(a), "changed+original");
}

// The expected numbers are the switches read as bits: 1 freezes changed instances, 2 deleted
// documents, 3 both. Turning off changed instances from 3 leaves 2, and turning on both from 1
// gives 3.
TEST_F(DbModelerInstancesTest, FreezeSetsOneBitOrBoth) {
  struct Row {
    Modeler::FreezeType type;
    bool on;
    unsigned long before;
    unsigned long after;
  };
  const std::vector<Row> rows = {
      {Modeler::freezeChangedInstances, true, 0, 1},  {Modeler::freezeDeletedDocuments, true, 0, 2},
      {Modeler::freezeChangedInstances, false, 3, 2}, {Modeler::freezeDeletedDocuments, false, 3, 1},
      {Modeler::freezeAll, true, 1, 3},               {Modeler::freezeAll, false, 2, 0},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE("type " + std::to_string(r.type) + (r.on ? " on" : " off"));
    Modeler m;
    // Builds the starting bits from the two single switches, so the rows for both at once rest on
    // calls that the first rows check by themselves.
    m.setFreeze(Modeler::freezeChangedInstances, (r.before & 1) != 0);
    m.setFreeze(Modeler::freezeDeletedDocuments, (r.before & 2) != 0);
    m.setFreeze(r.type, r.on);
    EXPECT_EQ(Peer::freezeFlags(m).to_ulong(), r.after);
  }
  Modeler m;
  m.setFreeze(Modeler::freezeAll, true);
  // The named setter acts on the bit for changed instances alone: 3 becomes 2, and deleted
  // documents stay frozen.
  m.setFreezeInternalRegistrationToChangedInstances(false);
  EXPECT_EQ(Peer::freezeFlags(m).to_ulong(), 2u);
}

TEST_F(DbModelerInstancesTest, FreezeWithAnInvalidTypeThrowsAndKeepsTheBits) {
  for (int bad : {3, 4, -1, 64}) {
    SCOPED_TRACE("type " + std::to_string(bad));
    Modeler m;
    // With one bit already set, a bad call that cleared something before throwing would be noticed
    // below.
    m.setFreeze(Modeler::freezeDeletedDocuments, true);
    try {
      m.setFreeze(static_cast<Modeler::FreezeType>(bad), false);
      ADD_FAILURE() << "no exception";
    } catch (std::out_of_range const& e) {
      // The text is compared word for word, so the exception's wording is part of what callers
      // get, not only its type.
      EXPECT_STREQ(e.what(), "invalid bitset<N> position");
    }
    EXPECT_EQ(Peer::freezeFlags(m).to_ulong(), 2u);
  }
}

// ---------------------------------------------------------------- local instances

TEST_F(DbModelerInstancesTest, LocalWithoutChangeStopsAtTheFirstRefusedKey) {
  struct Row {
    char const* name;
    bool middleChanged;  // else the middle key is an original one
  };
  for (Row const& r : {Row{"changed", true}, Row{"original", false}}) {
    SCOPED_TRACE(std::string("middle key ") + r.name);
    ApiKey a = localInstance(), b = localInstance(), c = localInstance();
    if (r.middleChanged)
      modeler().addToChangedInstances(b);
    else
      modeler().addToOriginalLocalInstances(b);
    const std::string bBefore = membership(b);
    EXPECT_FALSE(modeler().addLocalInstancesWithNoChange(keyList({a, b, c})));
    EXPECT_EQ(membership(a), "noChange");
    EXPECT_EQ(membership(b), bBefore);
    EXPECT_EQ(membership(c), "none");
  }
  ApiKey d = localInstance(), e = localInstance();
  // A repeated key is no refusal: d is already in the table when it comes up again, and the call
  // still succeeds.
  EXPECT_TRUE(modeler().addLocalInstancesWithNoChange(keyList({d, e, d})));
  EXPECT_EQ(membership(d), "noChange");
  EXPECT_EQ(membership(e), "noChange");
}

TEST_F(DbModelerInstancesTest, ReplacingOriginalInstancesKeepsTheChangedOnes) {
  ApiKey old = localInstance(), edited = localInstance(), a = localInstance(),
         b = localInstance();
  modeler().addToOriginalLocalInstances(old);
  modeler().addToChangedInstances(edited);

  // The flag true replaces the originals, so old drops out of both the original and the unchanged
  // table. The changed table isn't touched.
  EXPECT_TRUE(modeler().setOriginalLocalInstances(keyList({a, b, edited}), true));
  EXPECT_EQ(originals(), Keys({a, b, edited}));
  EXPECT_EQ(membership(old), "none");
  // The bulk setter enters every listed key as unchanged without looking at the changed table, so
  // this key sits in all three. Registering an original as changed, by contrast, takes it out of
  // the unchanged table.
  EXPECT_EQ(membership(edited), "changed+original+unchanged");
  EXPECT_EQ(changed(), Keys({edited}));

  // With false the keys are added to the existing originals instead of replacing them.
  EXPECT_TRUE(modeler().setOriginalLocalInstances(keyList({old}), false));
  EXPECT_EQ(originals(), Keys({a, b, edited, old}));
  EXPECT_EQ(membership(old), "original+unchanged");

  EXPECT_TRUE(modeler().setOriginalLocalInstances(keyList({}), true));
  EXPECT_TRUE(originals().empty());
  EXPECT_EQ(membership(a), "none");
  EXPECT_TRUE(modeler().addToOriginalLocalInstances(a)) << "an empty replacement still takes keys";
  EXPECT_EQ(membership(a), "original+unchanged");
}

TEST_F(DbModelerInstancesTest, RemovingAnOriginalInstanceSaysWhetherItWasOne) {
  ApiKey a = localInstance(), b = localInstance();
  modeler().addToOriginalLocalInstances(a);
  modeler().addToChangedInstances(a);
  modeler().removeFromChangedInstances(a);  // unchanged original again
  EXPECT_EQ(membership(a), "original+unchanged");
  // One call takes the key out of the original and the unchanged table together; left in the
  // second, it would show as unchanged without being an original.
  EXPECT_TRUE(modeler().removeFromOriginalLocalInstances(a));
  EXPECT_EQ(membership(a), "none");
  EXPECT_FALSE(modeler().removeFromOriginalLocalInstances(a));
  EXPECT_FALSE(modeler().removeFromOriginalLocalInstances(b));
}

// An instance that is both original and changed, such as oc, is listed once, among the originals.
// One recorded as local without change isn't listed at all.
TEST_F(DbModelerInstancesTest, AllLocalInstancesListOriginalsFirstThenNewChangedOnes) {
  ApiKey o1 = localInstance(), o2 = localInstance(), oc = localInstance(),
         n1 = localInstance(), n2 = localInstance(), quiet = localInstance();
  modeler().setOriginalLocalInstances(keyList({o1, o2, oc}), true);
  modeler().addToChangedInstances(oc);
  modeler().addToChangedInstances(n1);
  modeler().addToChangedInstances(n2);
  modeler().addLocalInstancesWithNoChange(keyList({quiet}));

  RWClassicTValOrderedVector<ApiKey> all;
  // The seed is the very key that must not be listed, so a getter that forgot to clear would give
  // six entries instead of five.
  all.append(quiet);
  EXPECT_TRUE(modeler().getAllLocalInstances(all));
  ASSERT_EQ(all.entries(), 5u);
  Keys head, tail;
  // The first three entries must be the originals and the last two the new ones. Sets are compared
  // because the order inside each group isn't promised.
  for (std::size_t i = 0; i < all.entries(); ++i) (i < 3 ? head : tail).insert(all(i));
  EXPECT_EQ(head, Keys({o1, o2, oc}));
  EXPECT_EQ(tail, Keys({n1, n2}));
}

// ---------------------------------------------------------------- modifications applied

TEST_F(DbModelerInstancesTest, ModificationOfTheModelledChangedInstanceSwitchesToRoot) {
  struct Row {
    bool localSource;
    bool stillChanged;  // removed from the changed instances before the modification
  };
  for (Row const& r : {Row{true, true}, Row{false, true}, Row{true, false}, Row{false, false}}) {
    SCOPED_TRACE(std::string(r.localSource ? "local" : "file") +
                 (r.stillChanged ? ", changed" : ", no longer changed"));
    ApiKey a = r.localSource ? localInstance() : fileInstance();
    modeler().setModelingInstance(a);
    // Modelling has just registered the key as changed, so this takes it out again while it
    // remains the modelled one.
    if (!r.stillChanged) modeler().removeFromChangedInstances(a);
    EXPECT_TRUE(modeler().instanceModificationApplied(a));
    EXPECT_EQ(modelsRoot(), r.stillChanged);
    modeler().setModelingInstance(kRoot);
  }
}

// Each refused key fails for its own reason: the root, a key with no node, a key of two parts, and
// a node that isn't a domain. Registering them as changed works all the same, since that step
// doesn't ask the database.
TEST_F(DbModelerInstancesTest, ModificationWithoutALookupChangesNothing) {
  ApiKey plain = addPlainNode();
  ApiKey missing(4711);
  ApiKey nested(1);
  nested.append(1);
  modeler().addToChangedInstances(plain);
  modeler().addToChangedInstances(missing);
  modeler().addToChangedInstances(nested);
  // The missing key is both modelled and changed, the case that would switch to the root if the
  // lookup had succeeded.
  modeler().setModelingInstance(missing);
  EXPECT_FALSE(modeler().instanceModificationApplied(kRoot));
  EXPECT_FALSE(modeler().instanceModificationApplied(missing));
  EXPECT_FALSE(modeler().instanceModificationApplied(nested));
  // A node that is not a domain has no source document to look at.
  EXPECT_FALSE(modeler().instanceModificationApplied(plain));
  EXPECT_EQ(changed(), Keys({plain, missing, nested}));
  EXPECT_EQ(modelled(), missing);
}

TEST_F(DbModelerInstancesTest, ModificationWithoutARootDatabaseChangesNothing) {
  ApiKey a = fileInstance();
  modeler().addToOriginalLocalInstances(a);
  modeler().setModelingInstance(a);
  // Without the root database the source document can't be looked up. The same modelled and
  // changed file instance is accepted in the test of applied modifications above, so the refusal
  // here comes from this step.
  mgr().resetRootDatabaseRef();
  EXPECT_FALSE(modeler().instanceModificationApplied(a));
  EXPECT_EQ(membership(a), "changed+original");
  EXPECT_EQ(modelled(), a);
}

// ---------------------------------------------------------------- copies, table growth

TEST_F(DbModelerInstancesTest, CopiesAreIndependent) {
  ApiKey a = localInstance(), b = localInstance();
  modeler().addToOriginalLocalInstances(a);
  modeler().setModelingInstance(b);
  modeler().setFreeze(Modeler::freezeDeletedDocuments, true);
  modeler().setShouldRemoveRootDocumentFolder(false);

  Modeler copy(modeler());
  Modeler assigned;
  assigned = modeler();
  modeler().removeFromOriginalLocalInstances(a);
  modeler().removeFromChangedInstances(b);
  modeler().setModelingInstance(kRoot);
  modeler().setFreeze(Modeler::freezeAll, false);

  for (Modeler* m : {&copy, &assigned}) {
    EXPECT_EQ(Peer::membership(*m, a), "original+unchanged");
    EXPECT_EQ(Peer::membership(*m, b), "changed");
    EXPECT_TRUE(m->isCurrentModelingInstance(b));
    EXPECT_EQ(Peer::freezeFlags(*m).to_ulong(), 2u);
    EXPECT_FALSE(m->shouldRemoveRootDocumentFolder());
  }
}

// A table grows just before a new key goes in, when it already holds more than three entries per
// bucket, and takes its current number of entries as the new bucket count. Keys start at 1 because
// 0 is the root, which neither table accepts.
TEST_F(DbModelerInstancesTest, TablesGrowOnlyPastThreeEntriesPerBucket) {
  Modeler m;
  auto add = [&m](int from, int to) {
    for (int i = from; i <= to; ++i) {
      // Registration has to come first: becoming changed drops the editing state, so the other
      // order would leave the state table without the new keys.
      m.addToChangedInstances(ApiKey(i));
      m.setInstanceEditingState(ApiKey(i), Modeler::editingInProgress);
    }
  };
  add(1, 193);  // 193 > 3 * 64 entries, but growth waits for the next new key
  EXPECT_EQ(Peer::changedBuckets(m), 64u);
  EXPECT_EQ(Peer::editingStateBuckets(m), 64u);
  add(1, 193);  // keys already present never grow a table
  EXPECT_EQ(Peer::changedBuckets(m), 64u);
  EXPECT_EQ(Peer::editingStateBuckets(m), 64u);
  // Key 193 found 192 entries, which is not more than 3 * 64. Key 194 finds 193, so the table
  // grows to 193 buckets before taking it.
  add(194, 194);
  EXPECT_EQ(Peer::changedBuckets(m), 193u);
  EXPECT_EQ(Peer::editingStateBuckets(m), 193u);
  add(195, 580);
  EXPECT_EQ(Peer::changedBuckets(m), 193u);
  // The limit is now 3 * 193 = 579. Key 580 found exactly 579 entries and caused no growth; key
  // 581 finds 580 and makes the table 580 buckets wide.
  add(581, 581);
  EXPECT_EQ(Peer::changedBuckets(m), 580u);
  RWClassicTValOrderedVector<ApiKey> out;
  m.getChangedInstances(out);
  // All keys are still listed after growing twice, so none was lost when entries moved to new
  // buckets.
  EXPECT_EQ(out.entries(), 581u);

  RWClassicTValOrderedVector<ApiKey> ten;
  for (int i = 1; i <= 10; ++i) ten.append(ApiKey(i));
  // A replacement sizes both tables by the list it is given, so ten keys make ten buckets, fewer
  // than the 64 of a new modeler.
  m.setOriginalLocalInstances(ten, true);
  EXPECT_EQ(Peer::originalBuckets(m), 10u);
  EXPECT_EQ(Peer::unchangedOriginalBuckets(m), 10u);
}

}  // namespace
