/*
 * Writes and reads a database depth first, one action per node. The entry points make a Context
 * holding the file and ask the database for its action; the installed StoreActions answers with a
 * Writer or Reader bound to that Context. Each action handles its node's own data, then, for a
 * domain, the header, the child count and the children, whose actions it requests in the same way.
 * Both sides must keep the same field order, since the stream is read strictly in sequence.
 */
#include "BenchStore.h"

#include <memory>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>

#include "DbDatabase.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIOCommands.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbObj.h"

namespace bench {
namespace {

// The database itself counts as one level: 64 nested domains are read, and a 65th finds depth at
// 64 and is refused.
constexpr unsigned kMaxDepth = 64;

// The surrounding action of one read or one write: the file and the first failure.
class Context : public DbAction {
 public:
  // A Context serves one direction and leaves the other pointer null. Writer uses out and Reader
  // uses in without checking, so the action must match the direction.
  explicit Context(IdxOFile& out) : out(&out) {}
  explicit Context(IdxIFile& in) : in(&in) {}
  void applyObserverAct(ApiBaseObserverAct*) override {}

  // Keeps the first message, so the innermost cause survives while callers unwind. Returning false
  // lets a caller record and leave in one statement.
  bool fail(std::string const& what) {
    if (error.empty()) error = what;
    return false;
  }

  IdxOFile* out = nullptr;
  IdxIFile* in = nullptr;
  unsigned depth = 0;
  std::string error;
};

// One node's share of a read or a write.
class Step : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct*) override {}
  // False means the Context already holds a message, so callers pass it up without adding one.
  virtual bool run() = 0;
};

// Null both for an empty pointer and for an action that is not a Step. The RTAutoPtr keeps
// ownership and must outlive the returned pointer.
Step* stepOf(RTAutoPtr<DbAction> const& action) { return dynamic_cast<Step*>(action.get()); }

class Writer : public Step {
 public:
  Writer(DbNode const& node, Context& ctx) : node_(node), ctx_(ctx) {}

  bool run() override {
    IdxOFile& f = *ctx_.out;
    f << node_;
    if (!f.good()) return ctx_.fail("writing a node failed: " + f.errorMessage());
    if (!node_.isDomain()) return true;
    DbDomain const* d = dynamic_cast<DbDomain const*>(&node_);
    return d ? writeDomain(*d) : ctx_.fail("a node that calls itself a domain is none");
  }

 private:
  bool writeDomain(DbDomain const& d) {
    IdxOFile& f = *ctx_.out;
    f << d.header();
    // The reader loops by this count because no end mark follows the children, so it must equal
    // the number of nodes the iterator yields.
    f << static_cast<int>(d.numOfNodes());
    // createIterator is not const because it hands out non-const nodes; the walk changes
    // nothing.
    std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
    while (it->next()) {
      DbNode const& child = *it->curr();
      child.writeTypeAndKey(f, d);
      RTAutoPtr<DbAction> writer = child.createWriter(ctx_);
      Step* step = stepOf(writer);
      if (!step) return ctx_.fail("no writer for a node");
      if (!step->run()) return false;
    }
    // Catches a failed header or count in a domain without children, where the loop never looks at
    // the stream.
    return f.good() || ctx_.fail("writing a domain failed: " + f.errorMessage());
  }

  DbNode const& node_;
  Context& ctx_;
};

class Reader : public Step {
 public:
  Reader(DbNode& node, Context& ctx) : node_(node), ctx_(ctx) {}

  bool run() override {
    IdxIFile& f = *ctx_.in;
    f >> node_;
    if (!f.good()) return ctx_.fail("reading a node failed: " + f.errorMessage());
    if (!node_.isDomain()) return true;
    DbDomain* d = dynamic_cast<DbDomain*>(&node_);
    if (!d) return ctx_.fail("a node that calls itself a domain is none");
    if (ctx_.depth >= kMaxDepth) return ctx_.fail("domains nested too deep");
    ++ctx_.depth;
    const bool ok = readDomain(*d);
    --ctx_.depth;
    return ok;
  }

 private:
  bool readDomain(DbDomain& d) {
    IdxIFile& f = *ctx_.in;
    // The reader restores the header it owns; domains hand out only a const one.
    DbDomain const& constDomain = d;
    f >> const_cast<DbDomainHeader&>(constDomain.header());
    // Zero is a valid count, so the starting value is one that the check below rejects.
    int count = -1;
    f >> count;
    if (!f.good()) return ctx_.fail("reading a domain header failed: " + f.errorMessage());
    if (count < 0) return ctx_.fail("a negative child count");
    for (int i = 0; i < count; ++i) {
      DbNode::Type type = DbNode::Type(0);
      ApiKey relative;
      IdxSpecificPair<DbNode::Type, ApiKey> pair(type, relative);
      f >> pair;
      if (!f.good()) return ctx_.fail("reading a child's type and key failed");
      // The stored key is relative to the parent, so a direct child has a single component; the
      // parent's key is put in front to form the full one.
      if (relative.length() != 1) return ctx_.fail("a child's key is not one component");
      ApiKey key(relative);
      key.prepend(d.key());
      // The child is created in its domain before its own data is read. If that read fails, the
      // partial tree stays until readDatabase resets it.
      DbNode* child = d.create(type, key);
      if (!child) return ctx_.fail("a child could not be made");
      RTAutoPtr<DbAction> reader = child->createReader(ctx_);
      Step* step = stepOf(reader);
      if (!step) return ctx_.fail("no reader for a node");
      if (!step->run()) return false;
    }
    return true;
  }

  DbNode& node_;
  Context& ctx_;
};

// Gives an empty pointer when the surrounding action is not a Context, which the caller reports as
// a missing reader.
RTAutoPtr<DbAction> reader(DbNode& n, DbAction& a) {
  Context* ctx = dynamic_cast<Context*>(&a);
  return RTAutoPtr<DbAction>(ctx ? new Reader(n, *ctx) : nullptr);
}

RTAutoPtr<DbAction> writer(DbNode const& n, DbAction& a) {
  Context* ctx = dynamic_cast<Context*>(&a);
  return RTAutoPtr<DbAction>(ctx ? new Writer(n, *ctx) : nullptr);
}


}  // namespace

// The hooks share two helpers because every argument converts to DbNode; whether children follow
// is decided in run, not by the hook called.
RTAutoPtr<DbAction> StoreActions::createNodeReader(DbNode& n, DbAction& a) { return reader(n, a); }
RTAutoPtr<DbAction> StoreActions::createNodeWriter(DbNode const& n, DbAction& a) {
  return writer(n, a);
}
RTAutoPtr<DbAction> StoreActions::createObjReader(DbObj& o, DbAction& a) { return reader(o, a); }
RTAutoPtr<DbAction> StoreActions::createObjWriter(DbObj const& o, DbAction& a) {
  return writer(o, a);
}
RTAutoPtr<DbAction> StoreActions::createDatabaseWriter(DbDatabase const& d, DbAction& a) {
  return writer(d, a);
}
RTAutoPtr<DbAction> StoreActions::createInstanceMgrReader(DbInstanceMgr& i, DbAction& a) {
  return reader(i, a);
}
// A foreign node is written under the type it stands for and read back as a node of that type.
RTAutoPtr<DbAction> StoreActions::createForeignReader(DbForeign& f, DbAction& a) {
  return reader(f, a);
}
RTAutoPtr<DbAction> StoreActions::createForeignWriter(DbForeign const& f, DbAction& a) {
  return writer(f, a);
}

bool writeDatabase(DbDatabase const& db, IdxOFile& file, std::string* error) {
  DbDatabaseIdxWriter idxWriter(db);
  file.setWriter(&idxWriter);
  Context ctx(file);
  RTAutoPtr<DbAction> action = db.createWriter(ctx);
  Step* step = stepOf(action);
  const bool ok = step ? step->run() : ctx.fail("no writer for the database");
  // The file outlives the local idxWriter, so it must be detached on failure as well as success.
  file.setWriter(nullptr);
  if (error) *error = ctx.error;
  return ok;
}

bool readDatabase(DbDatabase& db, IdxIFile& file, std::string* error) {
  // Comes before the file check, so even an unreadable file leaves the database empty.
  db.reset();
  Context ctx(file);
  bool ok = false;
  if (!file.good()) {
    ctx.fail("the file cannot be read: " + file.errorMessage());
  } else {
    RTAutoPtr<DbAction> action = db.createReader(ctx);
    Step* step = stepOf(action);
    ok = step ? step->run() : ctx.fail("no reader for the database");
    // A complete tree followed by more data counts as a failure, and the reset below then discards
    // what was read.
    if (ok && !file.atEnd()) ok = ctx.fail("data after the database");
  }
  if (!ok) db.reset();
  // Also assigned on success, which clears any older text in the caller's string.
  if (error) *error = ctx.error;
  return ok;
}

}  // namespace bench
