// Editing a model the way the host's application does: adding frames, items and instances
// with display names made unique in their database, aspects, identifiers, observers; and the
// sample model of the field (a plant of lines, stations and operations, and resource libraries
// placed many times through instances) with a synthetic generator of large models.
#ifndef MODELDB_HOST_HOSTMODEL_H
#define MODELDB_HOST_HOSTMODEL_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiKey.h>

#include "host/HostNodes.h"
#include "host/HostTypes.h"

class DbAction;
class DbDatabase;
class DbDatabaseRef;
class DbDomain;
class DbInstanceMgr;
class DbObj;
class HostChangeAct;
class HostPlacementAspect;

// `base` when no node of `db` shows that display name, else "<base>-<n>" for the smallest
// free n.
RWClassicWString hostUniqueName(DbDatabase const& db, RWClassicWString const& base);

// New nodes in `d` (owned by it) under a generated key, entered in the display-name map under
// `name` (made unique first when `unique`). Null when the node factory knows no class for the
// host's types (hostInit not called).
HostFrame* hostAddFrame(DbDomain& d, RWClassicWString const& name, HostPosition const& at,
                        bool unique = true);
HostItem* hostAddItem(DbDomain& d, HostItem::Kind kind, RWClassicWString const& name,
                      HostPosition const& at, ApiProtoKey parent = ApiProtoKey(0),
                      bool unique = true);
// A new instance of `library` in `d`, placed at `at` under the display name `name` (a
// placement aspect). Null when no instance manager can be made.
DbInstanceMgr* hostAddInstance(DbDomain& d, ApiDocumentRef const& library,
                               RWClassicWString const& name, HostPosition const& at,
                               double rotationDeg = 0, bool unique = true);

// The aspects of the host's classes on `obj`, created when missing (owned by `obj`).
void hostSetTiming(DbObj& obj, std::int32_t cycleTimeMs, std::int32_t setupTimeMs);
void hostSetCapability(DbObj& obj, double payloadKg, double reachMm);
HostPlacementAspect* hostPlacement(DbObj& obj);

// The display name of any node: a host node's name, an instance's placement name, else empty.
RWClassicWString hostDisplayName(DbNode const& node);

// Destroys `node` in its domain after taking it (and, for an instance, everything below it)
// out of the display-name map. False when its domain does not hold it.
bool hostDestroyNode(DbNode& node);

// Attaches a change observer to `obj` that reports through `act` (not owned).
bool hostWatch(DbObj& obj, HostChangeAct& act);
// Moves `item` and runs its observers in `edit`.
void hostMoveItem(HostItem& item, HostPosition const& to, DbAction& edit);

// ---------------------------------------------------------------------------------- sample

struct HostSampleShape {
  int lines = 3;
  int stationsPerLine = 4;
  int operationsPerStation = 3;
};

// The documents of the sample in `dir`: the plant "<dir>/plant" (model), the libraries
// "<dir>/resources" and "<dir>/tooling" (folders).
struct HostSampleDocuments {
  ApiDocumentRef plant;
  ApiDocumentRef resources;
  ApiDocumentRef tooling;
};
HostSampleDocuments hostSampleDocuments(std::string const& dir);

// The tooling library: a clamp set (fixture items, frames).
void hostBuildTooling(DbDatabase& tooling);
// The resource library: a robot with gripper and frames, a fixture holding an instance of the
// tooling library, and the cell's cycle time as the library's own aspect.
void hostBuildResources(DbDatabase& resources, ApiDocumentRef const& tooling);
// The plant: an origin frame; lines of stations of operations (parent links, timing aspects,
// identifiers, a change observer on every station when `watch` is given); at every station an
// instance of the resource library holding its tool-centre-point frame (with a relative string
// identifier) and a nested instance of the tooling library. Display names are made unique.
void hostBuildPlant(DbDatabase& plant, ApiDocumentRef const& resources,
                    ApiDocumentRef const& tooling, HostSampleShape const& shape,
                    HostChangeAct* watch = nullptr);

// A synthetic plant of exactly `nodes` nodes below the database (lines of twenty stations, each
// with six operations and an origin frame; every fifth station with an instance of `resources`
// holding a frame and a nested instance of `tooling`), cut off wherever the count is reached. Names repeat (as they would
// in a real plant), identifiers are fresh. Deterministic apart from the identifiers.
// `progress(done, total)`, when given, hears now and then how many nodes are made.
void hostGeneratePlant(DbDatabase& plant, ApiDocumentRef const& resources,
                       ApiDocumentRef const& tooling, std::uint64_t nodes,
                       std::function<void(std::uint64_t, std::uint64_t)> const& progress = nullptr);

#endif  // MODELDB_HOST_HOSTMODEL_H
