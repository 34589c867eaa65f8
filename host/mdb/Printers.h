// The printers of mdb's commands, apart from their command lines, so that tests, benchmarks and
// fuzz targets run exactly what the commands run.
#ifndef MDB_PRINTERS_H
#define MDB_PRINTERS_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class DbDatabase;

namespace mdb {

class StoredModel;
struct Container;

struct DumpOptions {
  bool json = false;
  std::vector<std::vector<std::int32_t>> keys;  // subtrees to print (none: the whole database)
  bool hasDepth = false;
  std::uint64_t depth = 0;  // levels below each root
  std::uint64_t limit = 0;  // 0: no limit
  std::string type;         // --type word
  std::string name;         // --name pattern
};

// Prints `m` as dump does. Returns an exit code (a key that names no node: kError, with the
// message printed).
int printDump(StoredModel const& m, DumpOptions const& options, std::ostream& out);

// Parses --key values ("(7,1),(9)", "7/1"); false with a usage error of `command` printed.
bool parseKeys(std::string const& command, std::vector<std::string> const& texts,
               std::vector<std::vector<std::int32_t>>& keys);

// The container listing of blocks: header, blocks, frames (down to `depth` levels, 0 for all),
// trailer, and the damage when there is one. `bytes` is the whole file. Returns kOk or kBad.
int printBlocks(std::string const& name, std::string const& bytes, unsigned depth, bool json,
                std::ostream& out);

struct DotOptions {
  std::vector<std::int32_t> root;  // empty: the database
  bool hasRoot = false;
  bool hasDepth = false;
  std::uint64_t depth = 0;
  std::uint64_t maxNodes = 120;
};

// The Graphviz picture of `db` (and the libraries its instances use) as dot draws.
int printDot(DbDatabase const& db, DotOptions const& options, std::ostream& out);

// The differences between two stored models; returns 0 same, 1 different.
int printDiff(StoredModel const& a, StoredModel const& b, bool json, std::ostream& out);

}  // namespace mdb

#endif  // MDB_PRINTERS_H
