// The corruption matrix over the sample files of `mdb demo` (the reference host's model and its
// libraries) and over the files of the test writer's model (a multi-block file among them):
// every damaged file fails to open, with a report naming the offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "reliability/harness/rel_corrupt.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_host_model.h"
#include "reliability/model/rel_test_model.h"

#if defined(MODELDB_REL_HAVE_HOST)
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostIo.h"
#endif

namespace {

namespace fs = std::filesystem;

bool mentionsOffset(std::string const& text) { return text.find("offset") != std::string::npos; }

// Whether any report on the error stream named an offset.
bool reportedOffset(ApiErrCapture const& capture) {
  for (ApiErrReport const& r : capture.reports()) {
    if (mentionsOffset(r.message)) return true;
  }
  return false;
}

[[maybe_unused]] bool isIndexedFile(std::string const& bytes) {
  return bytes.size() >= sizeof idx::format::kFileMagic &&
         std::equal(bytes.begin(), bytes.begin() + sizeof idx::format::kFileMagic,
                    reinterpret_cast<char const*>(idx::format::kFileMagic));
}

// Any indexed file: the open verifies it; its content is its whole logical stream.
[[maybe_unused]] RelOpened openIndexedFile(std::string const& path) {
  ApiErrCapture capture;
  IdxIFile file(path);
  RelOpened out;
  std::string raw;
  if (file.good() && file.readRawRemainder(raw)) {
    out.ok = true;
    out.content = raw;
  } else {
    out.report = file.errorMessage();
    out.namesOffset = mentionsOffset(out.report) || reportedOffset(capture);
  }
  return out;
}

[[maybe_unused]] std::string relative(std::string const& path, std::string const& dir) {
  return fs::path(path).lexically_relative(dir).generic_string();
}

#if defined(MODELDB_REL_HAVE_HOST)

// A host file: opened as the host opens its document, libraries included.
RelOpened openHostFile(std::string const& mainFile) {
  ApiErrCapture capture;
  RelOpened out;
  ApiDocumentRef doc;
  std::string error;
  if (!hostDocumentForFile(mainFile, doc, &error)) {
    out.report = error;
    return out;
  }
  HostIoResult result;
  std::unique_ptr<DbDatabaseRef> ref = hostOpen(doc, HostLoadOptions(), result);
  if (ref) {
    out.ok = true;
    out.content = relHostSnapshot(ref->database());
  } else {
    out.report = result.text();
    out.namesOffset = result.hasOffset || reportedOffset(capture);
  }
  ref.reset();
  DbDatabaseMgr::the().clear();
  return out;
}

bool isHostFile(std::string const& path) {
  ApiDocumentRef doc;
  return hostDocumentForFile(path, doc, nullptr);
}

// Writes the sample files of `mdb demo` into `dir`: by running it when the tool was built,
// else by saving the host's sample directly.
bool writeDemoFiles(std::string const& dir, std::string* how) {
#if defined(MODELDB_REL_MDB)
  if (fs::exists(MODELDB_REL_MDB)) {
    const std::string command =
        std::string("\"") + MODELDB_REL_MDB + "\" demo \"" + dir + "\" > \"" + dir + "/../demo.log\" 2>&1";
    *how = "mdb demo";
    return std::system(command.c_str()) == 0;
  }
#endif
  *how = "the host's sample";
  RelHostSubject sample(dir, RelHostSubject::Part::plant);
  std::string error;
  return sample.writeOld(&error);
}

TEST(CorruptMatrix, EveryDamagedDemoFileFailsWithItsOffset) {
  hostInit();
  HostActionManager actions;
  RelScratchDir scratch("corrupt-demo");
  const std::string dir = scratch.file("demo");
  fs::create_directories(dir);
  std::string how;
  ASSERT_TRUE(writeDemoFiles(dir, &how)) << how << " failed";
  int files = 0;
  for (auto const& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().generic_string();
    std::string bytes;
    if (!relReadFile(path, bytes) || !isIndexedFile(bytes)) continue;  // not a stored file
    ++files;
    const bool host = isHostFile(path);
    const std::string name = "demo/" + relative(path, dir);
    RelTally tally("corrupt", name);
    RelOpener open = [&] { return host ? openHostFile(path) : openIndexedFile(path); };
    relCorruptMatrix(path, name, open, tally);
    EXPECT_GT(tally.cases(), 0u);
    EXPECT_EQ(tally.illegalCount(), 0u);
  }
  EXPECT_GT(files, 0) << how << " wrote no indexed file";
}

#endif  // MODELDB_REL_HAVE_HOST

// The test writer's files (every storage kind): opening means loading the whole model.
TEST(CorruptMatrix, EveryDamagedTestWriterFileFailsWithItsOffset) {
  RelScratchDir scratch("corrupt-test");
  RelTestSubject subject(scratch.path(), RelTestPart::plant, 70000);  // plant.gm: 2 blocks
  std::string error;
  ASSERT_TRUE(subject.writeOld(&error)) << error;
  RelOpener open = [&] {
    ApiErrCapture capture;
    RelOpened out;
    std::string why;
    out.ok = subject.load(&why);
    if (out.ok) {
      out.content = subject.snapshot();
    } else {
      out.report = why;
      out.namesOffset = mentionsOffset(why) || reportedOffset(capture);
    }
    subject.drop();
    return out;
  };
  for (auto const& f : scratch.capture()) {
    if (f.first.empty() || f.first.back() == '/') continue;
    RelTally tally("corrupt", "test/" + f.first);
    relCorruptMatrix(scratch.file(f.first), "test/" + f.first, open, tally);
    EXPECT_GT(tally.cases(), 0u);
    EXPECT_EQ(tally.illegalCount(), 0u);
  }
}

// The truncation points are the format's boundaries and their neighbours.
TEST(CorruptMatrixPoints, CutsAtEveryBlockBoundaryAndBesideIt) {
  using namespace idx::format;
  const std::size_t kTrailerSize = TrailerSize(kCurrentVersion);
  const std::size_t size = kHeaderSize + 2 * (kBlockHeaderSize + kBlockPayload) + 100 + kTrailerSize;
  const std::vector<std::size_t> at = relTruncationPoints(size);
  for (std::size_t p : {std::size_t(0), kHeaderSize, kHeaderSize + kBlockHeaderSize,
                        kHeaderSize + kBlockHeaderSize + kBlockPayload,
                        kHeaderSize + 2 * (kBlockHeaderSize + kBlockPayload),
                        size - kTrailerSize, size - kTrailerSize - 1, size - 1}) {
    EXPECT_NE(std::find(at.begin(), at.end(), p), at.end()) << p;
  }
  EXPECT_EQ(at.back(), size - 1);
}

}  // namespace
