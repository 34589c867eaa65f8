// The mdb tool run as a user runs it, on the demo's files, on generated models, on a file of
// another host and on damaged files: every command's output, its selections, its messages (one
// line, pointing at the command's help) and its exit codes; the text form's byte-identical round
// trip and its refusal of bad texts; outputs that carry no control byte from a name.
//
// The tool is found through MODELDB_MDB_PATH (set by the build) or the environment variable
// MODELDB_MDB; without either the tests are skipped. Scratch files go beside the tool (its build
// folder), so that builds of several trees never share them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/output_checks.h"

namespace {

namespace fs = std::filesystem;

// With the macro defined the environment variable is not looked at. An empty result means that
// there is no tool, which SetUpTestSuite and SetUp both test for.
std::string MdbPath() {
#ifdef MODELDB_MDB_PATH
  return MODELDB_MDB_PATH;
#else
  const char* env = std::getenv("MODELDB_MDB");
  return env ? env : "";
#endif
}

// Binary mode keeps every byte as it is. A file that cannot be opened gives an empty string, so
// two missing files would compare equal; ExpectRoundTrip therefore asserts both exit codes before
// it compares.
std::string Slurp(fs::path const& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The old content is replaced as a whole. Binary mode matters on Windows, where text mode would
// turn each line feed into two bytes and shift the offsets that the damage tests aim at.
void Spit(fs::path const& p, std::string const& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Matches do not overlap, as the search goes on behind the last hit: \"aa\" is counted twice in
// \"aaaa\". The part must not be empty, or the search would stay at the same place forever.
std::size_t Count(std::string const& s, std::string const& part) {
  std::size_t n = 0;
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + part.size())) ++n;
  return n;
}

bool Has(std::string const& s, std::string const& part) { return s.find(part) != std::string::npos; }

using outputcheck::Json;
using outputcheck::OnlyVisible;

struct Outcome {
  // Outside Windows ExitCode yields 0 to 255, so -1 there means that no run has filled the outcome
  // yet.
  int code = -1;
  std::string out;
  std::string err;
};

// std::system's result is the exit status on Windows and a wait status elsewhere.
int ExitCode(int status) {
#ifdef _WIN32
  return status;
#else
  // The exit status of a finished process sits in bits 8 to 15 of the wait status: 512 shifted by
  // 8 gives exit code 2.
  return (status >> 8) & 0xff;
#endif
}

// GoogleTest runs the suite setup once for each suite, and the parameterized fixtures below
// inherit it. Each suite thus gets a scratch folder and a demo run of its own, and its tests share
// them; a test that changes the sample's own files would change them for the tests after it.
class MdbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a tool both pointers stay null, and SetUp skips each test before its body can use
    // them.
    if (MdbPath().empty()) return;
    // Of this run alone: beside this build's tool, and apart from another run of the same build.
    dir_ = new fs::path(fs::path(MdbPath()).parent_path() /
                        ("mdb-cli-test-" + std::to_string(std::random_device()())));
    fs::remove_all(*dir_);
    fs::create_directories(*dir_);
    // The folder must be known and created first, because Mdb puts its output files there. The
    // outcome is only stored here; SetUp judges it before each test.
    demo_ = new Outcome(Mdb("demo " + Q(Sample())));
    // Written after the demo, which has made the sample folder by then. The diff and the error
    // tests use it as a file with a model's name but no model's content.
    Spit(Sample() / "junk.gm", "not a model at all");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // The overload with an error code does not throw, so a file that cannot be removed does not
    // turn a passed run into a failure.
    if (dir_) fs::remove_all(*dir_, ec);
    delete dir_;
    delete demo_;
    // Reset to null so that the next suite of this fixture starts from the same state as the
    // first.
    dir_ = nullptr;
    demo_ = nullptr;
  }
  void SetUp() override {
    // The skip has to come before the next line, since demo_ is null when there is no tool. Both
    // macros leave SetUp at once and keep the test body from running.
    if (MdbPath().empty()) GTEST_SKIP() << "mdb not found (MODELDB_MDB_PATH / MODELDB_MDB)";
    ASSERT_EQ(demo_->code, 0) << demo_->err;
  }

  // Paths go to the tool with '/' on every system, as a user of either would type them.
  static std::string Q(fs::path const& p) { return "\"" + p.generic_string() + "\""; }
  static fs::path Sample() { return *dir_ / "sample"; }
  static fs::path Plant() { return Sample() / "plant.gm"; }
  static fs::path Data(const char* name) {
#ifdef MODELDB_HOST_TEST_DATA
    return fs::path(MODELDB_HOST_TEST_DATA) / name;
#else
    // Without the build's data folder the name is looked up in the working directory.
    return fs::path(name);
#endif
  }
  // A fresh folder for one test.
  static fs::path Fresh(std::string const& name) {
    const fs::path d = *dir_ / name;
    // Names are used again: ExpectRoundTrip asks for \"roundtrip\" once per file. A back.gm left
    // from the call before would make the next import refuse to write.
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }

  // Runs mdb with `args`; `launcher` goes in front of it ("timeout 60", "env PATH=...").
  static Outcome Mdb(std::string const& args, std::string const& launcher = std::string()) {
    // The counter gives every run its own pair of files, out0 and err0, then out1 and err1. It
    // goes up in the second line, so that both names of a pair carry the same number.
    static int n = 0;
    const fs::path out = *dir_ / ("out" + std::to_string(n) + ".txt");
    const fs::path err = *dir_ / ("err" + std::to_string(n++) + ".txt");
    // The shell sees, for the launcher \"timeout 60\", the words timeout 60, the quoted tool, the
    // arguments and the two redirections. make_preferred gives the tool's path backslashes on
    // Windows, where cmd.exe expects them in a program name.
    std::string command = launcher + (launcher.empty() ? "" : " ") + "\"" + fs::path(MdbPath()).make_preferred().string() +
                          "\" " + args + " > \"" + out.string() + "\" 2> \"" + err.string() + "\"";
#ifdef _WIN32
    // cmd.exe drops the first and the last quote of a line that holds more than two.
    command = "\"" + command + "\"";
#endif
    Outcome r;
    // std::system returns only after the command has ended, so both output files are complete when
    // they are read.
    r.code = ExitCode(std::system(command.c_str()));
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // The run failed with `code` and said why in one line that contains `part`.
  static void ExpectOneLineError(Outcome const& r, int code, std::string const& part) {
    EXPECT_EQ(r.code, code) << r.out << r.err;
    // Exactly one line feed means that the message is a single line and that the line is ended.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 can match only at the start, which makes it a test for the prefix.
    EXPECT_EQ(r.err.rfind("mdb: ", 0), 0u) << r.err;
    EXPECT_TRUE(Has(r.err, part)) << r.err;
  }

  // Exports `file`, then imports the text into a fresh file: both succeed and the bytes agree.
  static void ExpectRoundTrip(fs::path const& file) {
    const fs::path work = Fresh("roundtrip");
    Outcome ex = Mdb("export " + Q(file) + " " + Q(work / "text.txt"));
    ASSERT_EQ(ex.code, 0) << ex.err;
    Outcome im = Mdb("import " + Q(work / "text.txt") + " " + Q(work / "back.gm"));
    ASSERT_EQ(im.code, 0) << im.err;
    // Comparing inside EXPECT_TRUE keeps the binary content of both files out of the failure
    // message, where EXPECT_EQ would print it.
    EXPECT_TRUE(Slurp(file) == Slurp(work / "back.gm")) << file;
  }

  // Exports the plant, lets `edit` change the text, and imports it as `name`.gm.
  template <class Edit>
  static Outcome ImportEdited(std::string const& name, Edit edit) {
    const fs::path work = *dir_ / "edited";
    fs::create_directories(work);
    // ASSERT macros need a function that returns void, so this helper uses EXPECT and goes on
    // after a failure.
    EXPECT_EQ(Mdb("export " + Q(Plant()) + " " + Q(work / (name + ".txt"))).code, 0);
    std::string text = Slurp(work / (name + ".txt"));
    edit(text);
    Spit(work / (name + ".txt"), text);
    // Import refuses to overwrite a file unless forced. Removing an old copy also means that a
    // file found afterwards was written by this very import.
    fs::remove(Edited(name));
    return Mdb("import " + Q(work / (name + ".txt")) + " " + Q(Edited(name)));
  }
  // Beside the plant: the copy names the sample's libraries relative to itself, as the plant does.
  static fs::path Edited(std::string const& name) { return Sample() / ("edited-" + name + ".gm"); }

  // Only the first match is changed. \"  number 10\\n\" stands in the text of several stations,
  // and the edit hits node (3), the first of them. The ASSERT leaves only this function: the
  // caller goes on with the text unchanged and the test is marked as failed.
  static void Replace(std::string& text, std::string const& from, std::string const& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }

  // Static, because GoogleTest makes a new fixture object for every test while the folder and the
  // demo's outcome belong to the whole suite.
  static fs::path* dir_;
  static Outcome* demo_;
};

fs::path* MdbTest::dir_ = nullptr;
Outcome* MdbTest::demo_ = nullptr;

// ------------------------------------------------------------------------------------ demo, gen

TEST_F(MdbTest, DemoReloadsTheSampleIntoAFreshManagerAndFindsItAgrees) {
  // The demo has already run in the suite setup; only its stored output is read here.
  EXPECT_TRUE(Has(demo_->out, "nodes agree node by node")) << demo_->out;
  EXPECT_TRUE(Has(demo_->out, "observed: Station 20 moved to"));
  EXPECT_TRUE(Has(demo_->out, "instance \"Robot cell\" (7) of resources"));
  EXPECT_TRUE(demo_->err.empty()) << demo_->err;
  EXPECT_TRUE(fs::exists(Sample() / "resources" / ".gm"));
  EXPECT_TRUE(fs::exists(Sample() / "tooling" / ".gm"));
  EXPECT_FALSE(fs::exists(Plant().generic_string() + ".tmp"));
}

TEST_F(MdbTest, GenWritesAModelOfExactlyTheNodesAskedAndKeepsAnExistingOne) {
  const fs::path dir = Fresh("gen");
  Outcome gen = Mdb("gen --nodes 500 " + Q(dir));
  ASSERT_EQ(gen.code, 0) << gen.err;
  Outcome check = Mdb("check " + Q(dir / "plant.gm"));
  EXPECT_EQ(check.code, 0) << check.err;
  // The count is one higher than the number asked for: 500 gives 501, and 20 gives 21 below.
  EXPECT_TRUE(Has(check.out, "(501 nodes, ")) << check.out;
  const std::string before = Slurp(dir / "plant.gm");
  // A refusal alone is not enough: the bytes are compared after it, both for gen and for demo, to
  // show that the existing model was left as it was.
  ExpectOneLineError(Mdb("gen --nodes 20 " + Q(dir)), 2, "--force");
  EXPECT_EQ(Slurp(dir / "plant.gm"), before);
  ExpectOneLineError(Mdb("demo " + Q(dir)), 2, "--force");
  EXPECT_EQ(Slurp(dir / "plant.gm"), before);
  ASSERT_EQ(Mdb("gen --force --nodes 20 " + Q(dir)).code, 0);
  EXPECT_TRUE(Has(Mdb("check " + Q(dir / "plant.gm")).out, "(21 nodes, "));
}

#ifndef _WIN32
TEST_F(MdbTest, RelativePathsResolveAgainstTheWorkingDirectoryNotPwd) {
  const fs::path here = Fresh("cwd"), elsewhere = Fresh("pwd");
  // The shell really changes to one folder while PWD names another, so a tool that believed the
  // variable would write into the wrong one. The tool's path and the redirections are resolved
  // after the cd as well, so MdbPath() has to be absolute here.
  const std::string cd = "cd " + Q(here) + " && env PWD=" + Q(elsewhere);
  ASSERT_EQ(Mdb("gen --nodes 3 out", cd).code, 0);
  EXPECT_TRUE(fs::exists(here / "out" / "plant.gm"));
  EXPECT_FALSE(fs::exists(elsewhere / "out"));
}
#endif

// ------------------------------------------------------------------------------------- dump

TEST_F(MdbTest, DumpShowsEveryValueInKeyOrder) {
  Outcome r = Mdb("dump " + Q(Plant()));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "89 nodes"));
  // Key order within a level, items under their parents, an instance's nodes under it.
  EXPECT_LT(r.out.find("  (1) frame \"Plant origin\"\n"), r.out.find("  (2) line \"Body line\"\n"));
  EXPECT_LT(r.out.find("  (63) "), r.out.find("  (64) "));
  EXPECT_TRUE(Has(r.out, "    (3) station \"Station 10\"\n")) << r.out.substr(0, 2000);
  EXPECT_TRUE(Has(r.out, "      (4) operation \"Load\"\n"));
  // The key (7,1) names node 1 inside instance (7), so the line is indented one level below that
  // instance.
  EXPECT_TRUE(Has(r.out, "    (7,1) frame \"Station TCP\"\n"));
  // Host fields, aspects, identifiers, the library of an instance, the domain.
  EXPECT_TRUE(Has(r.out, "        aspect timing { cycle 45000 setup 900000 }\n"));
  EXPECT_TRUE(Has(r.out, "        position 6000 0 250\n"));
  EXPECT_TRUE(Has(r.out, "        parent 2\n"));
  EXPECT_TRUE(Has(r.out, "      aspect placement { name \"Robot cell\" position "));
  EXPECT_TRUE(Has(r.out, "      rel \"tcp\"\n"));
  // The library's path as the file stores it: relative to the plant, which lies beside it.
  EXPECT_TRUE(Has(r.out, "      library \"resources/.gm\" alias \"resources\"\n"));
  // Only the shape of an identifier is checked, as groups of 8, 4, 4, 4 and 12 hexadecimal digits.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("guid [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
  EXPECT_TRUE(Has(r.out, "    domain max-key 64 contains 2 note \"plant of the sample model\"\n"));

  Outcome json = Mdb("dump --json " + Q(Plant()));
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(Json::Valid(json.out)) << json.out.substr(0, 400);
  // Every node object opens with its key, so counting that opening counts the nodes without a full
  // parse.
  EXPECT_EQ(Count(json.out, "{\"key\": "), 89u);
  EXPECT_TRUE(Has(json.out, "\"relStringId\": \"tcp\""));
}

struct SelectCase {
  const char* name;
  const char* args;
  // Counted in the JSON output, so a node that is printed only as context would count as well.
  std::size_t nodes;  // node lines printed
  const char* part;   // printed
};

void PrintTo(SelectCase const& c, std::ostream* os) { *os << c.name; }

class MdbSelectTest : public MdbTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(MdbSelectTest, PrintsTheChosenNodes) {
  // The arguments go through the shell, which is why cases with spaces, brackets or parentheses
  // carry their own quotes.
  Outcome r = Mdb("dump --json " + std::string(GetParam().args) + " " + Q(Plant()));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(Json::Valid(r.out));
  EXPECT_EQ(Count(r.out, "{\"key\": "), GetParam().nodes) << r.out.substr(0, 3000);
  EXPECT_TRUE(Has(r.out, GetParam().part)) << r.out.substr(0, 3000);
}

// The sums show how the sample is built. LineSubtree is one line, its 4 stations and 3 more nodes
// under each, 17 in all. TwoSubtrees is two instances with 2 inner nodes each. DepthOne is the
// root, one frame, 3 lines and 12 cells. The pattern \"Station [12]0\" matches the whole name, so
// \"Station 10-2\" is not among its 2 nodes. A change of the sample has to be carried into these
// numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, MdbSelectTest,
    ::testing::Values(SelectCase{"LineSubtree", "--key 2", 1 + 4 + 12, "\"name\": \"Station 40\""},
                      SelectCase{"TwoSubtrees", "--key \"(7),(12)\"", 2 * 3, "\"key\": [12, 2]"},
                      SelectCase{"SlashKey", "--key 7/2", 1, "\"name\": \"Extra clamps\""},
                      SelectCase{"DepthOne", "--depth 1", 1 + 1 + 3 + 12, "\"type\": \"line\""},
                      SelectCase{"DepthZeroOfAKey", "--key 3 --depth 0", 1, "\"name\": \"Station 10\""},
                      SelectCase{"Limit", "--limit 5", 5, "\"truncated\": true"},
                      SelectCase{"Type", "--type station", 12, "\"name\": \"Station 40\""},
                      SelectCase{"TypeNumber", "--type 2", 24, "\"type\": \"instance\""},
                      SelectCase{"Name", "--name \"Station [12]0\"", 2, "\"name\": \"Station 20\""},
                      SelectCase{"NameAndType", "--type frame --name \"Station TCP*\"", 12, "Station TCP-11"}),
    [](::testing::TestParamInfo<SelectCase> const& i) { return i.param.name; });

TEST_F(MdbTest, ALibraryFolderStandsForItsMainFile) {
  for (const char* command : {"dump", "check", "info", "blocks", "stats"}) {
    Outcome r = Mdb(std::string(command) + " " + Q(Sample() / "resources"));
    EXPECT_EQ(r.code, 0) << command << ": " << r.err;
  }
  // The scratch folder holds no \".gm\" file directly, so it cannot stand for a library and is
  // refused.
  ExpectOneLineError(Mdb("dump " + Q(*dir_)), 2, "is a folder, not a model file");
}

TEST_F(MdbTest, AnotherHostsNodesAndAspectsShowAsTypedItems) {
  Outcome r = Mdb("dump " + Q(Data("future.gm")));
  ASSERT_EQ(r.code, 0) << r.err;
  // A type that the tool has no name for is shown by its number, 6, and its content as a list of
  // typed items in the order they are stored.
  EXPECT_TRUE(Has(r.out, "  (1) 6\n      counts 1 0 0\n      wstring \"Sensor\"\n      i32 7\n")) << r.out;
  // 5 is the slot and 30 the class number, the same pair that FutureAspect uses in the round-trip
  // test, with its int and its double.
  EXPECT_TRUE(Has(r.out, "aspect 5 30 { i32 42 f64 2.5 }")) << r.out;
  EXPECT_TRUE(Json::Valid(Mdb("dump --json " + Q(Data("future.gm"))).out));
}

// ---------------------------------------------------------------------------- find, info, blocks

TEST_F(MdbTest, FindSearchesTheModelAndItsLibraries) {
  Outcome clamps = Mdb("find --name \"Clamp*\" " + Q(Plant()));
  ASSERT_EQ(clamps.code, 0) << clamps.err;
  // Each hit takes one line and no summary follows, as the exact match on the identifier's output
  // below shows, so line feeds count hits.
  EXPECT_EQ(Count(clamps.out, "\n"), 5u) << clamps.out;
  EXPECT_TRUE(Has(clamps.out, (Sample() / "tooling").generic_string() + "/.gm (1) fixture \"Clamp set\"  (library of instance"));

  Outcome tcp = Mdb("find --rel-id tcp --json " + Q(Plant()));
  ASSERT_EQ(tcp.code, 0) << tcp.err;
  EXPECT_TRUE(Json::Valid(tcp.out)) << tcp.out;
  EXPECT_TRUE(Has(tcp.out, "\"count\": 12"));

  // A global unique id as dump shows it finds exactly its node.
  std::smatch id;
  // Limited to one node, so the first identifier in the output is that of node (3). The dump is
  // kept in a variable because the match object points into it and would dangle with a temporary.
  const std::string dump = Mdb("dump --key 3 --depth 0 " + Q(Plant())).out;
  ASSERT_TRUE(std::regex_search(dump, id, std::regex("guid ([0-9a-f-]{36})")));
  Outcome one = Mdb("find --guid " + id[1].str() + " " + Q(Plant()));
  EXPECT_EQ(one.code, 0);
  // Equality of the whole output proves that there is one hit and no more.
  EXPECT_EQ(one.out, Plant().generic_string() + " (3) station \"Station 10\"\n");

  // The position of the match must equal the length of the sample folder's path with its closing
  // slash, so the first line printed has to begin with the full path of the library file.
  EXPECT_EQ(Mdb("find --type robot " + Q(Plant())).out.find("resources/.gm (1) robot \"Robot R-2000\""),
            (Sample() / "").generic_string().size());
  // Exit code 1 says that the search ran and found nothing; a request without any criterion ends
  // with 2.
  EXPECT_EQ(Mdb("find --name nothing-like-this " + Q(Plant())).code, 1);
  ExpectOneLineError(Mdb("find " + Q(Plant())), 2, "say what to find");
}

TEST_F(MdbTest, InfoNamesTheContainerTheVersionTheCountsAndEveryLibrary) {
  Outcome r = Mdb("info " + Q(Plant()));
  ASSERT_EQ(r.code, 0) << r.err;
  // Every part is looked for on its own, so the order and the spacing between them are free, and a
  // failure names the missing one.
  for (const char* part : {"container     version 2, flags 0, stream type 82", "1 block of up to 65536 bytes",
                           "database version 55 (", "12 station", "24 instance", "libraries     2",
                           "/resources/.gm  found  (12 instances)", "/tooling/.gm  found  (13 instances"})
    EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
  const fs::path dir = Fresh("info");
  ASSERT_EQ(Mdb("gen --nodes 60 " + Q(dir)).code, 0);
  fs::remove(dir / "tooling" / ".gm");
  Outcome missing = Mdb("info " + Q(dir / "plant.gm"));
  // A missing library changes the exit code to 1, yet the report is still printed in full to
  // standard output.
  EXPECT_EQ(missing.code, 1);
  EXPECT_TRUE(Has(missing.out, (dir / "tooling").generic_string() + "/.gm  MISSING")) << missing.out;
}

TEST_F(MdbTest, BlocksListsAnyFileAndADamagedOneUpToTheDamage) {
  const fs::path dir = Fresh("blocks");
  ASSERT_EQ(Mdb("gen --nodes 1500 " + Q(dir)).code, 0);  // more than one 64 KiB block
  Outcome good = Mdb("blocks " + Q(dir / "plant.gm"));
  ASSERT_EQ(good.code, 0) << good.err;
  EXPECT_TRUE(Has(good.out, "header   offset 0  version 2  flags 0  stream type 82  crc 0x"));
  // The offset follows from the layout: block 0 starts at 20, its data 8 bytes later at 28, where
  // the first object lies, and 28 + 65536 gives 65564.
  EXPECT_TRUE(Has(good.out, "block 1  offset 65564  length "));
  EXPECT_TRUE(Has(good.out, "trailer  offset "));
  EXPECT_TRUE(Has(good.out, "  object  offset 28  "));
  EXPECT_TRUE(Json::Valid(Mdb("blocks --json --depth 1 " + Q(dir / "plant.gm")).out));

  std::string bytes = Slurp(dir / "plant.gm");
  // Byte 70000 lies 4436 bytes into block 1, well behind the 8 bytes at its front. Flipping one
  // bit there spoils the block's data but not its place or length, so block 0 and the line for
  // block 1 must still be listed before the damage is named.
  bytes[70000] = static_cast<char>(bytes[70000] ^ 0x40);
  Spit(dir / "damaged.gm", bytes);
  Outcome bad = Mdb("blocks " + Q(dir / "damaged.gm"));
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(Has(bad.out, "block 0  offset 20  length 65536  crc 0x"));
  EXPECT_TRUE(Has(bad.out, "block 1  offset 65564  length ")) << bad.out.substr(0, 600);
  EXPECT_TRUE(Has(bad.out, "damaged at offset 65564: the checksum of block 1 does not match")) << bad.out;
  // A file written by an earlier build of the host lists as well.
  EXPECT_EQ(Mdb("blocks " + Q(Data("tooling.gm"))).code, 0);
}

TEST_F(MdbTest, VersionNamesTheFormatsWrittenAndRead) {
  Outcome r = Mdb("--version");
  EXPECT_EQ(r.code, 0);
  // The line is compared to its end, so a new format number has to be entered here too.
  EXPECT_TRUE(Has(r.out, "writes: container version 2, model format 2, database version 55, text form 1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "reads:  container versions 1-2, model formats 1-2"));
}

// ------------------------------------------------------------------------------ diff, resave

TEST_F(MdbTest, DiffTellsSameFromDifferentFieldByField) {
  // The test pins three exit codes: 0 for equal models, 1 for different ones and 2 when one of the
  // files cannot be read, as with junk.gm below.
  EXPECT_EQ(Mdb("diff " + Q(Plant()) + " " + Q(Plant())).code, 0);
  Outcome moved = ImportEdited("moved", [](std::string& t) {
    // The name and number are part of the searched text because \"position 0 0 0\" alone stands in
    // many nodes; together they pick node (3).
    Replace(t, "  name \"Station 10\"\n  number 10\n  position 0 0 0\n", "  name \"Station 10\"\n  number 10\n  position 0 0 7\n");
  });
  ASSERT_EQ(moved.code, 0) << moved.err;
  Outcome r = Mdb("diff " + Q(Plant()) + " " + Q(Edited("moved")));
  EXPECT_EQ(r.code, 1) << r.err;
  // The closing count shows that the edit of one coordinate changed nothing else in the model.
  EXPECT_TRUE(Has(r.out, "~ (3) station \"Station 10\"\n    position: 0 0 0  ->  0 0 7\n1 difference\n")) << r.out;
  Outcome json = Mdb("diff --json " + Q(Plant()) + " " + Q(Edited("moved")));
  EXPECT_EQ(json.code, 1);
  EXPECT_TRUE(Json::Valid(json.out)) << json.out;
  // Added and removed nodes, and a library named by no instance any more.
  Outcome other = Mdb("diff " + Q(Plant()) + " " + Q(Data("future.gm")));
  EXPECT_EQ(other.code, 1);
  EXPECT_TRUE(Has(other.out, "- (64) "));
  // Nodes are paired by key and not by name: (2) is a line in the plant and a station in the other
  // file, so it is reported as changed, under the second file's name.
  EXPECT_TRUE(Has(other.out, "~ (2) station \"Station\"\n    kind: line  ->  station\n"));
  EXPECT_TRUE(Has(other.out, "- library \"resources/.gm\""));
  ExpectOneLineError(Mdb("diff " + Q(Plant()) + " " + Q(Sample() / "junk.gm")), 2, "junk.gm");
}

TEST_F(MdbTest, ResaveRewritesThroughTheSafeSave) {
  const fs::path dir = Fresh("resave");
  // The plant names its libraries relative to itself: they move with it.
  fs::copy_file(Plant(), dir / "plant.gm");
  // Each library's main file is called \".gm\" and takes its name from the folder, so the folders
  // have to be made again under the same names.
  for (const char* lib : {"resources", "tooling"}) {
    fs::create_directories(dir / lib);
    fs::copy_file(Sample() / lib / ".gm", dir / lib / ".gm");
  }
  Outcome r = Mdb("resave " + Q(dir / "plant.gm"));
  ASSERT_EQ(r.code, 0) << r.err;
  // The plant is already in format 2, so the size before and after must both equal that of the
  // untouched original.
  const std::string size = std::to_string(fs::file_size(Plant()));
  EXPECT_TRUE(Has(r.out, "in model format 2: 89 nodes, " + size + " bytes (was " + size + ")")) << r.out;
  EXPECT_EQ(Mdb("check " + Q(dir / "plant.gm")).code, 0);
  EXPECT_FALSE(fs::exists(dir / "plant.gm.tmp"));
  // For programs that read format 1 only, and back: the same bytes again.
  Outcome old = Mdb("resave --version 1 " + Q(dir / "plant.gm"));
  ASSERT_EQ(old.code, 0) << old.err;
  EXPECT_TRUE(Has(old.out, "in model format 1: 89 nodes, ")) << old.out;
  EXPECT_TRUE(Has(Mdb("blocks " + Q(dir / "plant.gm")).out, "version 1  flags 0"));
  // Format 1 takes more room for the same model, so a larger file confirms that the data was
  // really rewritten and not only relabelled.
  EXPECT_GT(fs::file_size(dir / "plant.gm"), fs::file_size(Plant()));
  EXPECT_EQ(Mdb("check " + Q(dir / "plant.gm")).code, 0);
  ASSERT_EQ(Mdb("resave " + Q(dir / "plant.gm")).code, 0);
  // Equal bytes after the way through format 1 and back show that nothing of this model is lost in
  // the older format.
  EXPECT_EQ(Slurp(dir / "plant.gm"), Slurp(Plant()));
  ExpectOneLineError(Mdb("resave --version 3 " + Q(dir / "plant.gm")), 2, "from 1 to 2");
}

// ------------------------------------------------------------------------------- text form

TEST_F(MdbTest, ExportThenImportGivesTheSameBytes) {
  // An ASSERT that fails inside ExpectRoundTrip leaves only that helper, so the files after it are
  // still tried.
  for (fs::path const& file : {Plant(), Sample() / "resources" / ".gm", Sample() / "tooling" / ".gm",
                               Data("future.gm"), Data("plant.gm"), Data("future-format2.gm"),
                               Data("plant-format2.gm")})
    ExpectRoundTrip(file);
}

// Every value the text can hold comes back as the same bits: signed zero, the smallest
// denormal, infinities, a not-a-number with a payload, a lone surrogate, a byte that is no UTF-8.
TEST_F(MdbTest, ExoticValuesComeBackAsTheSameBits) {
  const fs::path dir = Fresh("exotic");
  ASSERT_EQ(Mdb("export " + Q(Data("future.gm")) + " " + Q(dir / "a.txt")).code, 0);
  std::string text = Slurp(dir / "a.txt");
  Replace(text, "  wstring \"Sensor\"\n  i32 7\n  f64 0\n  f64 0\n  f64 0\n",
          "  wstring \"S\\ud800\\u0000\\u001b\u00e9\"\n  i32 -2147483648\n  f64 -0\n  f64 5e-324\n  f64 nan:7ff0000000000001\n"
          "  f64 -inf\n  bytes \"\\xff\\x00\"\n  u64 18446744073709551615\n  bool true\n  i8 -128\n");
  Spit(dir / "a.txt", text);
  ASSERT_EQ(Mdb("import " + Q(dir / "a.txt") + " " + Q(dir / "a.gm")).code, 0) << Slurp(dir / "a.txt");
  ASSERT_EQ(Mdb("export " + Q(dir / "a.gm") + " " + Q(dir / "b.txt")).code, 0);
  const std::string again = Slurp(dir / "b.txt");
  // Both texts are compared from the first node on; what stands before it is left out of the
  // comparison.
  EXPECT_EQ(again.substr(again.find("\nnode ")), text.substr(text.find("\nnode ")));
  ExpectRoundTrip(dir / "a.gm");
}

TEST_F(MdbTest, ExportThenImportGivesTheSameBytesForALargeModel) {
  const fs::path dir = Fresh("large");
  // 1500 nodes already fill more than one block, so this model spreads over many and crosses block
  // borders at many places.
  ASSERT_EQ(Mdb("gen --nodes 100000 " + Q(dir)).code, 0);
  ExpectRoundTrip(dir / "plant.gm");
}

TEST_F(MdbTest, ExportRefusesEveryDamagedFileAndWritesNothing) {
  const std::string good = Slurp(Plant());
  const fs::path dir = Fresh("corrupt");
  int n = 0;
  // The first three offsets lie in the 20 bytes before block 0, 30 lies in that block's data, and
  // the last two are at the end of the file. Each offset gives two files, one with a flipped bit
  // and one cut off there; the cut at 0 is an empty file.
  for (std::size_t at : {std::size_t(0), std::size_t(9), std::size_t(17), std::size_t(30), good.size() / 3,
                         good.size() / 2, good.size() - 30, good.size() - 1}) {
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    Spit(dir / ("flip" + std::to_string(n) + ".gm"), flipped);
    Spit(dir / ("cut" + std::to_string(n) + ".gm"), good.substr(0, at));
    ++n;
  }
  for (auto const& entry : fs::directory_iterator(dir)) {
    // The output goes into the folder that is being listed, so anything that is not a model is
    // passed over.
    if (entry.path().extension() != ".gm") continue;
    Outcome r = Mdb("export " + Q(entry.path()) + " " + Q(dir / "out.txt"));
    ExpectOneLineError(r, 1, entry.path().filename().string());
    // Every export names the same output, so the file must be absent after each single run for the
    // next check to mean anything.
    EXPECT_FALSE(fs::exists(dir / "out.txt")) << entry.path();
  }
}

struct BadText {
  // Also used for the text file and the model file of the case, so it has to be unique and fit for
  // a file name.
  const char* name;
  const char* from;  // replaced in the plant's text
  const char* to;
  const char* where;  // ":line:column" prefix of the message, or "" for any
  const char* part;
};

void PrintTo(BadText const& c, std::ostream* os) { *os << c.name; }

class MdbBadTextTest : public MdbTest, public ::testing::WithParamInterface<BadText> {};

TEST_P(MdbBadTextTest, IsRefusedWithItsLineAndColumnAndWritesNothing) {
  BadText const& c = GetParam();
  // The name picks the files and the first match of `from` is replaced; when nothing matches,
  // Replace fails the test instead of importing an unchanged text unnoticed.
  Outcome r = ImportEdited(c.name, [&c](std::string& t) { Replace(t, c.from, c.to); });
  ExpectOneLineError(r, 1, c.part);
  if (*c.where) {
    EXPECT_TRUE(Has(r.err, std::string(c.name) + ".txt" + c.where + ": ")) << r.err;
  }
  EXPECT_TRUE(Has(r.err, "nothing written")) << r.err;
  // ImportEdited removed any older file of this name, so one found here could only come from the
  // refused import.
  EXPECT_FALSE(fs::exists(Edited(c.name)));
}

// Lines and columns count from 1: \"modeldb-text \" has 13 characters, so the version stands at
// column 14. NoInstance puts its node between (1) and (2), where the key order is right and only
// the missing instance is left to complain about. OrderMissesANode drops 63 from a list that
// starts with 64. ValueOfTheWrongType is well-formed text, so it gets past the parser and fails
// when the model is read, which is why its message names a node and not a position.
INSTANTIATE_TEST_SUITE_P(
    Cases, MdbBadTextTest,
    ::testing::Values(
        BadText{"NotAText", "modeldb-text 1", "hello", ":1:1", "expected 'modeldb-text'"},
        BadText{"NewerText", "modeldb-text 1", "modeldb-text 2", ":1:14", "the text form's version"},
        BadText{"NotANumber", "  number 10\n", "  number ten\n", "", "found 'ten'"},
        BadText{"UnknownField", "  number 10\n", "  colour 10\n", "", "found 'colour'"},
        BadText{"StringNotEnded", "\"Station 10\"", "\"Station 10", "", "does not end on its line"},
        BadText{"BadEscape", "\"Station 10\"", "\"Station\\q10\"", "", "unknown escape"},
        BadText{"KeysOutOfOrder", "node (2) item", "node (99) item", "", "nodes are listed in key order"},
        BadText{"NoInstance", "\nnode (2) item", "\nnode (1,5) frame\n  name \"x\"\n  number 0\n  position 0 0 0\n\nnode (2) item", "",
                "lies in no instance: node (1) is not an instance"},
        BadText{"InstanceWithoutDomain", "  domain max-key 2 contains 2 note \"\"\n", "\n", "",
                "expected the domain of node (7)"},
        BadText{"OrderMissesANode", "  order 64 1..63", "  order 64 1..62", "", "does not list each of its"},
        BadText{"KindTooLarge", "  kind station\n", "  kind 99999999999\n", "", "a kind"},
        BadText{"ValueOfTheWrongType", "  number 10\n", "  f64 10\n", "", "cannot read: node (3)"}),
    [](::testing::TestParamInfo<BadText> const& i) { return i.param.name; });

#ifndef _WIN32
// Regression: a FIFO as the model or as a library blocked `mdb check` forever (the open waited
// for a writer), and a link to /dev/zero was read to 1 GiB before it was refused. Each is now
// refused at once, before a byte is read; `timeout` turns a regression into a failure. An output
// that is a device or a FIFO is refused too, and never replaced by a renamed file.
TEST_F(MdbTest, ASpecialFileIsRefusedAtOnceAsModelLibraryOrOutput) {
  const fs::path dir = Fresh("special");
  ASSERT_EQ(Mdb("gen --nodes 60 " + Q(dir)).code, 0);
  const fs::path library = dir / "tooling" / ".gm";
  struct Row {
    const char* what;
    fs::path at;     // replaced by the special file
    fs::path check;  // the file given to mdb check
    const char* reason;
  };
  // In the first two rows the special file is itself the model given to the tool. In the last two
  // it takes the place of the tooling library, and the tool reaches it only through the plant.
  const Row rows[] = {
      {"FIFO as the model", dir / "fifo.gm", dir / "fifo.gm", "not a regular file (a FIFO)"},
      {"/dev/zero as the model", dir / "zero.gm", dir / "zero.gm", "(a character device)"},
      {"FIFO as a library", library, dir / "plant.gm", "not a regular file (a FIFO)"},
      {"/dev/zero as a library", library, dir / "plant.gm", "(a character device)"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.what);
    // The library rows use the same path, so the FIFO of the third row has to go before the fourth
    // can put its link there. fifo.gm stays in place for the checks after the loop.
    fs::remove(row.at);
    // The expected reason also decides which kind of file is made, so a new row must name a FIFO
    // in its reason to get one.
    if (std::string(row.reason).find("FIFO") != std::string::npos) {
      ASSERT_EQ(::mkfifo(row.at.c_str(), 0666), 0);
    } else {
      fs::create_symlink("/dev/zero", row.at);
    }
    // When the time runs out, timeout ends with its own exit code 124, which cannot be taken for
    // the expected 1.
    ExpectOneLineError(Mdb("check " + Q(row.check), "timeout 60"), 1, row.reason);
  }
  // The same file ends dump with 2, where check reports 1 because a bad model is a finding of the
  // check itself.
  ExpectOneLineError(Mdb("dump " + Q(dir / "fifo.gm"), "timeout 60"), 2, "not a regular file (a FIFO)");
  ASSERT_EQ(::mkfifo((dir / "picture.dot").c_str(), 0666), 0);
  ExpectOneLineError(Mdb("dot -o " + Q(dir / "picture.dot") + " " + Q(Plant()), "timeout 60"), 2,
                     "not a regular file (a FIFO)");
  ExpectOneLineError(Mdb("export " + Q(Plant()) + " " + Q(dir / "fifo.gm"), "timeout 60"), 2,
                     "not a regular file (a FIFO)");
  ExpectOneLineError(Mdb("export " + Q(Plant()) + " /dev/null"), 2, "/dev/null");
  // A save that renames a finished file over its target would leave regular files here, so the
  // kinds are checked once more after the refusals.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.gm"));
}
#endif

TEST_F(MdbTest, ImportKeepsAnExistingFileUnlessForced) {
  const fs::path dir = Fresh("force");
  ASSERT_EQ(Mdb("export " + Q(Plant()) + " " + Q(dir / "plant.txt")).code, 0);
  // The existing file holds a different model from the one being imported, so an overwrite could
  // not go unnoticed.
  fs::copy_file(Data("future.gm"), dir / "m.gm");
  ExpectOneLineError(Mdb("import " + Q(dir / "plant.txt") + " " + Q(dir / "m.gm")), 2, "--force");
  EXPECT_EQ(Slurp(dir / "m.gm"), Slurp(Data("future.gm")));
  ASSERT_EQ(Mdb("import --force " + Q(dir / "plant.txt") + " " + Q(dir / "m.gm")).code, 0);
  EXPECT_EQ(Slurp(dir / "m.gm"), Slurp(Plant()));
}

// ------------------------------------------------------------------------------------ check

TEST_F(MdbTest, CheckReportsTheOffsetOfADamagedCopy) {
  const fs::path copy = *dir_ / "damaged.gm";
  std::string bytes = Slurp(Plant());
  // One bit in the middle of the file is flipped and the length stays the same, so the damage has
  // to be found in the content.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x10);
  Spit(copy, bytes);
  ExpectOneLineError(Mdb("check " + Q(copy)), 1, "bad at offset ");
}

TEST_F(MdbTest, CheckNamesAMissingLibrary) {
  const fs::path dir = Fresh("nolib");
  ASSERT_EQ(Mdb("gen --nodes 60 " + Q(dir)).code, 0);
  // A plant of 60 nodes is large enough to hold an instance of the tooling library, which the
  // message must name together with the missing file.
  fs::remove(dir / "tooling" / ".gm");
  ExpectOneLineError(Mdb("check " + Q(dir / "plant.gm")), 1,
                     "library " + (dir / "tooling" / ".gm").generic_string() + " of instance");
  // dump does not need the libraries.
  EXPECT_EQ(Mdb("dump " + Q(dir / "plant.gm")).code, 0);
}

TEST_F(MdbTest, CheckFailsForAnItemThatIsItsOwnParentOrAParentCycle) {
  // Import accepts both edits, since each text is well formed and every parent it names exists; it
  // is check that follows the parents and refuses the result.
  ASSERT_EQ(ImportEdited("self", [](std::string& t) {
              Replace(t, "  number 10\n  position 0 0 0\n  parent 2\n", "  number 10\n  position 0 0 0\n  parent 3\n");
            }).code, 0);
  ExpectOneLineError(Mdb("check " + Q(Edited("self"))), 1, "bad at node (3): the item is its own parent");
  ASSERT_EQ(ImportEdited("loop", [](std::string& t) {
              // Line (2) is put under station (3), whose parent is (2) already, which closes the
              // ring. The text comes from a new export, so the edit made for the first case is not
              // in it.
              Replace(t, "  number 1\n  position 0 0 0\n  parent 0\n", "  number 1\n  position 0 0 0\n  parent 3\n");
            }).code, 0);
  ExpectOneLineError(Mdb("check " + Q(Edited("loop"))), 1, "its parents run in a cycle: (2) -> (3) -> (2)");
  // dump still shows every node of the cycle, in its domain.
  Outcome dump = Mdb("dump --json " + Q(Edited("loop")));
  // 89 is the count of the unedited plant: the nodes of the ring are neither lost nor printed
  // twice.
  EXPECT_EQ(Count(dump.out, "{\"key\": "), 89u);
}

// --------------------------------------------------------------------- output that cannot lie

TEST_F(MdbTest, NoOutputCarriesAControlByteFromANameAndJsonStaysValid) {
  Outcome made = ImportEdited("hostile", [](std::string& t) {
    // The name receives a terminal sequence, a zero byte, a line break and a Unicode line
    // separator, and the identifier below a byte that is not UTF-8 besides control bytes. Printed
    // raw, they could steer a terminal or pass for a line of the tool's own.
    Replace(t, "name \"Station 10\"", "name \"Sta\\u001b[2Jtion\\u0000\\nforged line\\u2028\"");
    Replace(t, "rel \"tcp\"", "rel \"\\xff\\x1b]0;owned\\x07\"");
  });
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string file = Q(Edited("hostile"));
  // The file is appended to each entry. Two entries are special: \"export - --\" is only a marker,
  // turned below into an export to standard output, and diff gets the plant as its first file.
  std::vector<std::string> commands = {"dump", "dump --json", "find --name \"Sta*\"", "dot", "info", "stats",
                                       "export - --", "diff --json"};
#ifndef _WIN32
  // printf builds the raw bytes from octal escapes, \\377 for 0xff, \\033 for 0x1b and \\007 for
  // 0x07, which is the identifier set above. It needs a POSIX shell.
  commands.push_back("find --json --rel-id \"$(printf '\\377\\033]0;owned\\007')\"");
#endif
  for (std::string const& args : commands) {
    std::string command = args;
    if (command == "diff --json") command += " " + Q(Plant());
    Outcome r = command == "export - --" ? Mdb("export " + file + " -") : Mdb(command + " " + file);
    // The exit code is left unchecked, because diff rightly returns 1 for two different models;
    // only the bytes of both streams matter.
    EXPECT_TRUE(OnlyVisible(r.out)) << args << "\n" << r.out.substr(0, 300);
    EXPECT_TRUE(OnlyVisible(r.err)) << args;
    if (Has(command, "--json")) {
      EXPECT_TRUE(Json::Valid(r.out)) << args << "\n" << r.out.substr(0, 300);
    }
  }
  EXPECT_TRUE(Has(Mdb("dump --key 3 --depth 0 " + file).out, "(3) station \"Sta\\x1b[2Jtion\\x00\\nforged line\\xe2\\x80\\xa8\""));
  EXPECT_TRUE(Has(Mdb("dump --json " + file).out, "\"relStringId\": \"\\u00ff\\u001b]0;owned\\u0007\""));
}

// ------------------------------------------------------------------------------------ dot

TEST_F(MdbTest, DotDrawsASubtreeWithALegendAndRendersOnlyThroughGraphviz) {
  Outcome all = Mdb("dot " + Q(Plant()));
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(all.out.rfind("digraph model {", 0), 0u);
  EXPECT_TRUE(Has(all.out, "subgraph cluster_2"));
  EXPECT_TRUE(Has(all.out, "lhead=cluster_1"));
  EXPECT_TRUE(Has(all.out, "subgraph cluster_legend"));
  // Balanced braces are a rough check of the syntax that works without Graphviz. It holds as long
  // as no label in the sample contains a single brace.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '{'), std::count(all.out.begin(), all.out.end(), '}'));
  Outcome sub = Mdb("dot --root 2 --depth 1 " + Q(Plant()));
  ASSERT_EQ(sub.code, 0) << sub.err;
  // With depth 1 the edge from the root (2) to its child (3) is drawn, and the edge from (3) to
  // (4), one level deeper, is not.
  EXPECT_TRUE(Has(sub.out, "d0_2 -> d0_3;"));
  EXPECT_FALSE(Has(sub.out, "d0_3 -> d0_4;"));
  // Node (1) lies outside the subtree. The space at the end keeps names such as d0_10 from
  // matching.
  EXPECT_FALSE(Has(sub.out, "d0_1 "));

  const fs::path dir = Fresh("dot");
  // Without Graphviz on the path: a clear message and no file, never the text in a .png.
#ifdef _WIN32
  const std::string noGraphviz = "set PATH=C:\\nonexistent&&";
  const bool graphviz = false;
#else
  // Only the search path of the tool is changed. The tool still starts, because its own path is
  // given in full.
  const std::string noGraphviz = "env PATH=/nonexistent";
  // Asks the shell whether dot can be run at all; the rendering checks below are left out on a
  // machine without it, while the checks of the messages are not.
  const bool graphviz = std::system("dot -V > /dev/null 2>&1") == 0;
#endif
  ExpectOneLineError(Mdb("dot -o " + Q(dir / "p.png") + " " + Q(Plant()), noGraphviz), 2,
                     "Graphviz's dot program is not installed");
  EXPECT_FALSE(fs::exists(dir / "p.png"));
  if (graphviz) {
    ASSERT_EQ(Mdb("dot -o " + Q(dir / "p.svg") + " " + Q(Plant())).code, 0);
    EXPECT_TRUE(Has(Slurp(dir / "p.svg"), "<svg"));
    ASSERT_EQ(Mdb("dot -o " + Q(dir / "p.png") + " " + Q(Plant())).code, 0);
    // A PNG file starts with the byte 0x89 followed by the letters PNG, hence the three characters
    // from index 1.
    EXPECT_EQ(Slurp(dir / "p.png").substr(1, 3), "PNG");
  }
  ExpectOneLineError(Mdb("dot -o " + Q(dir / "p.jpg") + " " + Q(Plant())), 2, "(see mdb help dot)");
}

// --------------------------------------------------------------------------------- messages

struct ErrorCase {
  const char* name;
  const char* args;  // "{}" stands for the sample folder
  // The cases use 2 for a request that cannot be carried out and 1 for a file that was opened and
  // found bad.
  int code;
  const char* part;
};

void PrintTo(ErrorCase const& c, std::ostream* os) { *os << c.name; }

class MdbErrorTest : public MdbTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(MdbErrorTest, FailsWithOneLine) {
  std::string args = GetParam().args;
  const std::string::size_type at = args.find("{}");
  // Only the first \"{}\" is replaced, so a case can name the sample folder once. Cases without it
  // run as they stand.
  if (at != std::string::npos) args.replace(at, 2, Sample().generic_string());
  ExpectOneLineError(Mdb(args), GetParam().code, GetParam().part);
}

// Some rows depend on the suite setup: junk.gm was written there, and \"{}/..\" is the scratch
// folder, which has no main file. plant.txt does not exist in the sample, yet it is refused for
// its name and not as missing. The number in HugeNodes does not fit into 64 bits, so the parser
// must notice the overflow instead of wrapping around.
INSTANTIATE_TEST_SUITE_P(
    Cases, MdbErrorTest,
    ::testing::Values(
        ErrorCase{"MissingFile", "check {}/absent.gm", 2, "absent.gm: no such file"},
        ErrorCase{"NotAModelName", "check {}/plant.txt", 2, "is not a model file"},
        ErrorCase{"NotAnIndexedFile", "stats {}/junk.gm", 1, "not an indexed file"},
        ErrorCase{"EmptyFile", "check \"\"", 2, "no file named"},
        ErrorCase{"FolderWithoutModel", "check {}/..", 2, "is a folder, not a model file"},
        ErrorCase{"UnknownOption", "dump --frobnicate {}/plant.gm", 2, "frobnicate (see mdb help dump)"},
        ErrorCase{"UnknownCommand", "frobnicate", 2, "no command 'frobnicate' (see mdb help)"},
        ErrorCase{"MissingNodes", "gen {}/g", 2, "--nodes is required (see mdb help gen)"},
        ErrorCase{"NegativeNodes", "gen --nodes -1 {}/g", 2, "'-1' is not a whole number from 1 to 50000000"},
        ErrorCase{"ZeroNodes", "gen --nodes 0 {}/g", 2, "from 1 to 50000000 (the largest plant"},
        ErrorCase{"HugeNodes", "gen --nodes 99999999999999999999999 {}/g", 2, "is not a whole number"},
        ErrorCase{"EmptyGenFolder", "gen --nodes 3 \"\"", 2, "DIR is empty"},
        ErrorCase{"ZeroMaxNodes", "dot --max-nodes 0 {}/plant.gm", 2, "--max-nodes: '0' is not a whole number from 1"},
        ErrorCase{"NegativeDepth", "dump --depth -2 {}/plant.gm", 2, "--depth: '-2'"},
        ErrorCase{"BadKey", "dump --key 7x {}/plant.gm", 2, "'7x' is not a key"},
        ErrorCase{"NoSuchKey", "dump --key 999 {}/plant.gm", 2, "no node (999)"},
        ErrorCase{"BadType", "dump --type gizmo {}/plant.gm", 2, "'gizmo' is no type"},
        ErrorCase{"HelpOfNothing", "help frobnicate", 2, "no command 'frobnicate' (see mdb help help)"}),
    [](::testing::TestParamInfo<ErrorCase> const& i) { return i.param.name; });

TEST_F(MdbTest, EveryCommandHasHelpWithItsExitCodes) {
  // The list is kept by hand, so a new command is covered only after it is added here.
  for (const char* command : {"demo", "dump", "find", "info", "blocks", "check", "stats", "diff", "export",
                              "import", "resave", "dot", "gen"}) {
    Outcome r = Mdb(std::string(command) + " --help");
    EXPECT_EQ(r.code, 0) << command;
    EXPECT_TRUE(Has(r.out, "Usage")) << command;
    Outcome h = Mdb(std::string("help ") + command);
    EXPECT_EQ(h.code, 0) << command;
    // Both ways of asking must print the same text, so neither can fall behind the other.
    EXPECT_EQ(h.out, r.out) << command;
    EXPECT_TRUE(Has(h.out, "Exit codes: 0 ")) << command;
  }
  Outcome all = Mdb("help");
  EXPECT_EQ(all.code, 0);
  EXPECT_TRUE(Has(all.out, "export")) << all.out;
}

TEST_F(MdbTest, ADamagedFileIsOneLineThatSaysItOnce) {
  Spit(*dir_ / "empty.gm", "");
  Outcome r = Mdb("check " + Q(*dir_ / "empty.gm"));
  ExpectOneLineError(r, 1, "empty.gm");
  // The path must not be added a second time when the message is passed up through several layers.
  EXPECT_EQ(Count(r.err, "empty.gm"), 1u) << r.err;
  // An offset may be missing from the message, but it must not appear twice.
  EXPECT_LE(Count(r.err, "offset"), 1u) << r.err;
}

}  // namespace
