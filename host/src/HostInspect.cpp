/*
 * Turns a database into text and counts that can be compared and printed. hostWalk is the base: it
 * visits the database and then its nodes depth first, going down into instance managers but not
 * into the libraries they refer to. The summaries, the statistics and the two library listings are
 * visitors on top of it, and the library listings walk the databases they find as well.
 * hostCompare needs no database, just two lists of summaries.
 */
#include "host/HostInspect.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxBufferObject.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbInstanceMgr.h"
#include "DbIo.h"
#include "DbIterator.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "host/HostDocuments.h"
#include "host/HostModel.h"
#include "host/HostNodes.h"

std::string hostHexText(std::string_view bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string s;
  s.reserve(2 * bytes.size());
  // The bytes must be unsigned: a negative char shifted right would index before the digits. The
  // byte 175 gives "af".
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

namespace {

std::string number(double v) {
  char buf[32];
  // Seventeen significant digits tell any two different doubles apart, so a comparison of the
  // texts misses no change; 0.1 becomes 0.10000000000000001. The longest result, about 24
  // characters, fits the buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string positionText(HostPosition const& p) {
  return "(" + number(p.x) + "," + number(p.y) + "," + number(p.z) + ")";
}

// The stored form of every aspect, slot by slot in hierarchy order.
class AspectDigest : public DbApplyToConstAspect {
 public:
  // Without bytes only counts (statistics of large models).
  explicit AspectDigest(bool withBytes = true) : withBytes_(withBytes) {}
  std::string text;
  std::uint64_t count = 0;
  std::uint64_t foreign = 0;

 protected:
  void perform(DbObjAspect const& a) override {
    ++count;
    if (a.secondaryType() == DbObjAspect::foreignSecondaryType) ++foreign;
    if (!withBytes_) return;
    IdxBufferObject stored;
    stored.copySpecificData(a);
    // Uses the same write types that HostAspectWriter stores, so the digest reflects what a save
    // would put in the file.
    text += " aspect " + std::to_string(static_cast<int>(a.writeType())) + "/" +
            std::to_string(static_cast<int>(a.writeSecondaryType())) + "=" + hostHexText(stored.bytes());
  }

 private:
  bool withBytes_;
};

void walk(DbDomain const& d, unsigned depth,
          std::function<void(DbNode const&, unsigned)> const& visit) {
  // The iterator is made by a non-const method, though the walk changes nothing itself; the caller
  // owns it.
  std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
  while (it->next()) {
    DbNode const& n = *it->curr();
    visit(n, depth);
    // An instance manager is itself a domain. It is visited before its nodes, which get the next
    // depth.
    if (n.type() == DbNode::instanceManager) walk(static_cast<DbDomain const&>(n), depth + 1, visit);
  }
}

std::string domainText(DbDomain const& d) {
  auto* buf = dynamic_cast<IdxBuf*>(const_cast<DbDomainHeader&>(d.header()).getIStreamBuf());
  return " maxKey=" + std::to_string(d.header().keyGenerator().maxKey().value()) +
         " flag=" + std::to_string(static_cast<int>(d.header().doesContainInstanceMgrs())) +
         " buffer=" + (buf ? hostHexText(buf->str()) : std::string("?"));
}

// Whatever has no field of its own goes into `content`, so that hostCompare covers it with one
// string comparison. A property left out here goes unnoticed there.
HostNodeSummary summarize(DbNode const& n) {
  HostNodeSummary s;
  s.key = hostKeyText(n.key());
  s.type = hostTypeName(n);
  s.name = hostDisplayName(n).toUtf8();
  if (!n.globalUniqueId().isNull()) s.id = n.globalUniqueId().toString();
  s.relStringId = n.relStringId().std();
  if (auto const* named = dynamic_cast<HostNamed const*>(&n)) {
    s.content += "number=" + std::to_string(named->number()) + " at " + positionText(named->position());
  }
  if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
    s.content += " kind=" + std::to_string(static_cast<int>(item->kind())) +
                 " parent=" + std::to_string(item->parent().value());
  }
  if (auto const* obj = dynamic_cast<DbObj const*>(&n)) {
    AspectDigest digest;
    obj->applyToAspects(digest);
    s.content += digest.text;
  }
  if (n.type() == DbNode::instanceManager) {
    s.content += " source=" + hostDocumentName(static_cast<DbInstanceMgr const&>(n).sourceDatabaseDoc());
  }
  if (n.isDomain()) s.content += domainText(static_cast<DbDomain const&>(n));
  // A foreign node keeps its data per domain, so without a domain there is nothing to ask for.
  if (n.type() == DbNode::foreignNode && n.domain()) {
    if (DbForeignNodeData const* data = static_cast<DbForeign const&>(n).getLevelNodeData(*n.domain())) {
      for (std::size_t i = 0; i < data->nodeData().length(); ++i)
        s.content += " data=" + hostHexText(data->nodeData()[i].bytes());
    }
  }
  return s;
}

// Lists each library once, those the database uses directly before those found inside them. `out`
// also serves as the set of libraries seen: one already listed is not entered again, which ends
// the recursion when libraries are shared.
void collectLibraries(DbDatabase const& db, std::vector<ApiDocumentRef>& out) {
  std::vector<DbDatabase const*> found;
  hostWalk(db, [&](DbNode const& n, unsigned) {
    if (n.type() != DbNode::instanceManager) return;
    auto const& im = static_cast<DbInstanceMgr const&>(n);
    if (!im.hasSourceDatabase()) return;
    ApiDocumentRef const& doc = im.sourceDatabaseDoc();
    for (ApiDocumentRef const& known : out)
      if (known == doc) return;
    out.push_back(doc);
    found.push_back(&im.sourceDatabaseRef().database());
  });
  // Only the libraries this call added are followed; the walk above has finished, so `out` may
  // grow freely.
  for (DbDatabase const* lib : found) collectLibraries(*lib, out);
}

}  // namespace

std::string hostKeyText(ApiKey const& key) { return apiKeyText(key); }

std::string hostTypeName(DbNode const& node) {
  switch (static_cast<int>(node.type())) {
    case DbNode::externalDatabase:
    case DbNode::internalDatabase:
      return "database";
    case DbNode::instanceManager:
      return "instance";
    case DbNode::foreignNode:
      // Names the stored type, because type() is the same for all foreign nodes.
      return "foreign " + std::to_string(static_cast<int>(node.writeType()));
    default:
      break;
  }
  if (dynamic_cast<HostFrame const*>(&node)) return "frame";
  if (auto const* item = dynamic_cast<HostItem const*>(&node)) return HostItem::kindName(item->kind());
  return "node " + std::to_string(static_cast<int>(node.type()));
}

// The database has depth 0, its own nodes depth 1, and the nodes of an instance in it depth 2.
void hostWalk(DbDatabase const& db, std::function<void(DbNode const&, unsigned)> const& visit) {
  visit(db, 0);
  walk(db, 1, visit);
}

std::vector<HostNodeSummary> hostSummarize(DbDatabase const& db) {
  std::vector<HostNodeSummary> out;
  hostWalk(db, [&out](DbNode const& n, unsigned) { out.push_back(summarize(n)); });
  return out;
}

// Matches nodes by key, so the order of the two lists does not matter. Stops at the first
// difference; `difference` may be null.
bool hostCompare(std::vector<HostNodeSummary> const& a, std::vector<HostNodeSummary> const& b,
                 std::string* difference) {
  std::unordered_map<std::string, HostNodeSummary const*> other;
  for (HostNodeSummary const& s : b) other.emplace(s.key, &s);
  auto differ = [difference](std::string const& text) {
    if (difference) *difference = text;
    return false;
  };
  for (HostNodeSummary const& s : a) {
    auto it = other.find(s.key);
    if (it == other.end()) return differ("node " + s.key + " (" + s.type + ") is missing");
    HostNodeSummary const& t = *it->second;
    auto field = [&](const char* what, std::string const& x, std::string const& y) {
      return differ("node " + s.key + ": " + what + " '" + x + "' against '" + y + "'");
    };
    if (s.type != t.type) return field("type", s.type, t.type);
    if (s.name != t.name) return field("name", s.name, t.name);
    if (s.id != t.id) return field("identifier", s.id, t.id);
    if (s.relStringId != t.relStringId) return field("relative string id", s.relStringId, t.relStringId);
    if (s.content != t.content) return field("content", s.content, t.content);
    // Matched nodes leave the map, so what remains after the loop exists in `b` alone. A key that
    // comes twice in `a` finds nothing the second time and is reported as missing.
    other.erase(it);
  }
  // The map is unordered: with several extra nodes, which one is named is not fixed.
  if (!other.empty()) return differ("node " + other.begin()->first + " is not expected");
  if (difference) difference->clear();
  return true;
}

std::vector<ApiDocumentRef> hostLibraries(DbDatabase const& db) {
  std::vector<ApiDocumentRef> out;
  collectLibraries(db, out);
  return out;
}

// Counts instances over the database and each library once, not multiplied by nesting: two
// instances of A in the database and three of B inside A give A 2 and B 3, not 6.
std::vector<HostLibraryUse> hostLibraryUses(DbDatabase const& db) {
  std::vector<HostLibraryUse> uses;
  std::vector<DbDatabase const*> libraries;
  auto count = [&](DbDatabase const& in) {
    hostWalk(in, [&](DbNode const& n, unsigned) {
      if (n.type() != DbNode::instanceManager) return;
      auto const& im = static_cast<DbInstanceMgr const&>(n);
      if (!im.hasSourceDatabase()) return;
      DbDatabase const* lib = &im.sourceDatabaseRef().database();
      std::size_t i = 0;
      while (i < libraries.size() && libraries[i] != lib) ++i;
      if (i == libraries.size()) {
        libraries.push_back(lib);
        HostLibraryUse use;
        use.file = hostDocumentName(lib->doc());
        auto const* d = dynamic_cast<HostPathDocument const*>(lib->doc().get());
        // Without a stored path, `stored` and `absolute` keep their defaults.
        if (d && !d->storedPath().empty()) {
          use.stored = d->storedPath() + (d->isFolder() ? "/.gm" : ".gm");
          use.absolute = !dbIsRelativeLibraryPath(d->storedPath());
        }
        use.loaded = !dbIsUnread(*lib);
        uses.push_back(use);
      }
      // Fits new and known libraries alike: `libraries` and `uses` grow together, so for a new one
      // `i` is the index just filled.
      ++uses[i].instances;
    });
  };
  count(db);
  // The list grows while the libraries found are walked in turn.
  for (std::size_t i = 0; i < libraries.size(); ++i) count(*libraries[i]);
  return uses;
}

HostStats hostStats(DbDatabase const& db) {
  HostStats s;
  hostWalk(db, [&s](DbNode const& n, unsigned depth) {
    ++s.nodes;
    ++s.byType[hostTypeName(n)];
    if (depth > s.maxDepth) s.maxDepth = depth;
    if (!n.globalUniqueId().isNull()) ++s.withId;
    if (!n.relStringId().isNull()) ++s.withRelStringId;
    if (auto const* obj = dynamic_cast<DbObj const*>(&n)) {
      // Counting alone spares the storing of every aspect, which would be costly in a large model.
      AspectDigest digest(false);
      obj->applyToAspects(digest);
      s.aspects += digest.count;
      s.foreignAspects += digest.foreign;
    }
  });
  s.displayNames = db.displayNamesMap().entries();
  return s;
}
