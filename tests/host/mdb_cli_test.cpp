// The mdb tool run as a user runs it: demo writes the sample, and dump, check, stats and dot
// read what it wrote; a damaged copy, a missing library and wrong arguments fail with one line
// on stderr and a non-zero exit.
//
// The tool is found through MODELDB_MDB_PATH (set by the build) or the environment variable
// MODELDB_MDB; without either the tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

std::string MdbPath() {
#ifdef MODELDB_MDB_PATH
  return MODELDB_MDB_PATH;
#else
  const char* env = std::getenv("MODELDB_MDB");
  return env ? env : "";
#endif
}

std::string Slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

// std::system's result is the exit status on Windows and a wait status elsewhere.
int ExitCode(int status) {
#ifdef _WIN32
  return status;
#else
  return (status >> 8) & 0xff;
#endif
}

class MdbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Of this run alone: other builds on the machine run the same suite at the same time.
    dir_ = new fs::path(fs::path(::testing::TempDir()) /
                        ("modeldb_mdb_cli-" + std::to_string(std::random_device()())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    if (MdbPath().empty()) return;
    demo_ = new Outcome(Mdb("demo \"" + Sample().string() + "\""));
    std::ofstream(Sample() / "junk.gm") << "not a model at all";
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
    delete demo_;
    demo_ = nullptr;
  }
  void SetUp() override {
    if (MdbPath().empty()) GTEST_SKIP() << "mdb not found (MODELDB_MDB_PATH / MODELDB_MDB)";
    ASSERT_EQ(demo_->code, 0) << demo_->err;
  }

  static fs::path Sample() { return *dir_ / "sample"; }
  static std::string Plant() { return (Sample() / "plant.gm").string(); }

  // Runs mdb with `args`; `launcher` goes in front of it (e.g. "timeout 60").
  static Outcome Mdb(std::string const& args, std::string const& launcher = std::string()) {
    static int n = 0;
    const fs::path out = *dir_ / ("out" + std::to_string(n) + ".txt");
    const fs::path err = *dir_ / ("err" + std::to_string(n++) + ".txt");
    const std::string command = launcher + (launcher.empty() ? "" : " ") + "\"" + MdbPath() +
                                "\" " + args + " > \"" + out.string() + "\" 2> \"" +
                                err.string() + "\"";
    Outcome r;
    r.code = ExitCode(std::system(command.c_str()));
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // The run failed with `code` and said why in one line that contains `part`.
  static void ExpectOneLineError(Outcome const& r, int code, std::string const& part) {
    EXPECT_EQ(r.code, code) << r.out << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("mdb: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  }

  static fs::path* dir_;
  static Outcome* demo_;
};

fs::path* MdbTest::dir_ = nullptr;
Outcome* MdbTest::demo_ = nullptr;

TEST_F(MdbTest, DemoReloadsTheSampleIntoAFreshManagerAndFindsItAgrees) {
  EXPECT_NE(demo_->out.find("nodes agree node by node"), std::string::npos) << demo_->out;
  EXPECT_NE(demo_->out.find("observed: Station 20 moved to"), std::string::npos);
  EXPECT_NE(demo_->out.find("instance \"Robot cell\" (7) of resources"), std::string::npos);
  EXPECT_TRUE(demo_->err.empty()) << demo_->err;
  EXPECT_TRUE(fs::exists(Sample() / "resources" / ".gm"));
  EXPECT_TRUE(fs::exists(Sample() / "tooling" / ".gm"));
  EXPECT_FALSE(fs::exists(Plant() + ".tmp"));
}

TEST_F(MdbTest, DumpListsKeysTypesNamesIdentifiersAndLibraries) {
  Outcome r = Mdb("dump \"" + Plant() + "\"");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("89 nodes"), std::string::npos);
  EXPECT_NE(r.out.find("  (7) instance \"Robot cell\" id="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("    (7,1) frame \"Station TCP\" id="), std::string::npos);
  EXPECT_NE(r.out.find(" rel=tcp"), std::string::npos);
  EXPECT_NE(r.out.find(" library=" + (Sample() / "resources").string() + "/.gm"),
            std::string::npos);

  Outcome json = Mdb("dump --json \"" + Plant() + "\"");
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"file\": ", 0), 0u);
  EXPECT_NE(json.out.find("\"relStringId\": \"tcp\""), std::string::npos);
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '{'),
            std::count(json.out.begin(), json.out.end(), '}'));
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '{'), 1 + 89);
}

TEST_F(MdbTest, CheckStatsAndDotReadEveryFileTheDemoWrote) {
  for (fs::path const& file :
       {fs::path(Plant()), Sample() / "resources" / ".gm", Sample() / "tooling" / ".gm"}) {
    Outcome r = Mdb("check \"" + file.string() + "\"");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(": ok ("), std::string::npos) << r.out;
  }
  Outcome stats = Mdb("stats \"" + Plant() + "\"");
  ASSERT_EQ(stats.code, 0) << stats.err;
  EXPECT_NE(stats.out.find("nodes            89\n"), std::string::npos) << stats.out;
  EXPECT_NE(stats.out.find("depth            2\n"), std::string::npos);
  EXPECT_NE(stats.out.find("station        12\n"), std::string::npos);

  Outcome dot = Mdb("dot \"" + Plant() + "\"");
  ASSERT_EQ(dot.code, 0) << dot.err;
  EXPECT_EQ(dot.out.rfind("digraph model {", 0), 0u);
  // The plant and both libraries are clusters; instances point into theirs.
  EXPECT_NE(dot.out.find("subgraph cluster_2"), std::string::npos);
  EXPECT_NE(dot.out.find("lhead=cluster_1"), std::string::npos);
  EXPECT_EQ(std::count(dot.out.begin(), dot.out.end(), '{'),
            std::count(dot.out.begin(), dot.out.end(), '}'));
}

TEST_F(MdbTest, CheckReportsTheOffsetOfADamagedCopy) {
  const fs::path copy = *dir_ / "damaged.gm";
  fs::copy_file(Plant(), copy, fs::copy_options::overwrite_existing);
  std::string bytes = Slurp(copy);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
  ExpectOneLineError(Mdb("check \"" + copy.string() + "\""), 1, "bad at offset ");
}

struct ErrorCase {
  const char* name;
  const char* args;  // "{}" stands for the sample folder
  int code;
  const char* part;
};

void PrintTo(ErrorCase const& c, std::ostream* os) { *os << c.name; }

class MdbErrorTest : public MdbTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MdbErrorTest, FailsWithOneLine) {
  std::string args = GetParam().args;
  const std::string::size_type at = args.find("{}");
  if (at != std::string::npos) args.replace(at, 2, Sample().string());
  ExpectOneLineError(Mdb(args), GetParam().code, GetParam().part);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MdbErrorTest,
    ::testing::Values(ErrorCase{"MissingFile", "check {}/absent.gm", 2, "no such file"},
                      ErrorCase{"NotAModelName", "dump {}/plant.txt", 2, "is not a model file"},
                      ErrorCase{"NotAnIndexedFile", "stats {}/junk.gm", 1, "not an indexed file"},
                      ErrorCase{"UnknownOption", "dump --frobnicate {}/plant.gm", 2,
                                "frobnicate"}),
    [](::testing::TestParamInfo<ErrorCase> const& i) { return i.param.name; });

TEST_F(MdbTest, CheckNamesAMissingLibrary) {
  const fs::path dir = *dir_ / "nolib";
  ASSERT_EQ(Mdb("gen --nodes 60 \"" + dir.string() + "\"").code, 0);
  fs::remove(dir / "tooling" / ".gm");
  ExpectOneLineError(Mdb("check \"" + (dir / "plant.gm").string() + "\""), 1,
                     "library " + (dir / "tooling" / ".gm").string() + " of instance");
  // dump does not need the libraries.
  EXPECT_EQ(Mdb("dump \"" + (dir / "plant.gm").string() + "\"").code, 0);
}

#ifndef _WIN32
// Regression: a FIFO as the model or as a library blocked `mdb check` forever (the open waited
// for a writer), and a link to /dev/zero was read to 1 GiB before it was refused. Each is now
// refused at once, before a byte is read; `timeout` turns a regression into a failure.
TEST_F(MdbTest, CheckRefusesAFifoOrADeviceAtOnce) {
  const fs::path dir = *dir_ / "special";
  ASSERT_EQ(Mdb("gen --nodes 60 \"" + dir.string() + "\"").code, 0);
  const fs::path library = dir / "tooling" / ".gm";
  struct Row {
    const char* what;
    fs::path at;     // replaced by the special file
    fs::path check;  // the file given to mdb check
    const char* reason;
  };
  const Row rows[] = {
      {"FIFO as the model", dir / "fifo.gm", dir / "fifo.gm", "not a regular file (a FIFO)"},
      {"/dev/zero as the model", dir / "zero.gm", dir / "zero.gm", "(a character device)"},
      {"FIFO as a library", library, dir / "plant.gm", "not a regular file (a FIFO)"},
      {"/dev/zero as a library", library, dir / "plant.gm", "(a character device)"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(row.at);
    if (std::string(row.reason).find("FIFO") != std::string::npos) {
      ASSERT_EQ(::mkfifo(row.at.c_str(), 0666), 0);
    } else {
      fs::create_symlink("/dev/zero", row.at);
    }
    ExpectOneLineError(Mdb("check \"" + row.check.string() + "\"", "timeout 60"), 1, row.reason);
  }
  // A picture is written through the same seam: never into a FIFO.
  ExpectOneLineError(Mdb("dot -o \"" + (dir / "fifo.gm").string() + "\" \"" + Plant() + "\"",
                         "timeout 60"),
                     2, "not a regular file (a FIFO)");
}
#endif

TEST_F(MdbTest, GenWritesAModelOfExactlyTheNodesAsked) {
  const fs::path dir = *dir_ / "gen";
  Outcome gen = Mdb("gen --nodes 500 \"" + dir.string() + "\"");
  ASSERT_EQ(gen.code, 0) << gen.err;
  Outcome check = Mdb("check \"" + (dir / "plant.gm").string() + "\"");
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("(501 nodes, "), std::string::npos) << check.out;
}

TEST_F(MdbTest, EveryCommandHasHelp) {
  for (const char* command : {"demo", "dump", "check", "stats", "dot", "gen"}) {
    Outcome r = Mdb(std::string(command) + " --help");
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
  }
  ExpectOneLineError(Mdb("frobnicate"), 2, "subcommand");
}

}  // namespace
