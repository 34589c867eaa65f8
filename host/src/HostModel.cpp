/*
 * Creates, edits and destroys nodes in a model database and builds sample content from them: a
 * tooling library, a resource library that instances it, and a plant that instances both. The add
 * functions have a domain create a node by type, fill it in and enter its name in the database's
 * display-name map, the shared state that hostUniqueName consults for the next name. Frames and
 * items enter the map through their own adder action, while instance managers are entered and
 * removed by hand here. That is why hostDestroyNode treats them separately.
 */
#include "host/HostModel.h"

#include <cstdio>
#include <memory>
#include <streambuf>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>

#include "DbDatabase.h"
#include "DbDomain.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbObj.h"
#include "host/HostActions.h"
#include "host/HostAspects.h"
#include "host/HostDocuments.h"
#include "host/HostIds.h"

namespace {

// For ASCII text only, such as the fixed English names and digits used below; conversion stops at
// an embedded NUL because it goes through c_str.
RWClassicWString wide(std::string const& s) { return RWClassicWString::fromAscii(s.c_str()); }

// %g keeps six significant digits: (1500, 0, 800) prints as written, while 1234567 becomes
// 1.23457e+06. Three such numbers stay well inside the buffer.
std::string positionText(HostPosition const& p) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "(%g, %g, %g)", p.x, p.y, p.z);
  return buf;
}

// Writes the bare bytes of the note, with neither a length nor a terminator.
void writeNote(DbDomain& d, std::string const& note) {
  std::basic_streambuf<char>* sb = d.carriedBufferForWriting();
  sb->sputn(note.data(), static_cast<std::streamsize>(note.size()));
}

// Identifiers for new nodes: a fresh global unique identifier, and a relative string identifier
// when one is given, entered in the node's maps as a load would.
class IdBatch {
 public:
  // An empty `rel` means no relative identifier; only nodes added inside an instance get one
  // below.
  void add(DbNode* node, bool withId, std::string const& rel = std::string()) {
    if (withId) node->assignGlobalUniqueId(ApiGlobalUniqueId::generate());
    if (!rel.empty()) node->assignRelStringId(RWClassicCString(rel));
  }
};

// Takes `im` and the instance managers in the tree below it out of `db`'s display-name map
// (host nodes leave it themselves when they are destroyed).
void leaveInstanceNames(DbDatabase& db, DbInstanceMgr& im) {
  // The entry is looked up by the name the placement holds now, so this must run while the aspect
  // still exists and holds the name that was inserted.
  if (auto const* p = dynamic_cast<HostPlacementAspect const*>(im.aspect(kHostPlacementSlot)))
    db.displayNamesMap().removeNode(p->name, &im);
  std::unique_ptr<DbIterator> it(im.createIterator(nullptr));
  while (it->next()) {
    if (it->curr()->type() == DbNode::instanceManager)
      leaveInstanceNames(db, static_cast<DbInstanceMgr&>(*it->curr()));
  }
}

}  // namespace

// Only asks for a free name and does not reserve it. The caller has to enter its node in the map
// before asking again, or two nodes can receive the same name.
RWClassicWString hostUniqueName(DbDatabase const& db, RWClassicWString const& base) {
  RWClassicWString result;
  db.displayNamesMap().getUniqueDisplayName(base, RWClassicWString(u"-"), result);
  return result;
}

// Returns null when the domain does not deliver a HostFrame. With `unique` false the name is taken
// as given, without a lookup, so duplicates are possible. The name is set before the map adder
// runs, so the entry is made for the final name.
HostFrame* hostAddFrame(DbDomain& d, RWClassicWString const& name, HostPosition const& at,
                        bool unique) {
  auto* frame = dynamic_cast<HostFrame*>(d.create(kHostFrameType));
  if (!frame) return nullptr;
  frame->setName(unique ? hostUniqueName(*d.database(), name) : name);
  frame->setPosition(at);
  hostRunAction(frame->createDbDisplayNameMapAdder());
  return frame;
}

// `parent` is a key stored in the item, not a container: the item is created in `d` itself, and
// the hierarchy of line, station and operation exists only through these keys.
HostItem* hostAddItem(DbDomain& d, HostItem::Kind kind, RWClassicWString const& name,
                      HostPosition const& at, ApiProtoKey parent, bool unique) {
  auto* item = dynamic_cast<HostItem*>(d.create(kHostItemType));
  if (!item) return nullptr;
  item->setKind(kind);
  item->setName(unique ? hostUniqueName(*d.database(), name) : name);
  item->setPosition(at);
  item->setParent(parent);
  hostRunAction(item->createDbDisplayNameMapAdder());
  return item;
}

// Creates an instance of `library` in `d`. The result is itself a domain, so frames and further
// instances can be added inside it, as the plant builders do.
DbInstanceMgr* hostAddInstance(DbDomain& d, ApiDocumentRef const& library,
                               RWClassicWString const& name, HostPosition const& at,
                               double rotationDeg, bool unique) {
  auto* im = dynamic_cast<DbInstanceMgr*>(d.create(DbNode::instanceManager));
  if (!im) return nullptr;
  // The flags stay what a save would store: the domain now holds an instance manager, the new
  // one holds none yet.
  hostSetContainsInstMgrs(d, DbDomainHeader::containsInstanceManagers);
  hostSetContainsInstMgrs(*im, DbDomainHeader::containsNoInstanceManagers);
  im->setSourceDatabase(library);
  HostPlacementAspect* p = hostPlacement(*im);
  // Name, position and rotation live in the placement aspect. Without one the instance is still
  // returned, but has no display name and no map entry.
  if (p) {
    p->name = unique ? hostUniqueName(*d.database(), name) : name;
    p->position = at;
    p->rotationDeg = rotationDeg;
    d.database()->displayNamesMap().insertNode(p->name, im);
  }
  return im;
}

// Both times are in milliseconds. An object that yields no timing aspect is left unchanged,
// without a report to the caller.
void hostSetTiming(DbObj& obj, std::int32_t cycleTimeMs, std::int32_t setupTimeMs) {
  auto* t = dynamic_cast<HostTimingAspect*>(obj.getAspect(kHostTimingSlot, kHostTimingAspect));
  if (!t) return;
  t->cycleTimeMs = cycleTimeMs;
  t->setupTimeMs = setupTimeMs;
}

void hostSetCapability(DbObj& obj, double payloadKg, double reachMm) {
  auto* c = dynamic_cast<HostCapabilityAspect*>(
      obj.getAspect(kHostCapabilitySlot, kHostCapabilityAspect));
  if (!c) return;
  c->payloadKg = payloadKg;
  c->reachMm = reachMm;
}

HostPlacementAspect* hostPlacement(DbObj& obj) {
  return dynamic_cast<HostPlacementAspect*>(
      obj.getAspect(kHostPlacementSlot, kHostPlacementAspect));
}

// Nodes that carry their own name answer first, then objects with a placement aspect, which is how
// instance managers get theirs. Anything else gives an empty string.
RWClassicWString hostDisplayName(DbNode const& node) {
  if (auto const* named = dynamic_cast<HostNamed const*>(&node)) return named->name();
  if (auto const* obj = dynamic_cast<DbObj const*>(&node)) {
    if (auto const* p = dynamic_cast<HostPlacementAspect const*>(obj->aspect(kHostPlacementSlot)))
      return p->name;
  }
  return RWClassicWString();
}

// Refuses a node without a domain and one that is its own domain. The domain and database are
// fetched first because `node` must not be touched after destroyNode.
bool hostDestroyNode(DbNode& node) {
  DbDomain* d = node.domain();
  if (!d || d == &node) return false;
  if (node.type() == DbNode::instanceManager) {
    DbDatabase& db = *node.database();
    auto& im = static_cast<DbInstanceMgr&>(node);
    leaveInstanceNames(db, im);
    const bool destroyed = d->destroyNode(&node);
    // Comes after the destruction so that the flag reflects what remains: `d` may just have lost
    // its last instance manager.
    hostRefreshContainsInstMgrs(*d);
    return destroyed;
  }
  return d->destroyNode(&node);
}

bool hostWatch(DbObj& obj, HostChangeAct& act) {
  HostChangeObserver observer(&act);
  return obj.registerObserver(observer);
}

// The position changes before the notification, so observers that look at the item see the new
// place. The text reads, for example, "moved to (1500, 0, 800)".
void hostMoveItem(HostItem& item, HostPosition const& to, DbAction& edit) {
  item.setPosition(to);
  hostNotifyChange(item, "moved to " + positionText(to), edit);
}

// ---------------------------------------------------------------------------------- sample

HostSampleDocuments hostSampleDocuments(std::string const& dir) {
  // `dir` is given without a trailing slash; an empty one gives paths at the root, such as /plant.
  HostSampleDocuments docs;
  docs.plant = hostModelDocument(dir + "/plant");
  docs.resources = hostLibraryDocument(dir + "/resources", "resources");
  docs.tooling = hostLibraryDocument(dir + "/tooling", "tooling");
  return docs;
}

void hostBuildTooling(DbDatabase& tooling) {
  IdBatch ids;
  ids.add(&tooling, true);
  HostItem* clamps = hostAddItem(tooling, HostItem::fixture, u"Clamp set", {0, 0, 0});
  hostSetCapability(*clamps, 40, 300);
  ids.add(clamps, true);
  for (int i = 0; i < 4; ++i) {
    // The four clamps stand at x = 0, 150, 300 and 450, are numbered 1 to 4, and name the clamp
    // set as parent.
    HostItem* clamp = hostAddItem(tooling, HostItem::tool, u"Clamp", {150.0 * i, 0, 50},
                                  clamps->protoKey());
    clamp->setNumber(i + 1);
    ids.add(clamp, true);
  }
  hostAddFrame(tooling, u"Locator", {0, 0, 120});
  writeNote(tooling, "tooling library of the sample");
}

void hostBuildResources(DbDatabase& resources, ApiDocumentRef const& tooling) {
  IdBatch ids;
  ids.add(&resources, true);
  hostSetTiming(resources, 52000, 600000);  // the cell's own cycle and set-up time
  HostItem* robot = hostAddItem(resources, HostItem::robot, u"Robot R-2000", {0, 0, 0});
  hostSetCapability(*robot, 165, 2655);
  robot->setNumber(2000);
  ids.add(robot, true);
  HostItem* gripper = hostAddItem(resources, HostItem::tool, u"Gripper", {0, 0, 1800},
                                  robot->protoKey());
  hostSetCapability(*gripper, 25, 0);
  ids.add(gripper, true);
  hostAddFrame(resources, u"Robot base", {0, 0, 0});
  hostAddFrame(resources, u"Tool centre point", {0, 0, 1950});
  HostItem* fixture = hostAddItem(resources, HostItem::fixture, u"Fixture F-1", {1500, 0, 0});
  hostSetCapability(*fixture, 400, 0);
  ids.add(fixture, true);
  // Placed at the fixture's x and y, 800 higher. This instance makes the tooling library a second
  // library level below any plant that instances the resources.
  DbInstanceMgr* clamps = hostAddInstance(resources, tooling, u"Fixture clamps", {1500, 0, 800});
  ids.add(clamps, true);
  writeNote(resources, "resource library of the sample");
}

// Creates one origin frame, then per line one item plus, per station, the station, its operations,
// a cell, a frame and an extra instance. Two lines of three stations with two operations make 1 +
// 2 * (1 + 3 * 6) = 39 nodes besides the database. Counts of zero or less just skip their loop.
void hostBuildPlant(DbDatabase& plant, ApiDocumentRef const& resources,
                    ApiDocumentRef const& tooling, HostSampleShape const& shape,
                    HostChangeAct* watch) {
  static const char* const kLines[] = {"Body line", "Paint line", "Final assembly", "Test line"};
  static const char* const kOperations[] = {"Load", "Weld", "Inspect", "Seal", "Unload"};
  IdBatch ids;
  ids.add(&plant, true);
  hostAddFrame(plant, u"Plant origin", {0, 0, 0});
  for (int l = 0; l < shape.lines; ++l) {
    const double y = 12000.0 * l;
    HostItem* line = hostAddItem(plant, HostItem::line, wide(kLines[l % 4]), {0, y, 0});
    line->setNumber(l + 1);
    ids.add(line, true);
    for (int s = 0; s < shape.stationsPerLine; ++s) {
      // Station index 2 gets number 30, x = 12000, a cycle time of 48000 ms and a cell turned by
      // 180 degrees; the rotation starts again at 0 with index 4.
      const double x = 6000.0 * s;
      const int number = 10 * (s + 1);
      HostItem* station =
          hostAddItem(plant, HostItem::station, wide("Station " + std::to_string(number)),
                      {x, y, 0}, line->protoKey());
      station->setNumber(number);
      hostSetTiming(*station, 45000 + 1500 * s, 900000);
      ids.add(station, true);
      // Only stations are watched, and only when the caller passes an action.
      if (watch) hostWatch(*station, *watch);
      for (int o = 0; o < shape.operationsPerStation; ++o) {
        HostItem* op = hostAddItem(plant, HostItem::operation, wide(kOperations[o % 5]),
                                   {x + 500.0 * o, y + 800, 0}, station->protoKey());
        op->setNumber(o + 1);
        hostSetTiming(*op, 12000 + 3000 * o, 0);
        ids.add(op, true);
      }
      DbInstanceMgr* cell = hostAddInstance(plant, resources, u"Robot cell", {x, y - 2500, 0},
                                            90.0 * (s % 4));
      ids.add(cell, true);
      // Created in the cell rather than the plant, so it belongs to this one instance and not to
      // the resource library. Its height of 1950 matches the library's own tool centre point.
      HostFrame* tcp = hostAddFrame(*cell, u"Station TCP", {x, y - 2500, 1950});
      // The same string is used in each cell, so it tells the frame apart only within its own
      // cell.
      ids.add(tcp, true, "tcp");
      DbInstanceMgr* extra = hostAddInstance(*cell, tooling, u"Extra clamps", {x + 800, y - 2500, 0});
      ids.add(extra, true, "extra-clamps");
    }
  }
  writeNote(plant, "plant of the sample model");
}

// Creates exactly `nodes` nodes besides the database, stopping wherever the budget runs out. A
// full line takes 173: the line, 20 stations of 8 nodes (station, six operations, frame) and four
// cells of 3. With 10 nodes the result is a line, one complete station and the bare second
// station. Zero leaves only the database's new identifier.
void hostGeneratePlant(DbDatabase& plant, ApiDocumentRef const& resources,
                       ApiDocumentRef const& tooling, std::uint64_t nodes,
                       std::function<void(std::uint64_t, std::uint64_t)> const& progress) {
  static const char* const kVerbs[] = {"Load", "Weld", "Drill", "Seal", "Inspect", "Unload"};
  IdBatch ids;
  ids.add(&plant, true);
  std::uint64_t left = nodes;
  // Called once before each creation. It stays false once the budget is used up, so the unsigned
  // counter cannot wrap and the enclosing loops end too.
  auto take = [&left]() {
    if (left == 0) return false;
    --left;
    return true;
  };
  // Names are converted once and reused for all lines. The table sizes must cover the loop bounds
  // below: 20 stations and six operations.
  std::vector<RWClassicWString> stationNames, cellNames, verbs;
  for (int s = 0; s < 20; ++s) {
    stationNames.push_back(wide("Station " + std::to_string(10 * (s + 1))));
    cellNames.push_back(wide("Cell " + std::to_string(10 * (s + 1))));
  }
  for (const char* v : kVerbs) verbs.push_back(wide(v));
  for (int l = 0; take(); ++l) {
    // Reported once per line, with the line itself already counted: for 1000 nodes the calls carry
    // 1, 174, 347, 520, 693 and 866, so no final call with the full count follows.
    if (progress) progress(nodes - left, nodes);
    const double y = 12000.0 * l;
    // Names are passed with `unique` false throughout this function, so repeated ones such as
    // "Load" stay as they are and no lookup is spent on them.
    HostItem* line = hostAddItem(plant, HostItem::line, wide("Line " + std::to_string(l + 1)),
                                 {0, y, 0}, ApiProtoKey(0), false);
    line->setNumber(l + 1);
    ids.add(line, true);
    for (int s = 0; s < 20 && take(); ++s) {
      const double x = 6000.0 * s;
      HostItem* station = hostAddItem(plant, HostItem::station, stationNames[s], {x, y, 0},
                                      line->protoKey(), false);
      station->setNumber(10 * (s + 1));
      hostSetTiming(*station, 45000 + 1500 * s, 900000);
      ids.add(station, true);
      for (int o = 0; o < 6 && take(); ++o) {
        HostItem* op = hostAddItem(plant, HostItem::operation, verbs[o], {x + 500.0 * o, y, 0},
                                   station->protoKey(), false);
        op->setNumber(o + 1);
        hostSetTiming(*op, 12000 + 3000 * o, 0);
        ids.add(op, true);
      }
      if (!take()) break;
      hostAddFrame(plant, u"Station origin", {x, y, 0}, false);
      // Every fifth station works in a robot cell: an instance of the resource library with
      // its tool centre point and a nested instance of the tooling library.
      if (s % 5 != 4 || !take()) continue;
      DbInstanceMgr* cell = hostAddInstance(plant, resources, cellNames[s], {x, y - 2500, 0}, 0,
                                            false);
      ids.add(cell, true);
      if (!take()) break;
      HostFrame* tcp = hostAddFrame(*cell, u"TCP", {x, y - 2500, 1950}, false);
      ids.add(tcp, true, "tcp");
      if (!take()) break;
      hostAddInstance(*cell, tooling, u"Clamps", {x + 800, y - 2500, 0}, 0, false);
    }
  }
}
