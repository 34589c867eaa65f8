// The ceiling: what the same records cost with nothing but standard containers and stdio. The
// records live in a std::unordered_map by key; a file is a count followed by flat records
// (key, number, identifier, name length, name) written with fwrite and read with fread. This is
// the one place of the project that calls stdio on files directly: the plain calls are the
// yardstick, so they cannot go through the project's own file seam.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "PeerSystem.h"

namespace peers {
namespace {

struct Record {
  std::int32_t number = 0;
  std::array<std::uint8_t, 16> id{};
  std::u16string name;
};

using Map = std::unordered_map<std::int32_t, Record>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The fixed part of a stored record.
struct Fixed {
  std::int32_t key;
  std::int32_t number;
  std::uint8_t id[16];
  std::uint32_t nameLength;  // UTF-16 units that follow
};

class CeilingSystem : public System {
 public:
  const char* name() const override { return "ceiling"; }

  bool create(Workload const& w) override {
    map_ = std::make_unique<Map>();
    for (Input const& in : w.inputs) {
      Record r;
      r.number = in.number;
      r.id = in.id;
      r.name = in.name;
      map_->emplace(in.key, std::move(r));
    }
    return true;
  }

  bool find(std::vector<std::int32_t> const& keys, std::size_t count,
            std::int64_t& sum) override {
    for (std::size_t i = 0; i < count; ++i) {
      auto it = map_->find(keys[i]);
      if (it == map_->end()) return fail("key " + std::to_string(keys[i]) + " not found");
      sum += it->second.number;
    }
    return true;
  }

  bool iterate(std::int64_t& sum, std::int64_t& records) override {
    for (auto const& kv : *map_) {
      sum += kv.second.number;
      ++records;
    }
    return true;
  }

  bool save(std::string const& path) override {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return fail("cannot create " + path);
    const std::uint64_t count = map_->size();
    bool ok = std::fwrite(&count, sizeof count, 1, f.get()) == 1;
    for (auto const& kv : *map_) {
      if (!ok) break;
      Fixed fixed;
      fixed.key = kv.first;
      fixed.number = kv.second.number;
      std::memcpy(fixed.id, kv.second.id.data(), sizeof fixed.id);
      fixed.nameLength = static_cast<std::uint32_t>(kv.second.name.size());
      ok = std::fwrite(&fixed, sizeof fixed, 1, f.get()) == 1 &&
           std::fwrite(kv.second.name.data(), sizeof(char16_t), fixed.nameLength, f.get()) ==
               fixed.nameLength;
    }
    if (std::fclose(f.release()) != 0) ok = false;
    return ok || fail("writing " + path + " failed");
  }

  bool reopen(std::string const& path) override {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return fail("cannot open " + path);
    std::uint64_t count = 0;
    if (std::fread(&count, sizeof count, 1, f.get()) != 1) return fail("no count");
    map_ = std::make_unique<Map>();
    map_->reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      Fixed fixed;
      if (std::fread(&fixed, sizeof fixed, 1, f.get()) != 1) return fail("truncated record");
      if (fixed.nameLength > 4096) return fail("implausible name length");
      Record r;
      r.number = fixed.number;
      std::memcpy(r.id.data(), fixed.id, sizeof fixed.id);
      r.name.resize(fixed.nameLength);
      if (std::fread(&r.name[0], sizeof(char16_t), fixed.nameLength, f.get()) != fixed.nameLength)
        return fail("truncated name");
      map_->emplace(fixed.key, std::move(r));
    }
    return true;
  }

  bool holds(Input const& in) override {
    auto it = map_->find(in.key);
    return it != map_->end() && it->second.number == in.number && it->second.name == in.name &&
           it->second.id == in.id;
  }

  void destroy() override { map_.reset(); }
  bool holdsModel() const override { return map_ != nullptr; }

 private:
  std::unique_ptr<Map> map_;
};

}  // namespace

std::unique_ptr<System> makeCeiling() { return std::make_unique<CeilingSystem>(); }

}  // namespace peers
