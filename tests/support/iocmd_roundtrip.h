// A host-like reader and writer of whole databases, for the round-trip tests and the navigation
// benchmark. Header-only (the benchmark includes it without the test support library).
//
// Stored form (the host's own; the library fixes only what each piece hands the indexed file):
//   database := node-object domain
//   domain   := header-object count:int child*count
//   child    := pair(type:int, relative key)  node-object [domain, when the node is a domain]
// A node object carries the node's derived commands (identifiers); a header object carries the
// key generator, the header's buffer and the contains-instance-managers flag.
//
// Every node's work is done by an action that the installed IoRtActionManager hands out through
// the node's createWriter / createReader, as a host's actions would.
#ifndef MODELDB_TESTS_SUPPORT_IOCMD_ROUNDTRIP_H
#define MODELDB_TESTS_SUPPORT_IOCMD_ROUNDTRIP_H

#include <memory>
#include <streambuf>
#include <string>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIOCommands.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbNode.h"

// Faults a writer can build into its output, to make files that are well formed as indexed
// files but wrong as databases. Nodes and domains are numbered in write order from 0 (the
// database is domain 0).
struct IoRtFaults {
  static constexpr DbNode::Type kUnknownType = static_cast<DbNode::Type>(97);

  int unknownTypeAtNode = -1;    // this node is announced with a type no class is registered for
  int repeatKeyAtNode = -1;      // this node is announced under its previous sibling's key
  int extraChildInDomain = -1;   // this domain announces one child more than it writes
};

// The surrounding action of one read or one write: the file, the faults, the first failure.
class IoRtContext : public DbAction {
 public:
  static constexpr unsigned kMaxDepth = 64;

  explicit IoRtContext(IdxOFile& out, IoRtFaults const& faults = IoRtFaults())
      : out(&out), faults(faults) {}
  explicit IoRtContext(IdxIFile& in) : in(&in) {}

  void applyObserverAct(ApiBaseObserverAct*) override {}

  // Records the first failure and reports it, unless the indexed file already reported its
  // own failure. Always false.
  bool fail(std::string const& what) {
    if (error.empty()) {
      error = what;
      const bool fileReported = (out && !out->good()) || (in && !in->good());
      if (!fileReported) {
        apiErr << ApiErrCode("IORT") << ApiErrPosition(__FILE__, "IoRtContext::fail", __LINE__)
               << ApiErrMessage::Error << what << endErr;
      }
    }
    return false;
  }

  IdxOFile* out = nullptr;
  IdxIFile* in = nullptr;
  IoRtFaults faults;
  int nodesWritten = 0;
  int domainsWritten = 0;
  unsigned depth = 0;
  std::string error;
};

// One node's share of a read or write.
class IoRtStep : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct*) override {}
  virtual bool run() = 0;
};

namespace iort {

inline IoRtStep* stepOf(RTAutoPtr<DbAction> const& action) {
  return dynamic_cast<IoRtStep*>(action.get());
}

// The header of `d` for reading into it. Domains hand out only a const header; the host that
// restores a domain owns it, so the header is not a const object.
inline DbDomainHeader& mutableHeader(DbDomain const& d) {
  return const_cast<DbDomainHeader&>(d.header());
}

}  // namespace iort

class IoRtWriter : public IoRtStep {
 public:
  IoRtWriter(DbNode const& node, IoRtContext& ctx) : node_(node), ctx_(ctx) {}

  bool run() override {
    IdxOFile& f = *ctx_.out;
    f << node_;
    if (!f.good()) return ctx_.fail("writing a node failed: " + f.errorMessage());
    if (!node_.isDomain()) return true;
    DbDomain const* d = dynamic_cast<DbDomain const*>(&node_);
    if (!d) return ctx_.fail("a node that calls itself a domain is none");
    return writeDomain(*d);
  }

 private:
  bool writeDomain(DbDomain const& d) {
    IdxOFile& f = *ctx_.out;
    const int domainNo = ctx_.domainsWritten++;
    f << d.header();
    int count = static_cast<int>(d.numOfNodes());
    if (domainNo == ctx_.faults.extraChildInDomain) ++count;
    f << count;
    // The walk changes nothing; createIterator is not const because it hands out non-const
    // nodes.
    std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
    ApiKey previous;
    while (it->next()) {
      DbNode const& child = *it->curr();
      const int nodeNo = ctx_.nodesWritten++;
      ApiKey relative = child.key().subKey(d.key());
      if (nodeNo == ctx_.faults.unknownTypeAtNode) {
        writePair(IoRtFaults::kUnknownType, relative);
      } else if (nodeNo == ctx_.faults.repeatKeyAtNode && !previous.isNull()) {
        writePair(child.writeType(), previous);
      } else {
        child.writeTypeAndKey(f, d);
      }
      previous = relative;
      RTAutoPtr<DbAction> writer = child.createWriter(ctx_);
      IoRtStep* step = iort::stepOf(writer);
      if (!step) return ctx_.fail("no writer for a node");
      if (!step->run()) return false;
    }
    return f.good() || ctx_.fail("writing a domain failed: " + f.errorMessage());
  }

  void writePair(DbNode::Type type, ApiKey key) {
    IdxSpecificPair<DbNode::Type, ApiKey> pair(type, key);
    *ctx_.out << pair;
  }

  DbNode const& node_;
  IoRtContext& ctx_;
};

class IoRtReader : public IoRtStep {
 public:
  IoRtReader(DbNode& node, IoRtContext& ctx) : node_(node), ctx_(ctx) {}

  bool run() override {
    IdxIFile& f = *ctx_.in;
    f >> node_;
    if (!f.good()) return ctx_.fail("reading a node failed: " + f.errorMessage());
    if (!node_.isDomain()) return true;
    DbDomain* d = dynamic_cast<DbDomain*>(&node_);
    if (!d) return ctx_.fail("a node that calls itself a domain is none");
    if (ctx_.depth >= IoRtContext::kMaxDepth) return ctx_.fail("domains nested too deep");
    ++ctx_.depth;
    const bool ok = readDomain(*d);
    --ctx_.depth;
    return ok;
  }

 private:
  bool readDomain(DbDomain& d) {
    IdxIFile& f = *ctx_.in;
    f >> iort::mutableHeader(d);
    int count = -1;
    f >> count;
    if (!f.good()) return ctx_.fail("reading a domain header failed: " + f.errorMessage());
    if (count < 0) return ctx_.fail("a negative child count");
    for (int i = 0; i < count; ++i) {
      DbNode::Type type = DbNode::Type(0);
      ApiKey relative;
      IdxSpecificPair<DbNode::Type, ApiKey> pair(type, relative);
      f >> pair;
      if (!f.good()) return ctx_.fail("reading a node's type and key failed: " + f.errorMessage());
      if (relative.length() != 1) return ctx_.fail("a child's key is not one component");
      ApiKey key(relative);
      key.prepend(d.key());
      DbNode* child = d.create(type, key);
      if (!child) {
        return ctx_.fail("no node of type " + std::to_string(static_cast<int>(type)) +
                         " can be made under proto key " +
                         std::to_string(relative.protoNodeKey().value()));
      }
      RTAutoPtr<DbAction> reader = child->createReader(ctx_);
      IoRtStep* step = iort::stepOf(reader);
      if (!step) return ctx_.fail("no reader for a node");
      if (!step->run()) return false;
    }
    return true;
  }

  DbNode& node_;
  IoRtContext& ctx_;
};

// Hands out an IoRtWriter / IoRtReader for every node class. Installed while it lives.
class IoRtActionManager : public DbActionManager {
 public:
  RTAutoPtr<DbAction> createNodeReader(DbNode& n, DbAction& a) override { return reader(n, a); }
  RTAutoPtr<DbAction> createNodeWriter(DbNode const& n, DbAction& a) override {
    return writer(n, a);
  }
  RTAutoPtr<DbAction> createObjReader(DbObj& o, DbAction& a) override { return reader(o, a); }
  RTAutoPtr<DbAction> createObjWriter(DbObj const& o, DbAction& a) override {
    return writer(o, a);
  }
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const& d, DbAction& a) override {
    return writer(d, a);
  }
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& i, DbAction& a) override {
    return reader(i, a);
  }
  // A foreign node is written under the type it stands for, so it is read back as a node of
  // that type; nothing here reads into a foreign node.
  RTAutoPtr<DbAction> createForeignReader(DbForeign& f, DbAction& a) override {
    return reader(f, a);
  }
  RTAutoPtr<DbAction> createForeignWriter(DbForeign const& f, DbAction& a) override {
    return writer(f, a);
  }

 private:
  static RTAutoPtr<DbAction> reader(DbNode& n, DbAction& a) {
    IoRtContext* ctx = dynamic_cast<IoRtContext*>(&a);
    return RTAutoPtr<DbAction>(ctx ? new IoRtReader(n, *ctx) : nullptr);
  }
  static RTAutoPtr<DbAction> writer(DbNode const& n, DbAction& a) {
    IoRtContext* ctx = dynamic_cast<IoRtContext*>(&a);
    return RTAutoPtr<DbAction>(ctx ? new IoRtWriter(n, *ctx) : nullptr);
  }
};

// Writes `db` into `file` (not closed here). False, with `error` set, when a part failed.
// REQUIRES: an IoRtActionManager is installed.
inline bool ioRtWriteDatabase(DbDatabase const& db, IdxOFile& file,
                              IoRtFaults const& faults = IoRtFaults(),
                              std::string* error = nullptr) {
  DbDatabaseIdxWriter writer(db);
  file.setWriter(&writer);
  IoRtContext ctx(file, faults);
  RTAutoPtr<DbAction> action = db.createWriter(ctx);
  IoRtStep* step = iort::stepOf(action);
  bool ok = step ? step->run() : ctx.fail("no writer for the database");
  file.setWriter(nullptr);
  if (error) *error = ctx.error;
  return ok;
}

// Empties `db`, then reads it from `file`. On any failure `db` is emptied again (every node
// read so far is destroyed and leaves the identity maps), the failure is reported on apiErr
// (by the indexed file or here) and the result is false with `error` set.
// REQUIRES: an IoRtActionManager is installed.
inline bool ioRtReadDatabase(DbDatabase& db, IdxIFile& file, std::string* error = nullptr) {
  db.reset();
  IoRtContext ctx(file);
  bool ok = false;
  if (!file.good()) {
    ctx.fail("the file cannot be read: " + file.errorMessage());
  } else {
    RTAutoPtr<DbAction> action = db.createReader(ctx);
    IoRtStep* step = iort::stepOf(action);
    ok = step ? step->run() : ctx.fail("no reader for the database");
    if (ok && !file.atEnd()) ok = ctx.fail("data after the database");
  }
  if (!ok) db.reset();
  if (error) *error = ctx.error;
  return ok;
}

#endif  // MODELDB_TESTS_SUPPORT_IOCMD_ROUNDTRIP_H
