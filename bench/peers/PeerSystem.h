// The work the peers benchmark asks of every system, and the records it is done on: N records,
// each an integer, a name and a 16-byte identifier under the keys 1..N, made once per size from
// a fixed seed so that every system stores, finds and sums exactly the same data.
#ifndef MODELDB_BENCH_PEERS_PEERSYSTEM_H
#define MODELDB_BENCH_PEERS_PEERSYSTEM_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace peers {

// One record as the benchmark hands it to a system (the system copies what it keeps).
struct Input {
  std::int32_t key = 0;  // 1..N, in creation order
  std::int32_t number = 0;
  std::u16string name;
  std::array<std::uint8_t, 16> id{};
};

// The records of one size and the keys to look up, with the answers a correct system gives.
struct Workload {
  // Records 1..n and n lookup keys drawn uniformly from 1..n; deterministic for a given n.
  explicit Workload(int n);

  int n;
  std::vector<Input> inputs;       // inputs[k - 1] has key k
  std::vector<std::int32_t> keys;  // lookup keys
  std::int64_t numberSum = 0;      // the sum over every record's number
  // The sum of the numbers of the records under keys[0..count).
  std::int64_t lookupSum(std::size_t count) const;
};

// One system under test. It holds at most one model at a time; every operation but create and
// reopen works on the model it holds. Operations report failure by their result and leave the
// reason in error().
class System {
 public:
  virtual ~System() = default;

  virtual const char* name() const = 0;
  // The ending save gives the files it writes (".cbf": the peer adds its own otherwise).
  virtual const char* fileExtension() const { return ".bin"; }
  // Builds the model of `w` in memory, one record after the other in key order.
  // REQUIRES: no model is held.
  virtual bool create(Workload const& w) = 0;
  // Looks up keys[0..count) and adds up the numbers found; false when a key is missing.
  virtual bool find(std::vector<std::int32_t> const& keys, std::size_t count,
                    std::int64_t& sum) = 0;
  // Visits every record once and adds up the numbers; `records` counts the visits.
  virtual bool iterate(std::int64_t& sum, std::int64_t& records) = 0;
  // Writes the held model to `path` (no flush to durable storage).
  virtual bool save(std::string const& path) = 0;
  // Reads a model that save wrote. REQUIRES: no model is held.
  virtual bool reopen(std::string const& path) = 0;
  // Whether the held model carries the name (and the identifier, where the system keeps one)
  // of `in` under its key.
  virtual bool holds(Input const& in) = 0;
  // Releases the held model (nothing when none is held).
  virtual void destroy() = 0;
  virtual bool holdsModel() const = 0;

  // How many of the workload's keys find should look up: all of them for a system with keyed
  // access; fewer for one whose lookup walks the records.
  virtual std::size_t lookups(Workload const& w) const { return w.keys.size(); }

  std::string const& error() const { return error_; }

 protected:
  bool fail(std::string what) {
    error_ = std::move(what);
    return false;
  }

 private:
  std::string error_;
};

// The systems, created on first use and kept for the process (their start-up runs once).
// modeldb gives its nodes their identifiers with the setter that looks each one up in the map
// at once when `checkedIds` is set, else with the one for identifiers known to be new.
std::unique_ptr<System> makeModeldb(bool checkedIds = false);
std::unique_ptr<System> makeOcaf();
std::unique_ptr<System> makeCeiling();

}  // namespace peers

#endif  // MODELDB_BENCH_PEERS_PEERSYSTEM_H
