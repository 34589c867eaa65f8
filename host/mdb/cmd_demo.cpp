// mdb demo [DIR]: writes a sample indexed file of typed values, reads it back and prints it.
#include <CLI/CLI.hpp>

#include <idx/IdxIFile.h>
#include <idx/IdxOFile.h>
#include <idx/IdxObject.h>
#include <os/Env.h>
#include <os/Fs.h>
#include <rw/cstring.h>
#include <rw/vstream.h>
#include <rw/wstring.h>

#include <cstdint>
#include <iostream>

#include "Commands.h"
#include "IdxWalk.h"

namespace mdb {
namespace {

// A station of a production line: one object with a value of every stored type and a nested
// position object.
struct Position : IdxObject {
  double x = 0, y = 0, z = 0;
  RWvostream& write(RWvostream& os) const override { return os << x << y << z; }
  RWvistream& read(RWvistream& is) override { return is >> x >> y >> z; }
};

struct Station : IdxObject {
  std::int32_t number = 0;
  std::int64_t cycleTimeMs = 0;
  bool automated = false;
  RWClassicCString id;
  RWClassicWString name;
  Position position;

  IdxOFile& writeIdx(IdxOFile& f) const override {
    f.vostream() << number << static_cast<long long>(cycleTimeMs) << automated;
    id.saveOn(f.vostream());
    name.saveOn(f.vostream());
    return f << position;
  }
  IdxIFile& readIdx(IdxIFile& f) override {
    long long ct = 0;
    f.vistream() >> number >> ct >> automated;
    cycleTimeMs = ct;
    id.restoreFrom(f.vistream());
    name.restoreFrom(f.vistream());
    return f >> position;
  }
};

std::string freshFolder() {
  std::string base = os::getEnv("TMPDIR", "/tmp");
  for (int i = 0; i < 100; ++i) {
    std::string dir = base + "/mdb-demo-" + std::to_string(os::nowNanos() + i);
    if (os::createDirectory(dir)) return dir;
  }
  return std::string();
}

int runDemo(std::string dir) {
  if (dir.empty()) dir = freshFolder();
  if (dir.empty() || (!os::isDirectory(dir) && !os::createDirectory(dir))) {
    error("cannot create the folder '" + dir + "'");
    return kError;
  }
  const std::string path = dir + "/stations.idx";
  const char* names[] = {"Weld cell", "Paint booth", "Final assembly"};

  {
    IdxOFile out(path);
    for (int i = 0; i < 3; ++i) {
      Station s;
      s.number = 10 * (i + 1);
      s.cycleTimeMs = 45000 + 1500 * i;
      s.automated = i != 2;
      s.id = RWClassicCString("ST-") + std::to_string(s.number).c_str();
      s.name = RWClassicWString::fromAscii(names[i]);
      s.position.x = 12.5 * i;
      s.position.y = -3.0;
      s.position.z = 0.75;
      out << s;
    }
    if (!out.close()) {
      error("cannot save '" + path + "': " + out.errorMessage());
      return kError;
    }
  }

  IdxIFile in(path);
  std::cout << "saved and reloaded " << path << "\n";
  int count = 0;
  while (in.good() && !in.atEnd()) {
    Station s;
    in >> s;
    if (!in.good()) break;
    ++count;
    std::cout << "  station " << s.number << "  " << s.id << "  \"" << s.name.toUtf8() << "\""
              << "  cycle " << s.cycleTimeMs << " ms" << (s.automated ? "  automated" : "")
              << "  at (" << s.position.x << ", " << s.position.y << ", " << s.position.z
              << ")\n";
  }
  if (!in.good()) {
    error("cannot read back '" + path + "': " + in.errorMessage());
    return kError;
  }
  WalkResult r = walkIdxFile(path, nullptr);
  std::cout << count << " stations, " << r.bytes << " bytes, check " << (r.ok ? "ok" : "FAILED")
            << "\n";
  return r.ok && count == 3 ? kOk : kBad;
}

}  // namespace

void addDemoCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("demo", "build a sample model, save it, reload it and print it");
  auto dir = std::make_shared<std::string>();
  cmd->add_option("DIR", *dir, "folder for the files (default: a fresh temporary folder)");
  cmd->callback([dir, &result] { result = runDemo(*dir); });
}

}  // namespace mdb
