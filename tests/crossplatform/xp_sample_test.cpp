// The byte format is the same on every platform: one sample indexed file holds a value of every
// type the model stores, nested objects, buffers and a database tree with instance managers.
// The Linux and the 32-bit Windows builds of this program must write the same bytes and each
// must read the other's file.
//
//   MODELDB_XP_WRITE=<file>  WritesTheSampleFile writes the sample to <file> (skipped when unset)
//   MODELDB_XP_READ=<file>   ReadsTheSampleFile checks the sample in <file> (skipped when unset)
//
// ReadsBackItsOwnSample needs neither: it writes the sample in memory and checks it.
// ReadsTheSamplesOfEarlierVersions reads the samples that earlier versions wrote
// (tests/crossplatform/data: sample-v1.idx in the container of version 1).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/rw/bitvec.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/ordvec.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbDatabase.h"
#include "DbDatabaseVersion.h"
#include "DbIdxBufList.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "support/db_fixture.h"
#include "support/iocmd_roundtrip.h"
#include "support/node_classes.h"
#include "support/node_peer.h"

namespace {

// Texts with bytes a C string cannot hold.
const char kRaw[] = "nul\0inside \xC3\xA9\xFF";
const char kLoose[] = "loose \0buffer";
const char kInstanceMgrBuffer[] = "im\0bytes";
// N counts the terminating NUL of the literal, so N - 1 drops that one and keeps the embedded
// ones: "im\0bytes" has N = 9 and yields 8 bytes. A plain std::string(text) would stop at the
// first NUL and yield 2.
template <std::size_t N>
std::string bytesOf(const char (&text)[N]) {
  return std::string(text, N - 1);
}

// Comparing doubles with == cannot do this job: -0.0 == 0.0 holds, and a NaN never equals itself.
// Copying the bytes into an integer makes both cases comparable.
std::uint64_t bitsOf(double d) {
  std::uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}
double fromBits(std::uint64_t u) {
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// ---- Values of every scalar type, in the widths the stream gives them ----

struct Scalars : IdxObject {
  // The defaults differ from the values in sample(), so a field that read() fails to fill shows up
  // in expectEqual().
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  short i16 = 0;
  unsigned short u16 = 0;
  int i32min = 0, i32max = 0;
  unsigned int u32 = 0;
  std::int64_t i64min = 0, i64max = 0;
  std::uint64_t u64 = 0;
  long lng = 0;            // 64 bits on the stream, whatever the platform's long
  unsigned long ulng = 0;  // likewise
  long long ll = 0;
  // `no` starts as true because its sample value is false; with a default of false a skipped read
  // would go unnoticed.
  bool yes = false, no = true;
  char c = 0;
  double pi = 0, negZero = 0, inf = 0, denorm = 0, nan = 0;
  float fl = 0, flMax = 0;

  static Scalars sample() {
    Scalars s;
    s.i8 = INT8_MIN;
    s.u8 = UINT8_MAX;
    s.i16 = SHRT_MIN;
    s.u16 = USHRT_MAX;
    s.i32min = INT32_MIN;
    s.i32max = INT32_MAX;
    s.u32 = UINT32_MAX;
    s.i64min = INT64_MIN;
    s.i64max = INT64_MAX;
    s.u64 = UINT64_MAX;
    // Both long fields stay within 32 bits, so every platform starts from the same value and
    // writes the same bytes. The minimum is spelled as a subtraction because 2147483648 itself
    // does not fit a 32-bit long.
    s.lng = -2147483647L - 1;  // the extremes a 32-bit long holds
    s.ulng = 4294967295UL;
    s.ll = -1234567890123456789LL;
    s.yes = true;
    s.no = false;
    s.c = 'Z';
    s.pi = 3.141592653589793;
    s.negZero = -0.0;
    // Minus infinity, so the sign bit is checked along with the special exponent.
    s.inf = -std::numeric_limits<double>::infinity();
    s.denorm = std::numeric_limits<double>::denorm_min();
    s.nan = fromBits(0x7ff8000000c0ffeeULL);  // a quiet NaN with a payload
    s.fl = 1.5f;
    s.flMax = FLT_MAX;
    return s;
  }

  // The order and the types of this chain are the stored layout. read() must list the same fields
  // in the same order, and any change here makes the committed version 1 sample differ.
  RWvostream& write(RWvostream& os) const override {
    os << i8 << u8 << i16 << u16 << i32min << i32max << u32 << i64min << i64max << u64 << lng
       << ulng << ll << yes << no << c << pi << negZero << inf << denorm << nan << fl << flMax;
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> i8 >> u8 >> i16 >> u16 >> i32min >> i32max >> u32 >> i64min >> i64max >> u64 >> lng >>
        ulng >> ll >> yes >> no >> c >> pi >> negZero >> inf >> denorm >> nan >> fl >> flMax;
    return is;
  }

  // Called on the object that was read, with the freshly built sample as `w`.
  void expectEqual(Scalars const& w) const {
    EXPECT_EQ(i8, w.i8);
    EXPECT_EQ(u8, w.u8);
    EXPECT_EQ(i16, w.i16);
    EXPECT_EQ(u16, w.u16);
    EXPECT_EQ(i32min, w.i32min);
    EXPECT_EQ(i32max, w.i32max);
    EXPECT_EQ(u32, w.u32);
    EXPECT_EQ(i64min, w.i64min);
    EXPECT_EQ(i64max, w.i64max);
    EXPECT_EQ(u64, w.u64);
    EXPECT_EQ(lng, w.lng);
    EXPECT_EQ(ulng, w.ulng);
    EXPECT_EQ(ll, w.ll);
    EXPECT_EQ(yes, w.yes);
    EXPECT_EQ(no, w.no);
    EXPECT_EQ(c, w.c);
    // Bit for bit: the sign of zero and the payload of the NaN must survive too.
    for (auto [got, want] : {std::pair<double, double>{pi, w.pi}, {negZero, w.negZero},
                             {inf, w.inf}, {denorm, w.denorm}, {nan, w.nan}}) {
      EXPECT_EQ(bitsOf(got), bitsOf(want)) << got << " vs " << want;
    }
    // Comparing by value is enough for the floats: both samples are finite and not zero, so equal
    // values have equal bits.
    EXPECT_EQ(fl, w.fl);
    EXPECT_EQ(flMax, w.flMax);
  }
};

// ---- Texts: counted strings, byte blocks, 8-bit and 16-bit strings ----

struct Texts : IdxObject {
  // `raw` travels as a counted string and `blob` as a byte block, two separate calls on the
  // stream, so each needs its own content.
  std::string raw, blob;
  // sample() never sets emptyPath and emptyWide; they check that a string of length zero takes its
  // place in the stream without shifting what follows.
  RWClassicCString path, emptyPath;
  RWClassicWString wide, emptyWide;

  static Texts sample() {
    Texts t;
    t.raw = bytesOf(kRaw);
    // Each byte value from 0 to 255 occurs once, so a transfer that treats some bytes specially is
    // noticed, such as a text mode that turns 0x0A into 0x0D 0x0A.
    for (int i = 0; i < 256; ++i) t.blob += static_cast<char>(i);
    t.path = RWClassicCString("C:\\models\\plant 7\\line.idx");
    // Beyond the basic plane too: a 16-bit string stores surrogate pairs as they are.
    t.wide = RWClassicWString(u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600");
    return t;
  }

  RWvostream& write(RWvostream& os) const override {
    // The size is passed explicitly because `raw` holds a NUL in the middle.
    os.putString(raw.data(), raw.size());
    os.putBytes(blob.data(), blob.size());
    path.saveOn(os);
    emptyPath.saveOn(os);
    wide.saveOn(os);
    emptyWide.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is.getString(raw);
    is.getBytes(blob);
    path.restoreFrom(is);
    emptyPath.restoreFrom(is);
    wide.restoreFrom(is);
    emptyWide.restoreFrom(is);
    return is;
  }

  void expectEqual(Texts const& w) const {
    EXPECT_EQ(raw, w.raw);
    EXPECT_EQ(blob, w.blob);
    // data() is read as a C string here, so the comparison ends at the first NUL; the sample path
    // contains none.
    EXPECT_EQ(std::string(path.data()), std::string(w.path.data()));
    EXPECT_EQ(emptyPath.length(), 0u);
    EXPECT_EQ(std::u16string(wide.data()), std::u16string(w.wide.data()));
    EXPECT_EQ(std::u16string(emptyWide.data()), std::u16string());
  }
};

// ---- Keys, identifiers, bit vectors, ordered vectors, versions ----

struct Keys : IdxObject {
  ApiProtoKey nullProto, proto;
  ApiKey key, emptyKey;
  ApiGlobalUniqueId guid;
  RWBitVec bits;
  RWClassicTValOrderedVector<int> ints;
  // `latest` keeps what the default constructor gives it. The committed sample is compared with
  // the default of the present code, so a change of that default makes the reading test fail.
  DbDatabaseVersion v38, latest, null;
  DbDatabaseUnitedRepVersion unitedRep;

  static Keys sample() {
    Keys k;
    // INT32_MIN is the value that expectEqual() requires isNull() to report as null, so the null
    // key must survive as an ordinary 32-bit number.
    k.nullProto = ApiProtoKey(INT32_MIN);
    k.proto = ApiProtoKey(-42);
    k.key = ApiKey(ApiProtoKey(7));
    // The key becomes /7/-1/2147483647: three parts, with a negative one and the largest one among
    // them.
    k.key.append(ApiProtoKey(-1)).append(ApiProtoKey(INT32_MAX));
    ApiGlobalUniqueId::Bytes b{};
    // The cast keeps the low byte, giving 0xF0, 0xE3, 0xD6 and so on. Neighbouring bytes differ,
    // so bytes stored in another order are noticed.
    for (unsigned i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xF0 - 13 * i);
    k.guid = ApiGlobalUniqueId::fromBytes(b);
    // 70 is a multiple of neither 8 nor 32, so the last byte and the last word are only partly
    // used. The loop sets bits 0, 3, ... 69, which is 24 of them.
    k.bits = RWBitVec(70);
    for (std::size_t i = 0; i < 70; i += 3) k.bits.setBit(i);
    // The repeated 1 and the unsorted order matter: the vector must keep duplicates and positions,
    // since expectEqual() compares it index by index.
    for (int v : {3, 1, 4, 1, 5, 9, 2, 6, -5, INT32_MIN}) k.ints.insert(v);
    k.v38 = DbDatabaseVersion(RWClassicCString("38"));
    k.null.setNullVersion();
    k.unitedRep = DbDatabaseUnitedRepVersion(5);
    return k;
  }

  RWvostream& write(RWvostream& os) const override {
    os << nullProto << proto << key << emptyKey << guid << bits;
    ints.saveOn(os);
    v38.write(os);
    latest.write(os);
    null.write(os);
    os << unitedRep;
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> nullProto >> proto >> key >> emptyKey >> guid >> bits;
    ints.restoreFrom(is);
    v38.read(is);
    latest.read(is);
    null.read(is);
    is >> unitedRep;
    return is;
  }

  // Versions are compared through their dump text, which also lets expectEqual() state the wanted
  // text outright, "38" and "0".
  static std::string dump(DbDatabaseVersion const& v) {
    RWClassicCString s;
    v.getDumpString(s);
    return s.data();
  }
  void expectEqual(Keys const& w) const {
    // Several checks here use fixed expectations instead of `w`, so a sample() that builds the
    // wrong value fails too, rather than agreeing with itself.
    EXPECT_TRUE(nullProto.isNull());
    EXPECT_EQ(proto, w.proto);
    EXPECT_EQ(key, w.key);
    EXPECT_EQ(key.length(), 3u);
    EXPECT_TRUE(emptyKey.isNull());
    EXPECT_EQ(guid, w.guid);
    EXPECT_EQ(bits, w.bits);
    // This must stop the function on a mismatch, because the loop below indexes both vectors up to
    // the length of one of them.
    ASSERT_EQ(ints.entries(), w.ints.entries());
    for (std::size_t i = 0; i < ints.entries(); ++i) EXPECT_EQ(ints[i], w.ints[i]) << i;
    EXPECT_EQ(dump(v38), "38");
    EXPECT_EQ(dump(latest), dump(w.latest));
    EXPECT_EQ(dump(null), "0");
    EXPECT_EQ(unitedRep.version(), 5);
  }
};

// ---- Nested objects: registered sub-objects three levels deep ----

struct Leaf : IdxObject {
  int number = 0;
  RWClassicCString name;
  RWvostream& write(RWvostream& os) const override {
    os << number;
    name.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> number;
    name.restoreFrom(is);
    return is;
  }
};

// write() and read() handle only the object's own `tag`. The sub-object `deep` is carried because
// the constructor registers it under an id; a member that is neither registered nor streamed would
// be lost.
struct Branch : IdxObject {
  short tag = 0;
  Leaf deep;
  Branch() { registerObject(2, deep); }
  RWvostream& write(RWvostream& os) const override { return os << tag; }
  RWvistream& read(RWvistream& is) override { return is >> tag; }
};

struct Tree : IdxObject {
  std::uint64_t stamp = 0;
  Leaf first, last;
  Branch branch;
  Tree() {
    // The ids tie the stored parts to the members, and writer and reader get the same ones because
    // both run this constructor. They leave gaps, and 900 does not fit in one byte.
    registerObject(1, first);
    registerObject(5, branch);
    registerObject(900, last);
  }
  void fill() {
    // All eight bytes of the stamp differ, so a swap of bytes or of 32-bit halves changes the
    // value.
    stamp = 0x0123456789ABCDEFULL;
    first.number = -1;
    first.name = RWClassicCString("first");
    branch.tag = 12;
    // 65536 is the smallest positive number that needs more than 16 bits; cut to 16 bits it would
    // read back as 0.
    branch.deep.number = 65536;
    branch.deep.name = RWClassicCString("deep inside");
    last.number = INT32_MAX;
  }
  RWvostream& write(RWvostream& os) const override { return os << stamp; }
  RWvistream& read(RWvistream& is) override { return is >> stamp; }

  void expectEqual(Tree const& w) const {
    EXPECT_EQ(stamp, w.stamp);
    EXPECT_EQ(first.number, w.first.number);
    EXPECT_EQ(std::string(first.name.data()), "first");
    EXPECT_EQ(branch.tag, w.branch.tag);
    EXPECT_EQ(branch.deep.number, w.branch.deep.number);
    EXPECT_EQ(std::string(branch.deep.name.data()), "deep inside");
    EXPECT_EQ(last.number, w.last.number);
    EXPECT_EQ(last.name.length(), 0u);
  }
};

// A value that needs more than 32 bits, read into a long: only where long has 64 bits does it
// fit; a 32-bit long refuses it (the stream fails) rather than keep a truncated number.
struct WideLong : IdxObject {
  long value = 0;
  // Writes the constant 1099511627776 (bit 40 set, so 41 bits) and ignores `value`, because a
  // 32-bit long could not hold the number to be written.
  RWvostream& write(RWvostream& os) const override { return os << (std::int64_t(1) << 40); }
  RWvistream& read(RWvistream& is) override { return is >> value; }
};

// ---- A database tree, written the way a host writes it ----

ApiGlobalUniqueId fixedId(unsigned n) {
  // Identifiers are computed from `n` so that each run writes the same bytes. For n = 1 they begin
  // 0x11, 0x12, for n = 2 they begin 0x21, 0x22.
  ApiGlobalUniqueId::Bytes b{};
  for (unsigned i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(n * 16 + i + 1);
  return ApiGlobalUniqueId::fromBytes(b);
}

std::string hex(std::string const& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned: where char is signed, a byte such as 0xC3 would be
  // negative and c >> 4 would index before the digits. Here it gives "c3".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Each part is preceded by a slash, so the key of 7, -1 and 5 gives "/7/-1/5" and an empty key
// gives an empty text.
std::string keyText(ApiKey const& k) {
  std::ostringstream s;
  for (ApiProtoKey p : k) s << '/' << p.value();
  return s.str();
}

// One line per node and per domain header, depth first in key order: what must survive.
void describe(DbDomain const& d, std::vector<std::string>& out) {
  DbDomainHeader const& h = d.header();
  std::string buffer;
  // The cast yields null when there is no stream buffer or it is of another type; the line then
  // shows an empty buffer.
  if (IdxBuf* b = dynamic_cast<IdxBuf*>(iort::mutableHeader(d).getIStreamBuf())) buffer = b->str();
  out.push_back("domain " + keyText(d.key()) + " max " +
                std::to_string(h.keyGenerator().maxKey().value()) + " flag " +
                std::to_string(static_cast<int>(h.doesContainInstanceMgrs())) + " buffer " +
                hex(buffer) + " nodes " + std::to_string(d.numOfNodes()));
  std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
  std::vector<DbNode*> nodes;
  while (it->next()) nodes.push_back(it->curr());
  // Sorting by key removes any dependence on the iterator's order, so the source and the copy can
  // be compared line by line.
  std::sort(nodes.begin(), nodes.end(),
            [](DbNode* a, DbNode* b) { return a->protoKey() < b->protoKey(); });
  for (DbNode* n : nodes) {
    out.push_back("node " + keyText(n->key()) + " type " +
                  std::to_string(static_cast<int>(n->type())) + " id " +
                  n->globalUniqueId().toString() + " rel '" +
                  std::string(n->relStringId().data()) + "'");
    // Recursing here puts the lines of a nested domain directly after the line of its own node.
    if (n->isDomain()) describe(dynamic_cast<DbDomain&>(*n), out);
  }
}

void describeDatabase(DbDatabase const& db, std::vector<std::string>& out) {
  out.push_back("database id " + db.globalUniqueId().toString() + " rel '" +
                std::string(db.relStringId().data()) + "'");
  describe(db, out);
}

class CrossPlatformSample : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    dbRegisterNodeTestClasses();
  }
  void TearDown() override {
    // Both databases are released before the base class tears down. Left to the member
    // destructors, they would outlive TearDown().
    source_.reset();
    copy_.reset();
    DbManagerTest::TearDown();
  }

  // A null `wanted` leaves the choice of the key to the domain. The result may be null, and the
  // failure is recorded with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  DbNode* AddObj(DbDomain& d, unsigned id, std::string const& rel,
                 ApiProtoKey wanted = ApiProtoKey::nullKey) {
    DbNode* n = d.createWithProtoKey(DbTestObjNode::kType, wanted);
    EXPECT_NE(n, nullptr);
    if (n) Name(*n, id, rel);
    return n;
  }
  // An id of 0 or an empty `rel` means that the node is left without that identifier.
  static void Name(DbNode& n, unsigned id, std::string const& rel) {
    if (id) DbNodeTestPeer::giveGlobalUniqueId(n, fixedId(id));
    if (!rel.empty()) DbNodeTestPeer::giveRelStringId(n, RWClassicCString(rel.c_str()));
  }
  // sputn() takes a count, so the NUL in the instance manager's text is written like any other
  // byte. Call this once a domain has all its nodes, so that the flag is refreshed for the final
  // content.
  static void Seal(DbDomain& d, std::string const& bytes) {
    std::basic_streambuf<char>* sb = iort::mutableHeader(d).getOStreamBuf();
    sb->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    DbNodeTestPeer::refreshDoesContainInstMgrs(iort::mutableHeader(d));
  }

  // The database of the sample: objects with and without identifiers, an instance manager
  // holding objects and a nested instance manager, a removed node and a key generator ahead of
  // every live key.
  DbDatabase& Build() {
    // open() runs before the assignment drops the old reference, so two sources would briefly
    // exist under one name; the tests reset source_ before a second Build(). The returned
    // reference is valid only while source_ holds this database.
    source_ = open(dbTestDoc("xp-source"));
    DbDatabase& db = source_->database();
    Name(db, 1, "the-db");
    // The order of these steps decides which keys the nodes get, and so the bytes. Changing,
    // adding or swapping one makes the comparison with the committed sample fail.
    AddObj(db, 2, "a");
    AddObj(db, 0, "");
    DbInstanceMgr* im = addInstanceMgr(db);
    EXPECT_NE(im, nullptr);
    if (!im) return db;
    Name(*im, 3, "im");
    AddObj(*im, 4, "x");
    AddObj(*im, 0, "y \xC3\xA9");
    DbInstanceMgr* inner = addInstanceMgr(*im);
    EXPECT_NE(inner, nullptr);
    if (!inner) return db;
    Name(*inner, 5, "");
    AddObj(*inner, 6, "deep");
    EXPECT_TRUE(db.removeNode(AddObj(db, 7, "gone")));
    // Asking for key 1000 leaves a gap after the earlier keys. The object created next is
    // destroyed at once, so only the generator's maximum, which describe() prints, still shows
    // that a key was handed out.
    AddObj(db, 8, "", ApiProtoKey(1000));
    EXPECT_TRUE(db.destroyNode(AddObj(db, 0, "")));
    Seal(*inner, "");
    Seal(*im, bytesOf(kInstanceMgrBuffer));
    Seal(db, "database buffer");
    return db;
  }

  // The sample, with the database inside it in the container of `version`.
  void WriteSample(IdxOFile& file, std::uint16_t version = idx::format::kCurrentVersion) {
    Scalars scalars = Scalars::sample();
    Texts texts = Texts::sample();
    Keys keys = Keys::sample();
    Tree tree;
    tree.fill();
    file << scalars << texts << keys << tree;

    IdxBuf loose;
    loose.assign(bytesOf(kLoose));
    file << loose;
    DbIdxBufList list;
    // 300 bytes make the length itself need more than one byte.
    list.computeBuffer(RWClassicCString("geometry"))->assign(std::string(300, '\x5A'));
    list.computeBuffer(RWClassicCString("attributes"))->assign("a=1;b=2");
    // An entry with an empty name and no content still counts: CheckSample() expects three entries
    // and looks this one up.
    list.computeBuffer(RWClassicCString(""));
    file << list;

    // The database is an indexed file of its own, carried as one buffer, as a buffer list
    // carries a document's files.
    IdxBuf database(64);
    {
      // The inner block closes and destroys this file before `database` is written to the outer
      // one, so the buffer is complete by then.
      IdxOFile dbFile(&database, "xp-database", IdxFile::portableBinary, version);
      std::string error;
      EXPECT_TRUE(ioRtWriteDatabase(Build(), dbFile, IoRtFaults(), &error)) << error;
      EXPECT_TRUE(dbFile.close()) << dbFile.errorMessage();
    }
    // WideLong must stay last: where long has 32 bits, reading it fails the stream, and nothing
    // after it could be read.
    file << database << WideLong();
  }

  // Reads in exactly the order in which WriteSample() writes. An ASSERT that fails here leaves
  // only this function, so the calling test goes on after it.
  void CheckSample(IdxIFile& file) {
    ASSERT_TRUE(file.good()) << file.errorMessage();
    Scalars scalars;
    Texts texts;
    Keys keys;
    Tree tree, wantTree;
    wantTree.fill();
    file >> scalars >> texts >> keys >> tree;
    ASSERT_TRUE(file.good()) << file.errorMessage();
    {
      SCOPED_TRACE("scalars");
      scalars.expectEqual(Scalars::sample());
    }
    {
      SCOPED_TRACE("texts");
      texts.expectEqual(Texts::sample());
    }
    {
      SCOPED_TRACE("keys");
      keys.expectEqual(Keys::sample());
    }
    {
      SCOPED_TRACE("nested objects");
      tree.expectEqual(wantTree);
    }

    IdxBuf loose;
    DbIdxBufList list;
    file >> loose >> list;
    ASSERT_TRUE(file.good()) << file.errorMessage();
    EXPECT_EQ(loose.str(), bytesOf(kLoose));
    ASSERT_EQ(list.entries(), 3u);
    ASSERT_NE(list.findBuffer(RWClassicCString("geometry")), nullptr);
    EXPECT_EQ(list.findBuffer(RWClassicCString("geometry"))->str(), std::string(300, '\x5A'));
    ASSERT_NE(list.findBuffer(RWClassicCString("attributes")), nullptr);
    EXPECT_EQ(list.findBuffer(RWClassicCString("attributes"))->str(), "a=1;b=2");
    ASSERT_NE(list.findBuffer(RWClassicCString("")), nullptr);
    EXPECT_TRUE(list.findBuffer(RWClassicCString(""))->empty());

    IdxBuf database;
    file >> database;
    ASSERT_TRUE(file.good()) << file.errorMessage();
    // No version is given, so the same call reads the database from a container of version 1 and
    // from the current one.
    IdxIFile dbFile(&database, "xp-database");
    // The copy has a document name of its own because Build() opens the source again below, and
    // both are open while they are compared.
    copy_ = open(dbTestDoc("xp-copy"));
    std::string error;
    ASSERT_TRUE(ioRtReadDatabase(copy_->database(), dbFile, &error)) << error;
    std::vector<std::string> want, got;
    // The expected text comes from a newly built database, not from the one that was written, so
    // the check also works for a file that another build of the program produced.
    describeDatabase(Build(), want);
    describeDatabase(copy_->database(), got);
    EXPECT_EQ(got, want);
    // Two empty descriptions would be equal as well. The tree gives 12 lines even without the
    // removed node: one for the database, three for domains and eight for nodes.
    ASSERT_GT(want.size(), 10u);

    WideLong wide;
    file >> wide;
    if (sizeof(long) >= 8) {
      EXPECT_TRUE(file.good()) << file.errorMessage();
      EXPECT_EQ(static_cast<long long>(wide.value), 1LL << 40);
    } else {
      EXPECT_FALSE(file.good()) << "a 32-bit long took a 41-bit value";
      EXPECT_EQ(wide.value, 0);
    }
  }

  static std::string FromEnv(const char* name) {
    // getenv() returns null for an unset variable, so unset and empty look the same to the callers
    // and both skip the test.
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
  }

  IoRtActionManager actions_;
  std::unique_ptr<DbDatabaseRef> source_;
  std::unique_ptr<DbDatabaseRef> copy_;
};

TEST_F(CrossPlatformSample, ReadsBackItsOwnSample) {
  IdxBuf buf(64);
  {
    IdxOFile file(&buf, IdxFile::portableBinary, "xp-sample");
    WriteSample(file);
    ASSERT_TRUE(file.close()) << file.errorMessage();
  }
  // Drops the source that WriteSample() left open, since CheckSample() builds it anew under the
  // same name.
  source_.reset();
  IdxIFile file(&buf, "xp-sample");
  CheckSample(file);
}

TEST_F(CrossPlatformSample, WritesTheSameBytesEveryTime) {
  std::string first;
  for (int round = 0; round < 2; ++round) {
    IdxBuf buf(64);
    IdxOFile file(&buf, IdxFile::portableBinary, "xp-sample");
    WriteSample(file);
    ASSERT_TRUE(file.close()) << file.errorMessage();
    // The second round must build its database from scratch; the two rounds then differ in memory
    // layout and time but not in content.
    source_.reset();
    if (round == 0) first = buf.str();
    else EXPECT_EQ(buf.str(), first) << "the sample must not depend on addresses or time";
  }
}

TEST_F(CrossPlatformSample, WritesTheSampleFile) {
  const std::string path = FromEnv("MODELDB_XP_WRITE");
  if (path.empty()) GTEST_SKIP() << "MODELDB_XP_WRITE names no file";
  IdxOFile file(path);
  ASSERT_TRUE(file.good()) << file.errorMessage();
  WriteSample(file);
  ASSERT_TRUE(file.close()) << file.errorMessage();
}

TEST_F(CrossPlatformSample, ReadsTheSamplesOfEarlierVersions) {
  for (const char* name : {"sample-v1.idx"}) {
    SCOPED_TRACE(name);
    IdxIFile file(std::string(MODELDB_XP_TEST_DATA) + "/" + name);
    // The expected version is fixed for the whole loop, so adding a sample of another version to
    // the list also means giving each name its own expected version.
    EXPECT_EQ(file.formatVersion(), idx::format::kVersion1);
    CheckSample(file);
    source_.reset();
    copy_.reset();
  }
}

// The sample written in the container of version 1 is the committed sample of that version,
// byte for byte: the writer of an earlier version stays what it was.
TEST_F(CrossPlatformSample, WritesTheVersion1SampleAsBefore) {
  IdxBuf buf(64);
  {
    // The outer container and the embedded database both have to be of version 1, hence the
    // version here and again in the call below.
    IdxOFile file(&buf, "xp-sample", IdxFile::portableBinary, idx::format::kVersion1);
    WriteSample(file, idx::format::kVersion1);
    ASSERT_TRUE(file.close()) << file.errorMessage();
  }
  std::string stored, err;
  ASSERT_TRUE(os::readFile(std::string(MODELDB_XP_TEST_DATA) + "/sample-v1.idx", stored, &err))
      << err;
  EXPECT_EQ(buf.str(), stored);
}

TEST_F(CrossPlatformSample, ReadsTheSampleFile) {
  const std::string path = FromEnv("MODELDB_XP_READ");
  if (path.empty()) GTEST_SKIP() << "MODELDB_XP_READ names no file";
  // A file that cannot be opened needs no check here, because CheckSample() begins by asserting
  // that the stream is good.
  IdxIFile file(path);
  CheckSample(file);
}

}  // namespace
