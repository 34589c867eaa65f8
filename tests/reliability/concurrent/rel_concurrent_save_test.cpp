// Two savers of one model at once, over and over, on a plant of 200,000 nodes:
//   processes: two forked copies of this process save the model through hostSave, one of them
//              with an edit, so that their files differ;
//   threads:   two threads each write one of those files' bytes through a backed-up access of
//              their own;
// each either with both savers finishing or with one of them killed (a process: SIGKILL after a
// random delay; a thread: its access dropped at a random byte, as an exception would) for 20
// rounds. After every round the model file is byte-identical to one saver's file (both of which
// check clean), every save that reported success reported exactly the bytes of its own file, and
// no saver that was left alone failed. A backup or lock file may stay behind only after a kill.
// Each round is a case of the "concurrent" line.
#if defined(MODELDB_REL_HAVE_HOST) && !defined(_WIN32)

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>

#include <modeldb/platform/os/Env.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostIo.h"
#include "host/HostModel.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"

namespace {

constexpr std::uint64_t kNodes = 200000;
constexpr int kRounds = 20;

// Rounds per row: kRounds, or MODELDB_REL_CONCURRENT_ROUNDS for a quicker look.
int rounds() {
  const std::string set = os::getEnv("MODELDB_REL_CONCURRENT_ROUNDS");
  const int n = set.empty() ? 0 : std::atoi(set.c_str());
  return n > 0 ? n : kRounds;
}

// The whole file at `path` in one read, past the file seam (no fault counter moves).
bool readWhole(std::string const& path, std::string& out) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff size = in.tellg();
  if (size < 0) return false;
  out.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  return static_cast<bool>(in.read(&out[0], size)) || size == 0;
}

// What a forked saver says about its save on its pipe; nothing when it was killed first.
struct SaverReport {
  bool reported = false;
  bool ok = false;
  std::uint64_t bytes = 0;
  std::string message;
  bool exitedCleanly = false;
};

class ConcurrentSave : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hostInit();
    actions_ = new HostActionManager();
    dir_ = new RelScratchDir("concurrent");
    docs_ = new HostSampleDocuments(hostSampleDocuments(dir_->path()));
    refs_ = new std::vector<std::unique_ptr<DbDatabaseRef>>();
    refs_->push_back(hostCreate(docs_->tooling));
    hostBuildTooling(refs_->back()->database());
    refs_->push_back(hostCreate(docs_->resources));
    hostBuildResources(refs_->back()->database(), docs_->tooling);
    for (auto& ref : *refs_) {
      HostIoResult r;
      if (!hostSave(ref->database(), HostSaveOptions(), r)) ADD_FAILURE() << r.text();
    }
    refs_->push_back(hostCreate(docs_->plant));
    plant_ = &refs_->back()->database();
    hostGeneratePlant(*plant_, docs_->resources, docs_->tooling, kNodes);
    // Each saver's own file, saved alone; the time one save takes sets the kill delays.
    for (int who = 0; who < 2; ++who) {
      const std::int64_t start = os::nowNanos();
      SaverReport r = runAlone(who);
      saveNanos_ = std::max(saveNanos_, os::nowNanos() - start);
      if (!r.ok) ADD_FAILURE() << "saver " << who << " alone: " << r.message;
      if (!readWhole(mainFile(), files_[who])) ADD_FAILURE() << "no file from saver " << who;
      if (r.bytes != files_[who].size()) ADD_FAILURE() << "saver " << who << " reported " << r.bytes;
      if (!checksClean(files_[who])) ADD_FAILURE() << "saver " << who << "'s file does not load";
    }
    if (files_[0] == files_[1]) ADD_FAILURE() << "the two savers' files cannot be told apart";
  }
  static void TearDownTestSuite() {
    plant_ = nullptr;
    delete refs_;
    DbDatabaseMgr::the().resetRootDatabaseRef();
    DbDatabaseMgr::the().clear();
    delete docs_;
    delete dir_;
    delete actions_;
  }

  static std::string mainFile() { return dir_->file("plant.gm"); }

  // Saver `who`, in a forked copy of this process: saver 1 adds a frame first. Its report comes
  // through `fd`; it exits without running anything of this process's teardown.
  static pid_t forkSaver(int who, int fd) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (who == 1) hostAddFrame(*plant_, u"Concurrent frame", HostPosition{7, 8, 9});
    HostIoResult r;
    const bool ok = hostSave(*plant_, HostSaveOptions(), r);
    const std::string line =
        std::string(ok ? "ok " : "failed ") + std::to_string(r.bytes) + " " + r.text();
    [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
    ::_exit(ok ? 0 : 1);
  }

  // Reads what the saver wrote to `fd` until it closed, and its exit.
  static SaverReport collect(pid_t pid, int fd) {
    std::string text;
    char buf[512];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        text.append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    SaverReport r;
    r.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (text.empty()) return r;
    r.reported = true;
    r.ok = text.rfind("ok ", 0) == 0;
    const std::size_t at = text.find(' ');
    r.bytes = std::strtoull(text.c_str() + at + 1, nullptr, 10);
    r.message = text;
    return r;
  }

  static SaverReport runAlone(int who) {
    int fds[2];
    if (::pipe(fds) != 0) return SaverReport();
    const pid_t pid = forkSaver(who, fds[1]);
    ::close(fds[1]);
    return collect(pid, fds[0]);
  }

  // Whether `bytes` load as a whole model, its libraries included (in a forked copy, so that
  // this process's databases stay as they are).
  static bool checksClean(std::string const& bytes) {
    const std::string path = dir_->file("verify.gm");
    relWriteFile(path, bytes);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ApiDocumentRef doc;
      std::string why;
      HostIoResult r;
      bool ok = hostDocumentForFile(path, doc, &why);
      std::unique_ptr<DbDatabaseRef> ref;
      if (ok) ref = hostOpen(doc, HostLoadOptions(), r);
      ::_exit(ref && r.nodes == kNodes + 2 - (bytes == files_[0] ? 1 : 0) ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::filesystem::remove(path);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // After a round: the file is one saver's, and nothing is left beside it unless a saver died.
  static void judgeDisk(RelCase& c, bool killed) {
    std::string now;
    if (!readWhole(mainFile(), now)) {
      c.fail("the model file is gone");
    } else if (now != files_[0] && now != files_[1]) {
      c.fail("the model file (" + std::to_string(now.size()) + " bytes) is neither saver's");
    }
    for (const char* leftover : {".tmp", ".lock"}) {
      if (!std::filesystem::exists(mainFile() + leftover)) continue;
      if (killed) {
        c.tally().note(std::string("stale") + leftover);
      } else {
        c.fail(std::string("a ") + leftover + " file is left although no saver died");
      }
    }
  }

  // A report is legal when the saver either died before it could say anything, or said it
  // succeeded with exactly its own file's bytes. `mustFinish`: it was left alone.
  static void judgeReport(RelCase& c, int who, SaverReport const& r, bool mustFinish) {
    if (mustFinish && !(r.reported && r.ok && r.exitedCleanly)) {
      c.fail("saver " + std::to_string(who) + " was left alone but " +
             (r.reported ? "said: " + r.message : std::string("said nothing")));
    } else if (r.reported && r.ok && r.bytes != files_[who].size()) {
      c.fail("saver " + std::to_string(who) + " reported " + std::to_string(r.bytes) +
             " bytes for a file of " + std::to_string(files_[who].size()));
    } else if (r.reported && !r.ok) {
      c.fail("saver " + std::to_string(who) + " failed: " + r.message);
    }
  }

  static HostActionManager* actions_;
  static RelScratchDir* dir_;
  static HostSampleDocuments* docs_;
  static std::vector<std::unique_ptr<DbDatabaseRef>>* refs_;
  static DbDatabase* plant_;
  static std::string files_[2];
  static std::int64_t saveNanos_;
};

HostActionManager* ConcurrentSave::actions_ = nullptr;
RelScratchDir* ConcurrentSave::dir_ = nullptr;
HostSampleDocuments* ConcurrentSave::docs_ = nullptr;
std::vector<std::unique_ptr<DbDatabaseRef>>* ConcurrentSave::refs_ = nullptr;
DbDatabase* ConcurrentSave::plant_ = nullptr;
std::string ConcurrentSave::files_[2];
std::int64_t ConcurrentSave::saveNanos_ = 0;

struct Row {
  const char* name;
  bool threads;
  bool kill;
};

void PrintTo(Row const& row, std::ostream* os) { *os << row.name; }

class ConcurrentSaveRows : public ConcurrentSave, public ::testing::WithParamInterface<Row> {};

TEST_P(ConcurrentSaveRows, LeaveOneSaversWholeFile) {
  ASSERT_FALSE(files_[0].empty());
  ASSERT_FALSE(files_[1].empty());
  Row const row = GetParam();
  RelTally tally("concurrent", std::string("host/") + row.name);
  std::mt19937_64 random(0x5a5e + (row.threads ? 2 : 0) + (row.kill ? 1 : 0));
  for (int round = 0, n = rounds(); round < n; ++round) {
    RelCase c(tally, std::string(row.name) + " round " + std::to_string(round));
    const int victim = static_cast<int>(random() % 2);
    SaverReport reports[2];
    if (!row.threads) {
      int fds[2][2];
      pid_t pids[2];
      for (int who = 0; who < 2; ++who) {
        ASSERT_EQ(::pipe(fds[who]), 0);
        pids[who] = forkSaver(who, fds[who][1]);
        ::close(fds[who][1]);
      }
      if (row.kill) {
        // Anywhere from before the first save began to after the second one ended.
        const std::int64_t delay = static_cast<std::int64_t>(random() % (2 * saveNanos_ + 1));
        std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
        ::kill(pids[victim], SIGKILL);
      }
      for (int who = 0; who < 2; ++who) reports[who] = collect(pids[who], fds[who][0]);
    } else {
      // Made here: the library's factories are for one thread at a time.
      auto* doc = dynamic_cast<DbDocument*>(docs_->plant.get());
      ASSERT_NE(doc, nullptr);
      std::unique_ptr<DbDocAccess> accesses[2];
      for (auto& a : accesses) a.reset(doc->docAccess(ApiDocument::gmFile).release());
      const std::size_t quitAt = static_cast<std::size_t>(random() % files_[victim].size());
      auto saver = [&](int who) {
        std::unique_ptr<DbDocAccess> owned = std::move(accesses[who]);
        auto* access = dynamic_cast<DbBackedUpExternalBufferAccess*>(owned.get());
        SaverReport& r = reports[who];
        r.exitedCleanly = true;
        std::basic_streambuf<char>* sb = access ? access->outputBuffer() : nullptr;
        std::string const& bytes = files_[who];
        const std::size_t upTo = row.kill && who == victim ? quitAt : bytes.size();
        std::ostream out(sb);
        constexpr std::size_t kChunk = 1 << 20;
        for (std::size_t at = 0; sb && at < upTo; at += kChunk) {
          out.write(bytes.data() + at, static_cast<std::streamsize>(std::min(kChunk, upTo - at)));
        }
        if (row.kill && who == victim) return;  // dropped halfway: says nothing
        out.flush();
        r.reported = true;
        r.ok = sb && out && access->useFileBackup();
        r.bytes = access ? access->backupBytes() : 0;
        r.message = access ? access->errorText() : "no backed-up access";
      };
      std::thread a(saver, 0), b(saver, 1);
      a.join();
      b.join();
    }
    for (int who = 0; who < 2; ++who) {
      judgeReport(c, who, reports[who], !row.kill || who != victim);
    }
    judgeDisk(c, row.kill);
  }
  tally.print();
  EXPECT_EQ(tally.illegalCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Savers, ConcurrentSaveRows,
                         ::testing::Values(Row{"processes", false, false},
                                           Row{"processes-one-killed", false, true},
                                           Row{"threads", true, false},
                                           Row{"threads-one-killed", true, true}),
                         [](::testing::TestParamInfo<Row> const& i) {
                           std::string name = i.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace

#endif  // MODELDB_REL_HAVE_HOST && !_WIN32
