// What the fuzz targets that read through the reference host share: one input's run with the
// host set up, and the bytes read as a model of the host without the libraries it names.
#ifndef MODELDB_FUZZ_FUZZ_HOST_H
#define MODELDB_FUZZ_FUZZ_HOST_H

#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "host/HostActions.h"
#include "host/HostInit.h"
#include "host/HostIo.h"

namespace fuzz {

// One input's run: the host initialised, its action manager installed (for this input only: a
// program that replays inputs may use other managers too) and the library's reports kept quiet
// while it lives; at its end every database the input opened is closed.
class HostRun {
 public:
  HostRun() = default;
  ~HostRun() {
    DbDatabaseMgr::the().resetRootDatabaseRef();
    DbDatabaseMgr::the().clear();
  }
  HostRun(HostRun const&) = delete;
  HostRun& operator=(HostRun const&) = delete;

 private:
  struct Init {
    Init() { hostInit(); }
  } init_;  // first: the host is set up before its action manager
  HostActionManager actions_;
  ApiErrCapture quiet_;
};

// Loading that never reads a file the input names.
inline HostLoadOptions loadOptions() {
  HostLoadOptions o;
  o.loadSources = false;
  return o;
}

// Reads `bytes` into `db` as a model of the host, its libraries left unread.
inline void readModel(DbDatabase& db, std::string const& bytes, HostIoResult& result) {
  IdxBuf buf(64);
  buf.assign(bytes);
  IdxIFile file(&buf, std::string("fuzz model"));
  hostReadDatabase(db, file, loadOptions(), result);
}

}  // namespace fuzz

#endif  // MODELDB_FUZZ_FUZZ_HOST_H
