// Deleted and reverted instances, the save update and the documents a save must delete,
// walked as a user's sessions over a root database whose instances have local (type 12) and
// file source documents.

#include <functional>
#include <string>
#include <vector>

#include "support/modeler_fixture.h"

namespace {

using Modeler = DbDatabaseDocumentModeler;

// Walks instances through registration, deletion, revert, restore and save, and after the steps
// compares three views of the modeler: the sets holding an instance (membership), the documents
// recorded as deleted (deleted) and the documents a save has to delete (toDelete), with
// toBeDeleted answering for a single instance. Deletions and reverts stage a result that
// updateOnSave settles, so for original instances the expectations before and after that call
// differ. The host's part, giving an instance a new source, is played by setSource, and its place
// among the modeler calls matters.
const ApiKey kRoot(0);

// local() registers nothing with the modeler: a type 12 source alone puts an instance in none of
// the sets. original() adds the registration, after which the instance is held as original and
// unchanged.
class DbModelerSaveTest : public DbModelerTest {
 protected:
  // An instance with the local document `doc` as its source.
  ApiKey local(std::string const& doc) { return addInstance(dbTestLocalDoc(doc)); }
  // The same, made original local.
  ApiKey original(std::string const& doc) {
    ApiKey key = local(doc);
    modeler().addToOriginalLocalInstances(key);
    return key;
  }
};

// The instances take different routes through one save, so the test also shows that handling one
// of them does not disturb the others.
TEST_F(DbModelerSaveTest, SessionOfModellingRevertingDeletingAndSaving) {
  ApiKey a = local("a1"), b = local("b1"), c = local("c1");
  ApiKey d = addInstance(dbTestDoc("d"));  // not local: a file document
  ApiKey e = local("e1");
  ASSERT_TRUE(modeler().setOriginalLocalInstances(keyList({a, b, c}), true));

  // The user models a, changes d, makes e local without changing it, reverts b (the host
  // hands in the document it reverted and gives the instance a new one) and deletes c.
  ASSERT_TRUE(modeler().setModelingInstance(a));
  // d has a file source, yet registering it as changed is enough to get its document listed for
  // deletion below.
  ASSERT_TRUE(modeler().addToChangedInstances(d));
  ASSERT_TRUE(modeler().addLocalInstancesWithNoChange(keyList({e})));
  // The document handed in has the name of b's current source. Setting b2 comes afterwards, so the
  // current source now differs from the first reverted document, and that difference is what puts
  // b2 on the list below.
  ASSERT_TRUE(modeler().addToRevertedDocuments(b, dbTestLocalDoc("b1")));
  setSource(b, dbTestLocalDoc("b2"));
  ASSERT_TRUE(modeler().addToDeletedDocuments(c));

  // Only setModelingInstance was called for a; making an instance the modelled one also registers
  // it as changed.
  EXPECT_EQ(membership(a), "changed+original");
  // b and c stay original but have left the unchanged set that a fresh original is in.
  EXPECT_EQ(membership(b), "original");
  EXPECT_EQ(membership(c), "original");
  EXPECT_EQ(membership(d), "changed");
  EXPECT_EQ(membership(e), "noChange");
  EXPECT_EQ(deleted(), Names({"c1"}));
  // Originals keep their documents, except b, which a revert gave a new one; the first
  // reverted document of an original instance is its own until the save.
  EXPECT_EQ(toDelete(), Names({"b2", "d"}));
  EXPECT_FALSE(toBeDeleted(a));
  EXPECT_FALSE(toBeDeleted(b));
  // The two queries differ until the save: c counts as to be deleted, while c1 is not in
  // toDelete() because c is still original.
  EXPECT_TRUE(toBeDeleted(c));
  EXPECT_TRUE(toBeDeleted(d));
  // e is local but not original, so it would go; e1 is still missing from toDelete() because e was
  // registered as having no change.
  EXPECT_TRUE(toBeDeleted(e));

  // The save settles what was staged: c stops being original, and e, local without change, becomes
  // an unchanged original and so is no longer to be deleted.
  ASSERT_TRUE(modeler().updateOnSave());

  EXPECT_EQ(membership(a), "changed+original");
  EXPECT_EQ(membership(b), "original");
  EXPECT_EQ(membership(c), "none") << "a deleted instance is no longer original after a save";
  EXPECT_EQ(membership(d), "changed");
  EXPECT_EQ(membership(e), "original+unchanged+noChange");
  EXPECT_EQ(originals(), Keys({a, b, e}));
  EXPECT_EQ(changed(), Keys({a, d}));
  EXPECT_TRUE(modeler().isCurrentModelingInstance(a)) << "saving keeps the modelled instance";
  EXPECT_EQ(deleted(), Names({"c1"})) << "saving keeps the deleted documents";
  // c1 appears now that c is not original. d is unchanged by the save. For b the entry flips from
  // b2 to b1: b2 has become its own document, and the reverted b1 is left to delete.
  EXPECT_EQ(toDelete(), Names({"c1", "d", "b1"}));
  EXPECT_FALSE(toBeDeleted(a));
  EXPECT_FALSE(toBeDeleted(b));
  EXPECT_TRUE(toBeDeleted(c));
  EXPECT_TRUE(toBeDeleted(d));
  EXPECT_FALSE(toBeDeleted(e));

  // A second save moves nothing more.
  ASSERT_TRUE(modeler().updateOnSave());
  EXPECT_EQ(toDelete(), Names({"c1", "d", "b1"}));

  // Restoring c makes it a changed (new) instance whose document is still to be deleted.
  ASSERT_TRUE(modeler().restoreInstance(c));
  // The save had already taken c out of the originals, so restoring cannot bring that back.
  // Without a save in between, a restored original is changed and original, as a later test shows.
  EXPECT_EQ(membership(c), "changed");
  EXPECT_TRUE(deleted().empty());
  EXPECT_TRUE(toBeDeleted(c));
  // c1 is no longer recorded as deleted, but it stays on the list as the source of a changed
  // instance that is not original.
  EXPECT_EQ(toDelete(), Names({"c1", "d", "b1"}));
}

// While deletions are frozen the call still returns true, so its result does not tell a caller
// whether anything was recorded. The same call after unfreezing moves the instance out of the
// changed set and records a1.
TEST_F(DbModelerSaveTest, FrozenDeletionKeepsTheInstanceChanged) {
  ApiKey a = local("a1");
  modeler().addToChangedInstances(a);
  modeler().setFreeze(Modeler::freezeDeletedDocuments, true);
  EXPECT_TRUE(modeler().addToDeletedDocuments(a));
  EXPECT_EQ(membership(a), "changed");
  EXPECT_TRUE(deleted().empty());

  modeler().setFreeze(Modeler::freezeDeletedDocuments, false);
  EXPECT_TRUE(modeler().addToDeletedDocuments(a));
  EXPECT_EQ(membership(a), "none");
  EXPECT_EQ(deleted(), Names({"a1"}));
}

// The instance was never registered with the modeler. Success here means that the call went
// through, not that a document was recorded.
TEST_F(DbModelerSaveTest, DeletingAnInstanceThatIsNotLocalRecordsNothing) {
  ApiKey a = local("a1");
  EXPECT_TRUE(modeler().addToDeletedDocuments(a));
  EXPECT_TRUE(deleted().empty());
  EXPECT_TRUE(toBeDeleted(a)) << "not original, so its document would go";
  EXPECT_TRUE(toDelete().empty()) << "but it is not local";
}

// A deleted or reverted instance leaves the changed set, so it cannot remain the modelled one. The
// kind of document handed to a revert makes no difference to this.
TEST_F(DbModelerSaveTest, DeletingOrRevertingTheModelledInstanceSwitchesToRoot) {
  struct Row {
    char const* name;
    std::function<bool(Modeler&, ApiKey const&)> op;
  };
  const std::vector<Row> rows = {
      {"delete", [](Modeler& m, ApiKey const& k) { return m.addToDeletedDocuments(k); }},
      {"revert to a local document",
       [](Modeler& m, ApiKey const& k) { return m.addToRevertedDocuments(k, dbTestLocalDoc("r")); }},
      {"revert to a file document",
       [](Modeler& m, ApiKey const& k) { return m.addToRevertedDocuments(k, dbTestDoc("r")); }},
  };
  for (Row const& r : rows) {
    SCOPED_TRACE(r.name);
    // A new instance per row keeps the state left by the previous operation out of the next one.
    ApiKey k = local("m1");
    modeler().setModelingInstance(k);
    EXPECT_TRUE(r.op(modeler(), k));
    EXPECT_TRUE(modeler().isCurrentModelingInstance(kRoot));
  }
}

// False reports that no document could be recorded, not that nothing happened: the local state
// ends all the same, and a caller must not read the result as a rollback.
TEST_F(DbModelerSaveTest, DeletionWhoseDocumentCannotBeFoundStillEndsTheLocalState) {
  ApiKey missing(4711);
  ApiKey plain = addPlainNode();
  ApiKey a = original("a1");
  for (ApiKey const& k : {missing, plain}) {
    modeler().addToChangedInstances(k);
    modeler().setModelingInstance(k);
    EXPECT_FALSE(modeler().addToDeletedDocuments(k));
    EXPECT_EQ(membership(k), "none");
    EXPECT_TRUE(modeler().isCurrentModelingInstance(kRoot));
  }
  // This comes last because a had to be set up while the root database was still there.
  mgr().resetRootDatabaseRef();
  EXPECT_FALSE(modeler().addToDeletedDocuments(a));
  // a began as original and unchanged. The failed deletion took it out of the unchanged set and
  // left it original, the same sets as after a deletion that succeeds.
  EXPECT_EQ(membership(a), "original");
  EXPECT_TRUE(deleted().empty());
}

// One document is kept per deleted instance, so the later a2 takes the place of a1 instead of
// joining it.
TEST_F(DbModelerSaveTest, DeletingTwiceReplacesTheRecordedDocument) {
  ApiKey a = local("a1");
  modeler().addToChangedInstances(a);
  modeler().addToDeletedDocuments(a);
  setSource(a, dbTestLocalDoc("a2"));
  // The first deletion ended the local state, and deleting an instance that is not local records
  // nothing. Without registering it again, a2 would not be recorded.
  modeler().addToChangedInstances(a);
  modeler().addToDeletedDocuments(a);
  EXPECT_EQ(deleted(), Names({"a2"}));
}

// Restoring undoes the recorded deletion but brings the instance back as changed, not as the
// unchanged original it was.
TEST_F(DbModelerSaveTest, RestoringMakesADeletedOriginalChanged) {
  ApiKey a = original("a1"), never = original("n1");
  ASSERT_TRUE(modeler().addToDeletedDocuments(a));
  EXPECT_TRUE(toBeDeleted(a));
  EXPECT_TRUE(modeler().restoreInstance(a));
  EXPECT_EQ(membership(a), "changed+original");
  EXPECT_TRUE(deleted().empty());
  EXPECT_FALSE(toBeDeleted(a));

  // Restoring an instance that was not deleted succeeds and leaves its sets alone; the root key is
  // accepted in the same way.
  EXPECT_TRUE(modeler().restoreInstance(never));
  EXPECT_EQ(membership(never), "original+unchanged");
  EXPECT_TRUE(modeler().restoreInstance(kRoot));
  EXPECT_TRUE(changed().count(a));
}

// A revert ends the changed state whatever document it is given, but a file document is not kept.
// There is then nothing for the save to turn into an entry, unlike a revert with a local document.
TEST_F(DbModelerSaveTest, RevertingWithAFileDocumentRecordsNoDocument) {
  ApiKey a = original("a1");
  modeler().addToChangedInstances(a);
  EXPECT_TRUE(modeler().addToRevertedDocuments(a, dbTestDoc("file")));
  EXPECT_EQ(membership(a), "original");
  EXPECT_TRUE(toDelete().empty());
  modeler().updateOnSave();
  EXPECT_TRUE(toDelete().empty());
  // The root cannot be reverted, although restoring it is accepted.
  EXPECT_FALSE(modeler().addToRevertedDocuments(kRoot, dbTestLocalDoc("r")));
}

// What decides for a changed instance is whether it is original: n1 is listed as soon as its
// instance is changed, while o1 stays off the list before and after the change.
TEST_F(DbModelerSaveTest, NewChangedInstanceIsDeletedAndUnchangedOriginalIsNot) {
  ApiKey fresh = local("n1"), kept = original("o1");
  modeler().addToChangedInstances(fresh);
  EXPECT_EQ(toDelete(), Names({"n1"}));
  EXPECT_TRUE(toBeDeleted(fresh));
  EXPECT_FALSE(toBeDeleted(kept));
  modeler().addToChangedInstances(kept);
  EXPECT_EQ(toDelete(), Names({"n1"})) << "a changed original keeps its document too";
}

// Before the save d1, the first reverted document, still counts as the instance's own, so the
// replacement d2 is listed. The save makes d2 its own and leaves d1 to delete.
TEST_F(DbModelerSaveTest, RevertedOriginalListsItsNewDocumentBeforeSaveAndTheOldOneAfter) {
  ApiKey a = original("d1");
  modeler().addToRevertedDocuments(a, dbTestLocalDoc("d1"));
  setSource(a, dbTestLocalDoc("d2"));
  EXPECT_EQ(toDelete(), Names({"d2"}));
  modeler().updateOnSave();
  EXPECT_EQ(toDelete(), Names({"d1"}));
}

// Three reverts hand in o1, o1 and o2. Before the save the first entry is held back, which leaves
// o1 and o2; afterwards all three are listed. Entries are not merged by name, and separately built
// documents with the same name count as the same document when compared with the current source.
TEST_F(DbModelerSaveTest, RevertedOriginalKeepingTheRevertedDocumentListsOnlyLaterReverts) {
  ApiKey a = original("o1");
  modeler().addToRevertedDocuments(a, dbTestLocalDoc("o1"));
  EXPECT_TRUE(toDelete().empty()) << "the current document is the reverted one";
  modeler().addToRevertedDocuments(a, dbTestLocalDoc("o1"));
  modeler().addToRevertedDocuments(a, dbTestLocalDoc("o2"));
  EXPECT_EQ(toDelete(), Names({"o1", "o2"})) << "all but the first reverted document";
  modeler().updateOnSave();
  EXPECT_EQ(toDelete(), Names({"o1", "o1", "o2"})) << "a document handed twice is held twice";
}

// With no original state to protect it, n0 is listed at once, without a save. n1 is not listed,
// because the revert took the instance out of the changed set.
TEST_F(DbModelerSaveTest, RevertedNewInstanceListsEveryRevertedDocument) {
  ApiKey a = local("n1");
  modeler().addToChangedInstances(a);
  modeler().addToRevertedDocuments(a, dbTestLocalDoc("n0"));
  EXPECT_EQ(membership(a), "none");
  EXPECT_EQ(toDelete(), Names({"n0"}));
}

// One f1 comes from the revert and the other from the instance being changed again. The two
// sources are added up without removing duplicates, and the save alters neither since the instance
// is not original.
TEST_F(DbModelerSaveTest, ChangedInstanceRevertedToItsCurrentDocumentListsItTwice) {
  ApiKey a = local("f1");
  modeler().addToChangedInstances(a);
  modeler().addToRevertedDocuments(a, dbTestLocalDoc("f1"));
  modeler().addToChangedInstances(a);
  EXPECT_EQ(toDelete(), Names({"f1", "f1"}));
  modeler().updateOnSave();
  EXPECT_EQ(toDelete(), Names({"f1", "f1"}));
}

// Being original holds a1 back until the save ends that state. toBeDeleted already answers true
// before it.
TEST_F(DbModelerSaveTest, DeletedOriginalIsListedOnlyAfterTheSave) {
  ApiKey a = original("a1");
  modeler().addToDeletedDocuments(a);
  EXPECT_TRUE(toDelete().empty());
  EXPECT_TRUE(toBeDeleted(a));
  modeler().updateOnSave();
  EXPECT_EQ(toDelete(), Names({"a1"}));
  EXPECT_TRUE(toBeDeleted(a));
}

TEST_F(DbModelerSaveTest, DeletedInstanceWhoseNodeIsGoneStillListsItsRecordedDocument) {
  ApiKey a = local("a1");
  modeler().addToChangedInstances(a);
  modeler().addToDeletedDocuments(a);
  // The node goes after the deletion, since the deletion has to read the source document from it.
  // From here on a1 is known only from the modeler's record.
  ASSERT_TRUE(root().destroyNode(root().domainKeyToNode(a)));
  modeler().addToChangedInstances(a);  // e.g. re-registered by the host without a node
  EXPECT_EQ(toDelete(), Names({"a1"}));
}

// b is registered as changed too, but its editing state keeps it out of changed(), so a alone is
// expected. The save must leave that state as it is.
TEST_F(DbModelerSaveTest, SaveDoesNotTouchChangedStatesOrFreezeBits) {
  ApiKey a = local("a1"), b = local("b1");
  modeler().addToChangedInstances(a);
  modeler().addToChangedInstances(b);
  modeler().setInstanceEditingState(b, Modeler::editingHiddenFromChanges);
  modeler().setModelingInstance(a);
  modeler().setFreeze(Modeler::freezeAll, true);
  modeler().updateOnSave();
  EXPECT_EQ(changed(), Keys({a}));
  EXPECT_TRUE(modeler().isCurrentModelingInstance(a));
  // 3 is binary 11, so both freeze bits that freezeAll set are still there after the save.
  EXPECT_EQ(DbDatabaseDocumentModelerTestPeer::freezeFlags(modeler()).to_ulong(), 3u);
}

// The setter's result is not the stored flag: setting false returns true as well. The flag starts
// as true, and a save does not reset it.
TEST_F(DbModelerSaveTest, RootFolderFlagIsTheHostsOwn) {
  EXPECT_TRUE(modeler().shouldRemoveRootDocumentFolder());
  EXPECT_TRUE(modeler().setShouldRemoveRootDocumentFolder(false));
  EXPECT_FALSE(modeler().shouldRemoveRootDocumentFolder());
  modeler().updateOnSave();
  EXPECT_FALSE(modeler().shouldRemoveRootDocumentFolder());
  EXPECT_TRUE(modeler().setShouldRemoveRootDocumentFolder(true));
  EXPECT_TRUE(modeler().shouldRemoveRootDocumentFolder());
}

}  // namespace
