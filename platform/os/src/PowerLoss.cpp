// The page-cache model behind fault::powerLoss: which file data and which directory entries a
// power failure would leave on disk.
//
// The model knows only the paths the seam touched since trackDurability(). For each path it keeps
// two bindings: what the directory entry names now, and what it names durably (as of the last
// sync of the directory holding it). For each file ("inode") it keeps the content that is
// durable (as of the file's last sync, or as found when the model first met it) and whether the
// file changed since. Everything here works beside the fault counters: learning what is on disk
// and rewriting it after a loss must never count as an operation of the code under test.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "OsInternal.h"
#include "modeldb/platform/os/Fault.h"

namespace os {
namespace internal {
namespace durability {
namespace {

namespace fs = std::filesystem;

struct Inode {
  std::string durable;     // the content a power loss keeps
  bool dirty = false;      // written (or emptied) since `durable` was taken
  bool truncated = false;  // emptied since `durable` was taken
  std::string path;        // the entry that names it now; empty when none does
};

struct Binding {
  enum Kind { absent, file, directory, other } kind = absent;  // other: a link, left alone
  std::size_t inode = 0;                                         // for file
};

struct Entry {
  Binding now;
  Binding durable;
};

struct Model {
  std::mutex mu;
  bool on = false;
  std::vector<Inode> inodes;
  std::map<std::string, Entry> entries;          // by normalised absolute path
  std::map<std::intptr_t, std::size_t> handles;  // writable handle -> inode
};

Model& model() {
  static Model m;
  return m;
}

// One spelling per path: absolute, lexically normal, no trailing separator.
std::string key(const std::string& native) {
  std::error_code ec;
  fs::path p(native);
  if (p.is_relative()) {
    fs::path a = fs::absolute(p, ec);
    if (!ec) p = a;
  }
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

std::string parentOf(const std::string& k) { return fs::path(k).parent_path().string(); }

bool readAll(const std::string& path, std::string& out) {
  std::ifstream in(fs::path(path), std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool writeAll(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  const fs::perms was = fs::status(path, ec).permissions();
  const bool readOnly = !ec && (was & fs::perms::owner_write) == fs::perms::none;
  if (readOnly) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
  bool ok;
  {
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ok = static_cast<bool>(out);
  }
  if (readOnly) fs::permissions(path, was, ec);
  return ok;
}

std::size_t newInode(Model& m, const std::string& durable, const std::string& path) {
  Inode i;
  i.durable = durable;
  i.path = path;
  m.inodes.push_back(i);
  return m.inodes.size() - 1;
}

// The entry of `k`, learnt from the disk the first time: what is there now is durable.
Entry& learn(Model& m, const std::string& k) {
  auto it = m.entries.find(k);
  if (it != m.entries.end()) return it->second;
  Binding b;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(k, ec);
  if (!ec && fs::is_regular_file(st)) {
    std::string content;
    readAll(k, content);
    b.kind = Binding::file;
    b.inode = newInode(m, content, k);
  } else if (!ec && fs::is_directory(st)) {
    b.kind = Binding::directory;
  } else if (!ec && fs::exists(st)) {
    b.kind = Binding::other;
  }
  Entry& e = m.entries[k];
  e.now = e.durable = b;
  return e;
}

// The entry of `path` when a file is bound there, binding a new empty one where nothing was
// (*created then says so); null when a directory or anything else is there.
Entry* fileAt(Model& m, const std::string& path, bool* created) {
  const std::string k = key(path);
  Entry& e = learn(m, k);
  *created = e.now.kind == Binding::absent;
  if (*created) {
    e.now.kind = Binding::file;
    e.now.inode = newInode(m, std::string(), k);
  }
  return e.now.kind == Binding::file ? &e : nullptr;
}

// The file an open handle writes, or null for a handle the model did not see opened.
Inode* inodeOf(Model& m, std::intptr_t handle) {
  auto it = m.handles.find(handle);
  return it == m.handles.end() ? nullptr : &m.inodes[it->second];
}

// The bytes of a changed file after a power loss of kind `loss` (dataOnly or tornData).
std::string afterLoss(const Inode& i, fault::Loss loss) {
  const std::string base = i.truncated ? std::string() : i.durable;
  if (loss != fault::Loss::tornData) return base;
  std::string now;
  if (i.path.empty() || !readAll(i.path, now)) return base;
  std::size_t same = 0;
  while (same < base.size() && same < now.size() && base[same] == now[same]) ++same;
  const std::size_t keep = same + (now.size() - same) / 2;
  std::string out = now.substr(0, keep);
  for (std::size_t j = keep; j < now.size(); ++j) out += static_cast<char>(fault::garbageByte(j));
  return out;
}

// Runs f(model) under the model's lock, and only while durability is tracked.
template <class F>
void whileOn(F f) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  if (m.on) f(m);
}

}  // namespace

void before(const std::string& path) {
  whileOn([&](Model& m) { learn(m, key(path)); });
}

void opened(std::intptr_t handle, const std::string& path, bool truncated) {
  whileOn([&](Model& m) {
    bool created = false;
    Entry* e = fileAt(m, path, &created);
    if (!e) return;
    if (!created && truncated) {
      m.inodes[e->now.inode].truncated = true;
      m.inodes[e->now.inode].dirty = true;
    }
    m.handles[handle] = e->now.inode;
  });
}

void wrote(std::intptr_t handle) {
  whileOn([&](Model& m) {
    if (Inode* i = inodeOf(m, handle)) i->dirty = true;
  });
}

void synced(std::intptr_t handle) {
  whileOn([&](Model& m) {
    Inode* i = inodeOf(m, handle);
    if (!i) return;
    std::string content;
    if (!i->path.empty() && readAll(i->path, content)) {
      i->durable = content;
      i->dirty = i->truncated = false;
    }
  });
}

void closed(std::intptr_t handle) {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.handles.erase(handle);
}

void rewritten(const std::string& path) {
  whileOn([&](Model& m) {
    bool created = false;
    Entry* e = fileAt(m, path, &created);
    if (!e) return;
    m.inodes[e->now.inode].dirty = m.inodes[e->now.inode].truncated = true;
  });
}

void renamed(const std::string& from, const std::string& to) {
  whileOn([&](Model& m) {
    const std::string kf = key(from), kt = key(to);
    if (kf == kt) return;
    Entry& f = learn(m, kf);
    Entry& t = learn(m, kt);
    if (t.now.kind == Binding::file) m.inodes[t.now.inode].path.clear();
    t.now = f.now;
    if (t.now.kind == Binding::file) m.inodes[t.now.inode].path = kt;
    f.now = Binding();
  });
}

void removed(const std::string& path) {
  whileOn([&](Model& m) {
    Entry& e = learn(m, key(path));
    if (e.now.kind == Binding::file) m.inodes[e.now.inode].path.clear();
    e.now = Binding();
  });
}

void madeDirectory(const std::string& path) {
  whileOn([&](Model& m) {
    Entry& e = learn(m, key(path));
    e.now = Binding();
    e.now.kind = Binding::directory;
  });
}

void syncedDirectory(const std::string& path) {
  whileOn([&](Model& m) {
    const std::string dir = key(path);
    for (auto& e : m.entries) {
      if (parentOf(e.first) == dir) e.second.durable = e.second.now;
    }
  });
}

void stop() {
  Model& m = model();
  std::lock_guard<std::mutex> g(m.mu);
  m.on = false;
  m.inodes.clear();
  m.entries.clear();
  m.handles.clear();
}

}  // namespace durability
}  // namespace internal

namespace fault {

void trackDurability() {
  internal::durability::stop();
  internal::durability::Model& m = internal::durability::model();
  std::lock_guard<std::mutex> g(m.mu);
  m.on = true;
}

bool trackingDurability() {
  internal::durability::Model& m = internal::durability::model();
  std::lock_guard<std::mutex> g(m.mu);
  return m.on;
}

unsigned powerLoss(Loss loss) {
  namespace d = internal::durability;
  namespace fs = std::filesystem;
  d::Model& m = d::model();
  unsigned changed = 0;
  {
    std::lock_guard<std::mutex> g(m.mu);
    if (!m.on || loss == Loss::none) {
      m.on = false;
    } else {
      // First everything is worked out (the contents of torn files are read from where they
      // are now), then the disk is changed; parents sort before their children.
      struct Outcome {
        std::string path;
        d::Binding::Kind kind;
        std::string content;
      };
      std::vector<Outcome> plan;
      for (auto const& e : m.entries) {
        const d::Binding& b = loss == Loss::unsynced ? e.second.durable : e.second.now;
        Outcome o{e.first, b.kind, std::string()};
        if (b.kind == d::Binding::file) {
          const d::Inode& i = m.inodes[b.inode];
          if (loss == Loss::unsynced || !i.dirty)
            o.content = i.durable;
          else
            o.content = d::afterLoss(i, loss);
        }
        plan.push_back(o);
      }
      std::vector<std::string> gone;  // paths made absent or files: nothing below them counts
      auto below = [&](const std::string& p) {
        for (const std::string& g2 : gone) {
          if (p.size() > g2.size() && p.compare(0, g2.size(), g2) == 0 &&
              (p[g2.size()] == '/' || p[g2.size()] == '\\'))
            return true;
        }
        return false;
      };
      for (const Outcome& o : plan) {
        if (o.kind == d::Binding::other || below(o.path)) continue;
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(o.path, ec);
        const bool exists = !ec && fs::exists(st);
        switch (o.kind) {
          case d::Binding::absent:
            gone.push_back(o.path);
            if (exists) {
              fs::remove_all(o.path, ec);
              ++changed;
            }
            break;
          case d::Binding::directory:
            if (exists && !fs::is_directory(st)) fs::remove(o.path, ec);
            if (!exists || !fs::is_directory(st)) {
              fs::create_directory(o.path, ec);
              ++changed;
            }
            break;
          case d::Binding::file: {
            gone.push_back(o.path);
            std::string have;
            if (exists && fs::is_regular_file(st) && d::readAll(o.path, have) && have == o.content)
              break;
            if (exists && !fs::is_regular_file(st)) fs::remove_all(o.path, ec);
            d::writeAll(o.path, o.content);
            ++changed;
            break;
          }
          case d::Binding::other: break;
        }
      }
      m.on = false;
    }
    m.inodes.clear();
    m.entries.clear();
    m.handles.clear();
  }
  return changed;
}

const char* lossName(Loss loss) {
  switch (loss) {
    case Loss::none: return "no power loss";
    case Loss::unsynced: return "power loss, unsynced dropped";
    case Loss::dataOnly: return "power loss, entries kept, unsynced data dropped";
    case Loss::tornData: return "power loss, entries kept, unsynced data torn";
  }
  return "?";
}

}  // namespace fault
}  // namespace os
