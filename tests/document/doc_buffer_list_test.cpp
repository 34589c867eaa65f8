// Buffer lists: names and buffers, bucket layout, the stored form, sharing between copies,
// damaged input; the file buffer's own I/O block.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbIdxBufList.h"
#include "support/scratch_dir.h"
#include "support/doc_documents.h"

namespace {

// Checks DbIdxBufList, a hash table from names to buffers that copies share, and the I/O block of
// DbFileBuf. The fixture moves a list through the member file_: fill creates entries, store writes
// them into it, a test may alter its bytes, and load reads them into another list and reports the
// file's state. namesOf gives the names in iteration order, which the tests compare with an
// expected order or with another list. Two parameterized groups run the same checks over copy and
// destruction orders and over stored lists with damaged items.
std::vector<std::string> namesOf(DbIdxBufList const& list) {
  std::vector<std::string> out;
  for (auto const& n : list.names()) out.push_back(n.std());
  return out;
}

// The fixture's verbs: fill a list, store it, damage the stored bytes, read it back.
class BufferListTest : public ::testing::Test {
 protected:
  static void fill(DbIdxBufList& list, std::vector<std::pair<std::string, std::string>> const& rows) {
    // computeBuffer returns the present buffer for a known name, and assign replaces its content,
    // so a name listed twice ends with its last text.
    for (auto const& row : rows) list.computeBuffer(row.first)->assign(row.second);
  }
  void store(DbIdxBufList const& list) {
    ASSERT_TRUE(testWriteIdxFile(file_, [&](IdxOFile& f) { f << list; }));
  }
  // Reads file_ into `list`; the result is the file's state afterwards.
  bool load(DbIdxBufList& list) {
    return testReadIdxFile(file_, [&](IdxIFile& f) { f >> list; });
  }
  static std::string content(DbIdxBufList const& list, std::string const& name) {
    IdxBuf* b = list.findBuffer(name);
    // The marker keeps an absent name apart from a present but empty buffer, which gives an empty
    // string.
    return b ? b->str() : std::string("<none>");
  }

  // Carries the stored bytes from store to load; reading leaves them in place, so one store can be
  // read more than once.
  IdxBuf file_;
  ApiErrCapture errors_;  // damaged input is reported by the file; keep it off stderr
};

TEST_F(BufferListTest, ComputeBufferCreatesOnceAndComparesNamesExactly) {
  DbIdxBufList list;
  IdxBuf* gm = list.computeBuffer("gm");
  ASSERT_NE(gm, nullptr);
  EXPECT_EQ(list.computeBuffer("gm"), gm);
  IdxBuf* upper = list.computeBuffer("GM");
  EXPECT_NE(upper, gm);
  EXPECT_EQ(list.entries(), 2u);
  EXPECT_EQ(list.findBuffer("wm"), nullptr);
  EXPECT_EQ(list.entries(), 2u) << "findBuffer creates nothing";
}

TEST_F(BufferListTest, KeepsFiveBucketsAndIteratesBucketsInOrderThenInsertionOrder) {
  DbIdxBufList list;
  std::vector<std::string> inserted;
  // Forty names in five buckets average eight per bucket, enough to show that the table does not
  // grow with its entries.
  for (int i = 0; i < 40; ++i) {
    inserted.push_back("name" + std::to_string(i));
    list.computeBuffer(inserted.back());
  }
  EXPECT_EQ(list.buckets(), 5u);
  std::vector<std::string> expected;
  // Rebuilds the expected order by hand: names whose hashes are, say, 12 and 7 both fall into
  // bucket 2 and stay in the order they were inserted, while bucket 0 comes before bucket 1
  // whatever the insertion order.
  for (unsigned b = 0; b < 5; ++b)
    for (auto const& n : inserted)
      if (RWClassicCString(n).hash() % 5 == b) expected.push_back(n);
  EXPECT_EQ(namesOf(list), expected);
}

TEST_F(BufferListTest, RoundTripsNamesAndBytesInIterationOrder) {
  DbIdxBufList list;
  // The explicit length 3 keeps the zero byte inside the string, and "atr" checks that an empty
  // buffer comes back as an entry rather than vanishing.
  fill(list, {{"gm", "main"}, {"wm", std::string("w\0m", 3)}, {"atr", ""}});
  store(list);
  DbIdxBufList back;
  ASSERT_TRUE(load(back));
  // Pairs are stored in iteration order, so inserting them again in that order rebuilds the
  // sequence within each bucket.
  EXPECT_EQ(namesOf(back), namesOf(list));
  for (auto const& n : namesOf(list)) EXPECT_EQ(content(back, n), content(list, n)) << n;
}

TEST_F(BufferListTest, StoresCountThenNameAndBufferPairs) {
  DbIdxBufList list;
  fill(list, {{"gm", "abc"}});
  store(list);
  unsigned int count = 0;
  RWClassicCString name;
  IdxBuf bytes;
  ASSERT_TRUE(testReadIdxFile(file_, [&](IdxIFile& f) {
    IdxSpecificObject<unsigned int> c(count);
    IdxSpecificObject<RWClassicCString> n(name);
    f >> c >> n >> bytes;
    EXPECT_TRUE(f.atEnd());
  }));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(name, "gm");
  EXPECT_EQ(bytes.str(), "abc");
}

TEST_F(BufferListTest, EmptyListStoresOnlyTheCountAndReadingItAddsNothing) {
  DbIdxBufList empty;
  store(empty);
  unsigned int count = 99;
  ASSERT_TRUE(testReadIdxFile(file_, [&](IdxIFile& f) {
    IdxSpecificObject<unsigned int> c(count);
    f >> c;
    EXPECT_TRUE(f.atEnd());
  }));
  EXPECT_EQ(count, 0u);
  DbIdxBufList target;
  fill(target, {{"gm", "kept"}});
  ASSERT_TRUE(load(target));
  EXPECT_EQ(target.entries(), 1u);
  EXPECT_EQ(content(target, "gm"), "kept");
}

TEST_F(BufferListTest, ReadingAddsToEntriesAndReplacesTheBufferOfAPresentName) {
  DbIdxBufList stored;
  fill(stored, {{"gm", "new"}, {"geo", "g"}});
  store(stored);

  DbIdxBufList target;
  fill(target, {{"gm", "old"}, {"wm", "w"}});
  DbIdxBufList copy(target);  // still holds the buffer the read replaces
  // The raw pointer stays valid because copy shares the buffer; the read puts a new buffer under
  // "gm" in target instead of writing into the old one.
  IdxBuf* oldGm = target.findBuffer("gm");
  ASSERT_TRUE(load(target));
  EXPECT_EQ(target.entries(), 3u);
  EXPECT_EQ(content(target, "gm"), "new");
  EXPECT_EQ(content(target, "wm"), "w");
  EXPECT_EQ(content(target, "geo"), "g");
  EXPECT_EQ(copy.findBuffer("gm"), oldGm);
  EXPECT_EQ(oldGm->str(), "old");
}

// Regression: a list and its copy both released the same names and buffers.
struct CopyOrder {
  const char* name;
  bool originalFirst;
  // True copies by assignment into a list that already has an entry, false by the copy
  // constructor.
  bool assign;
};

class BufferListCopyTest : public BufferListTest, public ::testing::WithParamInterface<CopyOrder> {};

TEST_P(BufferListCopyTest, CopySharesBuffersAndSurvivesEitherDestructionOrder) {
  auto original = std::make_unique<DbIdxBufList>();
  fill(*original, {{"gm", "g"}, {"wm", "w"}});
  std::unique_ptr<DbIdxBufList> copy;
  if (GetParam().assign) {
    copy = std::make_unique<DbIdxBufList>();
    fill(*copy, {{"nr", "dropped"}});
    *copy = *original;
  } else {
    copy = std::make_unique<DbIdxBufList>(*original);
  }
  EXPECT_EQ(copy->buckets(), 5u);
  EXPECT_EQ(namesOf(*copy), namesOf(*original));
  EXPECT_EQ(copy->findBuffer("gm"), original->findBuffer("gm"));
  EXPECT_EQ(copy->findBuffer("nr"), nullptr);

  IdxBuf* shared = original->findBuffer("wm");
  if (GetParam().originalFirst) {
    original.reset();
  } else {
    copy.reset();
  }
  // reset leaves the destroyed list's pointer null, so this picks the one still alive.
  DbIdxBufList& survivor = original ? *original : *copy;
  EXPECT_EQ(survivor.findBuffer("wm"), shared);
  EXPECT_EQ(shared->str(), "w");  // ASan: the buffer is still alive
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Orders, BufferListCopyTest,
                         ::testing::Values(CopyOrder{"CopyOriginalFirst", true, false},
                                           CopyOrder{"CopyCopyFirst", false, false},
                                           CopyOrder{"AssignOriginalFirst", true, true},
                                           CopyOrder{"AssignCopyFirst", false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(BufferListTest, ListsGrowApartAfterACopy) {
  DbIdxBufList original;
  fill(original, {{"gm", "g"}});
  DbIdxBufList copy(original);
  // The copy shares buffers but has its own table, so a name added here does not reach the
  // original.
  copy.computeBuffer("wm");
  EXPECT_EQ(original.entries(), 1u);
  EXPECT_EQ(copy.entries(), 2u);
}

// Damaged stored lists, each built item by item. Reading keeps the pairs read completely
// before the damage and fails the file.
struct DamagedList {
  const char* name;
  std::function<void(IdxOFile&)> write;
  std::vector<std::string> kept;
};

class BufferListDamageTest : public BufferListTest,
                             public ::testing::WithParamInterface<DamagedList> {};

// The type counts as well as the value: the reader wants an unsigned count and rejects the signed
// 1 of the SignedCount case.
void writeCount(IdxOFile& f, unsigned int n) {
  IdxSpecificObject<unsigned int> c(n);
  f << c;
}
void writeName(IdxOFile& f, const char* s) {
  RWClassicCString name(s);
  IdxSpecificObject<RWClassicCString> n(name);
  f << n;
}
void writeBytes(IdxOFile& f, const char* s) {
  IdxBuf b;
  b.assign(std::string(s));
  f << b;
}

TEST_P(BufferListDamageTest, FailsCleanlyKeepingCompletePairs) {
  ASSERT_TRUE(testWriteIdxFile(file_, GetParam().write));
  DbIdxBufList list;
  EXPECT_FALSE(load(list));
  std::vector<std::string> kept = namesOf(list);
  EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BufferListDamageTest,
    ::testing::Values(
        DamagedList{"HugeCountWithOnePair",
                    [](IdxOFile& f) {
                      // Announces 4294967295 pairs where one follows; the read has to end at the
                      // first missing item and not rely on the count.
                      writeCount(f, 0xFFFFFFFFu);
                      writeName(f, "gm");
                      writeBytes(f, "x");
                    },
                    {"gm"}},
        DamagedList{"NameMissingItsBuffer",
                    [](IdxOFile& f) {
                      writeCount(f, 2);
                      writeName(f, "gm");
                      writeBytes(f, "x");
                      // A name whose buffer is missing is not added, so "wm" does not appear in
                      // the kept names.
                      writeName(f, "wm");
                    },
                    {"gm"}},
        DamagedList{"NumberInPlaceOfName",
                    [](IdxOFile& f) {
                      writeCount(f, 1);
                      writeCount(f, 7);
                      writeBytes(f, "x");
                    },
                    {}},
        DamagedList{"StringInPlaceOfBuffer",
                    [](IdxOFile& f) {
                      writeCount(f, 1);
                      writeName(f, "gm");
                      writeName(f, "not bytes");
                    },
                    {}},
        DamagedList{"SignedCount",
                    [](IdxOFile& f) {
                      int n = 1;
                      IdxSpecificObject<int> c(n);
                      f << c;
                    },
                    {}},
        DamagedList{"Nothing", [](IdxOFile&) {}, {}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(BufferListTest, DamagedBytesFailTheOpenAndAddNothing) {
  DbIdxBufList list;
  fill(list, {{"gm", "content of the main file"}, {"wm", "w"}});
  store(list);
  const std::string good = file_.str();
  for (std::size_t at : {std::size_t{0}, std::size_t{21}, good.size() / 2, good.size() - 1}) {
    std::string bad = good;
    // XOR with a nonzero mask changes the byte whatever its value, so the bad copy differs from
    // the good one in exactly one place.
    bad[at] = static_cast<char>(bad[at] ^ 0x5a);
    file_.assign(bad);
    DbIdxBufList back;
    EXPECT_FALSE(load(back)) << "byte " << at;
    EXPECT_EQ(back.entries(), 0u);
  }
  // A file cut short by three bytes is refused as a whole; unlike the item damage above, not even
  // complete pairs are kept.
  file_.assign(good.substr(0, good.size() - 3));
  DbIdxBufList truncated;
  EXPECT_FALSE(load(truncated));
  EXPECT_EQ(truncated.entries(), 0u);
}

// ------------------------------------------------------------------ DbFileBuf

TEST(FileBufTest, InstallsOneBlockAndFlushesThroughItBeforeReleasingIt) {
  TestScratchDir dir;
  const std::string path = dir / "cell.gm";
  // Exceeds the 65536-byte block by 34464 bytes, so the payload cannot sit in the block as a
  // whole.
  const std::string payload(100000, 'q');
  {
    // The inner scope destroys the buffer before the file is read; its destructor has to write the
    // pending bytes while the block still exists.
    DbFileBuf buf;
    EXPECT_EQ(buf.ioBlock(), nullptr);
    ASSERT_TRUE(os::openFileBuf(buf, path, std::ios_base::out | std::ios_base::binary));
    char* block = buf.installIoBlock(65536);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(buf.installIoBlock(65536), block) << "a present block is kept";
    EXPECT_EQ(buf.ioBlock(), block);
    ASSERT_EQ(buf.sputn(payload.data(), static_cast<std::streamsize>(payload.size())),
              static_cast<std::streamsize>(payload.size()));
    // Destroyed open, with bytes pending in the block.
  }
  std::string back;
  ASSERT_TRUE(os::readFile(path, back));
  EXPECT_EQ(back, payload);
}

TEST(FileBufTest, RefusesABlockOfNoSize) {
  DbFileBuf buf;
  EXPECT_EQ(buf.installIoBlock(0), nullptr);
  EXPECT_EQ(buf.ioBlock(), nullptr);
}

}  // namespace
