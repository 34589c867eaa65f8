// Writing and reading through IdxOFile / IdxIFile: values, objects with sub-objects and derived
// commands, skipping, failures of the reader, and the stream-buffer and file back ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxBufferObject.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "IdxTestSupport.h"

namespace {

using namespace idxtest;

// Reports are checked where they matter; elsewhere they would only clutter the test output.
class QuietErrorStream : public ::testing::Environment {
 public:
  // Runs once before the first test, so the capture covers the whole program and not a single
  // test.
  void SetUp() override { capture_.reset(new ApiErrCapture); }
  void TearDown() override { capture_.reset(); }

 private:
  // Held by pointer so that capturing starts in SetUp and ends in TearDown, not when the static
  // environment object is built.
  std::unique_ptr<ApiErrCapture> capture_;
};
::testing::Environment* const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietErrorStream);

TEST(IdxFileTest, EveryValueTypeRoundTrips) {
  // Items carry no names, so the reader below has to ask for them in exactly the order in which
  // they are written here.
  std::string bytes = testWriteIdxFile([](IdxOFile& f) {
    for (int i = 0; i < 3; ++i) f << AllValues::Sample(i);
    f << 7 << 8u << true << 2.25 << RWClassicCString("cs") << "literal" << std::string("std");
    f << static_cast<short>(-3) << static_cast<unsigned short>(4) << -5L << 6UL << -7LL << 8ULL
      << 1.5f << 'c' << static_cast<unsigned char>(250);
  });
  ASSERT_FALSE(bytes.empty());
  EXPECT_TRUE(testReadIdxFile(bytes, [](IdxIFile& f) {
    for (int i = 0; i < 3; ++i) {
      // A new object per round, so that a value left from the round before cannot pass for one
      // that was read.
      AllValues v;
      f >> v;
      EXPECT_TRUE(v == AllValues::Sample(i)) << i;
    }
    int i = 0;
    unsigned u = 0;
    bool b = false;
    double d = 0;
    // A string object, a literal and a std::string are all stored as the same kind of item, so one
    // type reads all three.
    RWClassicCString cs, lit, st;
    f >> i >> u >> b >> d >> cs >> lit >> st;
    EXPECT_EQ(i, 7);
    EXPECT_EQ(u, 8u);
    EXPECT_TRUE(b);
    EXPECT_EQ(d, 2.25);
    EXPECT_EQ(cs, "cs");
    EXPECT_EQ(lit, "literal");
    EXPECT_EQ(st, "std");
    short s = 0;
    unsigned short us = 0;
    long l = 0;
    unsigned long ul = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float fl = 0;
    char c = 0;
    unsigned char uc = 0;
    f >> s >> us >> l >> ul >> ll >> ull >> fl >> c >> uc;
    EXPECT_EQ(s, -3);
    EXPECT_EQ(us, 4);
    EXPECT_EQ(l, -5);
    EXPECT_EQ(ul, 6u);
    EXPECT_EQ(ll, -7);
    EXPECT_EQ(ull, 8u);
    EXPECT_EQ(fl, 1.5f);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(uc, 250);
    // Reaching the end exactly shows that no value took fewer bytes than were written for it.
    EXPECT_TRUE(f.atEnd());
  }));
}

TEST(IdxFileTest, ObjectsWithSubObjectsAndCommandsRoundTrip) {
  Composite out;
  Composite::Fill(out, 1);
  // The 99 acts as a sentinel: it is read correctly only if reading the object stops exactly at
  // the end of its frame.
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) { f << out << 99; });
  Composite in;
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) {
    int after = 0;
    f >> in >> after;
    EXPECT_EQ(after, 99);
  }));
  EXPECT_TRUE(in.sameData(out));
  // Each of the two commands found its data and was read once; the next test gets 1 when one of
  // them was not written.
  EXPECT_EQ(in.readCalls, 2);
}

TEST(IdxFileTest, CommandsThatWillNotWriteStoreNothing) {
  Composite out;
  Composite::Fill(out, 2);
  std::string all = testWriteIdxFile([&](IdxOFile& f) { f << out; });
  // With the flag off, that command declines to write, and the smaller file shows that no empty
  // placeholder takes its place.
  out.writeDatum3 = false;
  std::string some = testWriteIdxFile([&](IdxOFile& f) { f << out; });
  EXPECT_LT(some.size(), all.size());

  Composite in;
  // The preset -1 differs from what an unset or zeroed value would be, so it survives only if
  // nothing writes to datum3.
  in.datum3 = -1;
  EXPECT_TRUE(testReadIdxFile(some, [&](IdxIFile& f) { f >> in; }));
  EXPECT_EQ(in.datum1, out.datum1);
  EXPECT_EQ(in.datum3, -1);
  EXPECT_EQ(in.readCalls, 1);
}

TEST(IdxFileTest, AReaderWithoutTheCommandsSkipsTheirData) {
  Composite out;
  Composite::Fill(out, 3);
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) { f << out << out; });
  Composite first, second;
  // Only the first object lacks the commands. Both are read from identical data, so the second
  // shows what the first had to step over.
  first.offerCommands = false;
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) { f >> first >> second; }));
  // The command data is passed over, while own data and sub-objects, which do not depend on the
  // commands, still arrive.
  EXPECT_EQ(first.datum1, 0);
  EXPECT_EQ(first.own, out.own);
  EXPECT_EQ(first.subA, out.subA);
  EXPECT_TRUE(second.sameData(out));  // the position after the skipped frames is right
}

// Writes objects in the ordinary way and supplies a context object, which the commands get to see
// when asked whether they will write. The context is borrowed and must outlive the writer's use.
class ContextWriter : public IdxObjWriter {
 public:
  explicit ContextWriter(const IdxObject* context) : context_(context) {}
  bool writeObject(IdxOFile& file, const IdxObject& object) override {
    file << object;
    return file.good();
  }
  const IdxObject* contextObject() const override { return context_; }

 private:
  const IdxObject* context_;
};

TEST(IdxFileTest, TheInstalledWriterIsConsultedForEveryCommand) {
  Composite out;
  Leaf context;
  ContextWriter writer(&context);
  testWriteIdxFile([&](IdxOFile& f) {
    f << out;
    // A Composite has two commands and each is asked once per write, so the count grows by two
    // with every write.
    EXPECT_EQ(out.willWriteCalls, 2);
    EXPECT_EQ(out.lastContext, nullptr);  // the default writer
    f.setWriter(&writer);
    EXPECT_EQ(&f.writer(), &writer);
    f << out;
    EXPECT_EQ(out.willWriteCalls, 4);
    EXPECT_EQ(out.lastContext, &context);
    // A null writer means a return to the default one, not a file without a writer: the next write
    // works and its context is null again.
    f.setWriter(nullptr);
    f << out;
    EXPECT_EQ(out.lastContext, nullptr);
  });
}

// Knows only sub-object 2 of a Composite, and reads one int of its own data.
struct PartialReader : IdxObject {
  int own = 0;
  Leaf subB;
  // Registration keeps a pointer to subB, so the sub-object has to live as long as its holder;
  // being a member, it does.
  PartialReader() { registerObject(2, subB); }
  RWvistream& read(RWvistream& is) override { return is >> own; }
};

TEST(IdxFileTest, UnknownSubObjectsAndUnreadOwnDataAreSkipped) {
  Composite out;
  Composite::Fill(out, 4);
  // The Leaf behind the Composite is found only if the unread own data, the unknown sub-object and
  // the commands are all passed over by their full length.
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) { f << out << Leaf(5, "next"); });
  PartialReader partial;
  Leaf next;
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) { f >> partial >> next; }));
  EXPECT_EQ(partial.own, out.own);
  EXPECT_EQ(partial.subB, out.subB);
  EXPECT_EQ(next, Leaf(5, "next"));
}

TEST(IdxFileTest, UnknownTrailingItemsInAFrameAreSkipped) {
  // A later writer's object: more own data and a command position this reader never heard of.
  std::string logical = ObjectFrame(TagI32(1) + Counted(idx::format::kTagString, 1, "x") +
                                    TagI32(9) + CommandFrame(40, TagI32(5)) + TagI32(77)) +
                        ObjectFrame(TagI32(2));
  // Reads one int and returns. In the first frame that leaves a string, a 9, command 40 and a 77
  // unread, and the next object must still begin at the second frame and yield 2.
  struct OneInt : IdxObject {
    int v = 0;
    RWvistream& read(RWvistream& is) override { return is >> v; }
  } a, b;
  EXPECT_TRUE(testReadIdxFile(Encapsulate(logical), [&](IdxIFile& f) { f >> a >> b; }));
  EXPECT_EQ(a.v, 1);
  EXPECT_EQ(b.v, 2);
}

// A way of reading that does not fit the data, with a part of the message it must produce.
struct ReadFailureCase {
  const char* name;
  std::function<void(IdxIFile&)> read;
  const char* messagePart;
};

TEST(IdxFileTest, ReadsThatDoNotMatchTheDataFailAndStayFailed) {
  std::string bytes =
      testWriteIdxFile([](IdxOFile& f) { f << Leaf(1, "one") << 5 << Leaf(2, "two"); });
  const ReadFailureCase cases[] = {
      {"past own data",
       [](IdxIFile& f) {
         // A Leaf stores an int and a string. The third read would run into the following item,
         // the 5, if the frame did not bound it.
         struct Greedy : IdxObject {
           RWvistream& read(RWvistream& is) override {
             int n;
             std::string s;
             int extra = 1;
             is >> n;
             is.getString(s);
             is >> extra;
             return is;
           }
         } g;
         f >> g;
       },
       "past the end of the object's own data"},
      {"wrong type", [](IdxIFile& f) {
         // Signed and unsigned are different item kinds: the stored 1 would fit an unsigned, yet
         // the read is refused.
         struct Unsigned : IdxObject {
           RWvistream& read(RWvistream& is) override {
             unsigned u;
             return is >> u;
           }
         } u;
         f >> u;
       },
       "expected u32, found i32"},
      {"value where an object is", [](IdxIFile& f) {
         int n;
         f >> n;
       },
       "expected i32, found object frame"},
      {"object where a value is", [](IdxIFile& f) {
         // The first Leaf matches; the second read meets the plain 5 that was written between the
         // two objects.
         Leaf a, b;
         f >> a >> b;
       },
       "expected object frame, found i32"},
      {"past the end", [](IdxIFile& f) {
         // a, n and c use up the three items of the file, so reading d is the step that fails.
         Leaf a, b, c, d;
         int n;
         f >> a >> n >> c >> d;
       },
       "past the end of the file"},
  };
  for (const auto& c : cases) {
    // A capture per case, so that the single report expected below can only come from this file.
    ApiErrCapture capture;
    IdxBuf buf;
    Load(buf, bytes);
    // The name given here has to appear in quotes in the error message, which is how a report is
    // traced to its source.
    IdxIFile f(&buf, "case");
    ASSERT_TRUE(f.good());
    c.read(f);
    EXPECT_FALSE(f.good()) << c.name;
    EXPECT_NE(f.errorMessage().find(c.messagePart), std::string::npos)
        << c.name << ": " << f.errorMessage();
    EXPECT_NE(f.errorMessage().find("'case'"), std::string::npos);
    // Items begin after the file header, so the offset of a mismatch cannot be 0.
    EXPECT_GT(f.errorOffset(), 0u);
    // Sticky: nothing more is read, values come back zero and objects untouched.
    Leaf untouched(42, "keep");
    // Both targets start with a value, so the zero and the null string seen afterwards must have
    // been put there by the failed reads.
    int n = 3;
    RWClassicCString s("keep");
    f >> untouched >> n >> s;
    EXPECT_EQ(untouched, Leaf(42, "keep")) << c.name;
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(s.isNull());
    EXPECT_TRUE(f.atEnd());
    ASSERT_EQ(capture.count(), 1u) << c.name;  // one report per file, however many reads fail
    EXPECT_EQ(capture.reports()[0].code, "IDX_READ_MISMATCH");
  }
}

// Regression: a stream operator that refuses a value marks the stream failed by itself; a walk
// that looked only at the file's own failures never ended.
TEST(IdxFileTest, AValueRefusedByItsStreamOperatorFailsTheFile) {
  // The double is stored without trouble, but 1e300 is far above the largest float, about 3.4e38.
  // The item kind is therefore not the obstacle, the conversion is.
  std::string bytes = testWriteIdxFile([](IdxOFile& f) { f << 1e300 << 2; });
  ApiErrCapture capture;
  EXPECT_FALSE(testReadIdxFile(bytes, [](IdxIFile& f) {
    float tooBig = 0;
    f >> tooBig;
    // A loop that walks a file ends on one of these three answers, so all of them have to say stop
    // once the stream has failed.
    EXPECT_TRUE(f.atEnd());
    EXPECT_EQ(f.peek(), IdxIFile::Item::end);
    EXPECT_FALSE(f.skip());
  }));
  EXPECT_EQ(capture.count(), 1u);
}

TEST(IdxFileTest, PeekAndSkipWalkAFileWithoutKnowingIt) {
  std::string bytes = testWriteIdxFile([](IdxOFile& f) { f << 1 << Leaf(2, "x") << 3.5 << "s"; });
  using Item = IdxIFile::Item;
  EXPECT_TRUE(testReadIdxFile(bytes, [](IdxIFile& f) {
    // peek() leaves the item in place, so it is followed by a skip() that moves on; for an object,
    // skip() passes the whole frame at once.
    EXPECT_EQ(f.peek(), Item::i32);
    EXPECT_TRUE(f.skip());
    EXPECT_EQ(f.peek(), Item::object);
    EXPECT_TRUE(f.skip());
    EXPECT_EQ(f.peek(), Item::f64);
    EXPECT_TRUE(f.skip());
    EXPECT_EQ(f.peek(), Item::string);
    EXPECT_TRUE(f.skip());
    EXPECT_EQ(f.peek(), Item::end);
    EXPECT_TRUE(f.atEnd());
  }));
}

// Color has no stream operators of its own and is stored as an i32, as the expected kinds further
// down show.
enum Color { red = 1, green = 2 };
enum class Shape { square = 7, circle = 9 };
// Shape has operators of its own: they must be the ones used.
RWvostream& operator<<(RWvostream& os, const Shape& s) {
  // The fixed length 6 holds for both words; a longer or shorter name would need its own length.
  return os.putString(s == Shape::square ? "square" : "circle", 6);
}
RWvistream& operator>>(RWvistream& is, Shape& s) {
  std::string t;
  is.getString(t);
  // Any text other than "square" becomes circle, so this operator does not detect unknown names.
  s = t == "square" ? Shape::square : Shape::circle;
  return is;
}

// Reads an object's own data as a sequence of item kinds.
struct Kinds : IdxObject {
  std::vector<IdxIFile::Item> seen;
  // Inside an object the end means the end of that object's own data. The loop therefore stops at
  // the frame although more objects follow in the file.
  IdxIFile& readIdx(IdxIFile& f) override {
    while (!f.atEnd()) {
      seen.push_back(f.peek());
      f.skip();
    }
    return f;
  }
};

TEST(IdxFileTest, SpecificWrappersStoreOneValueAsAnObject) {
  int i = -4;
  unsigned u = 5;
  RWClassicCString s("str");
  Color color = green;
  Shape shape = Shape::circle;
  RWClassicWString w(u"w");
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) {
    // A wrapper can be made from a reference or from a pointer, as the first two show, and it
    // refers to the caller's variable.
    f << IdxSpecificObject<int>(i) << IdxSpecificObject<unsigned>(&u)
      << IdxSpecificObject<RWClassicCString>(s) << IdxSpecificObject<Color>(color)
      << IdxSpecificObject<Shape>(shape) << IdxSpecificPair<Color, RWClassicCString>(color, s)
      << IdxSpecificObject<RWClassicWString>(w);
  });
  using Item = IdxIFile::Item;
  EXPECT_TRUE(testReadIdxFile(bytes, [](IdxIFile& f) {
    // One list per object: Color goes out as a number, Shape as a string through its own
    // operators, and the pair puts two items into a single frame.
    const std::vector<std::vector<Item>> expected = {
        {Item::i32}, {Item::u32}, {Item::string}, {Item::i32}, {Item::string},
        {Item::i32, Item::string}, {Item::wstring}};
    for (const auto& e : expected) {
      Kinds k;
      f >> k;
      EXPECT_EQ(k.seen, e);
    }
  }));
  int i2 = 0;
  unsigned u2 = 0;
  RWClassicCString s2, s3;
  // The targets start with values other than the written ones, so a wrapper that read nothing
  // would be noticed.
  Color c2 = red, c3 = red;
  Shape sh2 = Shape::square;
  RWClassicWString w2;
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) {
    // Reading goes through the wrapper into the variable it was built on, so that variable must
    // outlive the wrapper.
    IdxSpecificObject<int> ri(i2);
    IdxSpecificObject<unsigned> ru(u2);
    IdxSpecificObject<RWClassicCString> rs(s2);
    IdxSpecificObject<Color> rc(c2);
    IdxSpecificObject<Shape> rsh(sh2);
    IdxSpecificPair<Color, RWClassicCString> rp(c3, s3);
    IdxSpecificObject<RWClassicWString> rw(w2);
    f >> ri >> ru >> rs >> rc >> rsh >> rp >> rw;
  }));
  int again = 0;
  // A temporary wrapper is accepted as a target too. This pass starts at the beginning, takes the
  // -4 and leaves six objects unread, which is not a failure.
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) { f >> IdxSpecificObject<int>(again); }));
  EXPECT_EQ(again, i);
  EXPECT_EQ(i2, i);
  EXPECT_EQ(u2, u);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(c2, green);
  EXPECT_EQ(sh2, Shape::circle);
  EXPECT_EQ(c3, green);
  EXPECT_EQ(s3, s);
  EXPECT_EQ(w2, w);
}

TEST(IdxFileTest, AWrapperWithoutAValueFailsTheFile) {
  std::string error;
  std::string bytes =
      testWriteIdxFile(
          [](IdxOFile& f) { f << IdxSpecificObject<int>(static_cast<int*>(nullptr)); }, &error);
  // The null pointer surfaces as a failed file with a message, and no bytes are returned that
  // could be taken for a valid file.
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(error.empty());
}

TEST(IdxFileTest, BuffersTravelAsOneByteBlock) {
  IdxBuf source;
  // The count 16 covers 7 characters, the NUL and 8 more; without it the text would end at the
  // NUL.
  source.sputn("buffer \0 content", 16);
  IdxBuf empty;
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) { f << source << empty << 1; });
  IdxBuf target, second;
  // Old content in the target shows that reading replaces what a buffer held instead of adding to
  // it.
  target.sputn("old", 3);
  int after = 0;
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) { f >> target >> second >> after; }));
  EXPECT_EQ(target, source);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(after, 1);
  // The internal database's pattern: read, then move the put position to the end to append.
  target.pubseekoff(0, std::ios_base::end, std::ios_base::out);
  target.sputn("+", 1);
  EXPECT_EQ(target.str(), std::string("buffer \0 content+", 17));
}

TEST(IdxFileTest, ABufferObjectReplaysTheExactBytesOfWhatItCaptured) {
  Composite original;
  Composite::Fill(original, 5);
  std::string first = testWriteIdxFile([&](IdxOFile& f) { f << original << Leaf(1, "after"); });

  IdxBufferObject captured;
  Leaf after;
  // The buffer object takes the whole frame without knowing the type, and the Leaf behind it is
  // still found.
  ASSERT_TRUE(testReadIdxFile(first, [&](IdxIFile& f) { f >> captured >> after; }));
  EXPECT_FALSE(captured.empty());
  EXPECT_EQ(after, Leaf(1, "after"));

  IdxBufferObject copy(captured);
  EXPECT_EQ(copy, captured);
  std::string second = testWriteIdxFile([&](IdxOFile& f) { f << copy << Leaf(1, "after"); });
  // Comparing whole files is stricter than comparing values: sub-objects, commands and their order
  // must all be repeated byte for byte.
  EXPECT_EQ(second, first);

  Composite back;
  // The replayed bytes still serve a reader that knows the type, so capturing lost nothing.
  ASSERT_TRUE(testReadIdxFile(second, [&](IdxIFile& f) { f >> back; }));
  EXPECT_TRUE(back.sameData(original));

  // Copying any object into a buffer object captures the same stored form.
  IdxBufferObject fromObject;
  EXPECT_TRUE(fromObject.copy(original));
  EXPECT_EQ(fromObject, captured);
}

TEST(IdxFileTest, ABufferObjectRefusesBytesThatAreNotItems) {
  std::string logical = ObjectFrame(TagI32(1));
  IdxBufferObject captured;
  ASSERT_TRUE(testReadIdxFile(Encapsulate(logical), [&](IdxIFile& f) { f >> captured; }));
  // The captured bytes are the content of the frame without the frame itself, which is added again
  // on writing.
  EXPECT_EQ(captured.bytes(), TagI32(1));

  // Raw writes are checked: a truncated token would corrupt the frame it lands in.
  std::string error;
  // The two bytes do not form a complete item. The call returns false and the whole file fails
  // with the message checked below.
  testWriteIdxFile([&](IdxOFile& f) { EXPECT_FALSE(f.writeRaw("\x05\x01", 2)); }, &error);
  EXPECT_NE(error.find("well-formed"), std::string::npos) << error;
}

TEST(IdxFileTest, DefaultCopyRoundTripsOwnDataAndRegistrationKeepsNumberOrder) {
  AllValues a = AllValues::Sample(9), b;
  EXPECT_TRUE(b.copy(a));
  EXPECT_TRUE(b == a);
  // Source and target are the same object here, and the copy must still succeed.
  EXPECT_TRUE(b.copy(b));
  Leaf leaf;
  EXPECT_FALSE(leaf.copy(a));  // the data does not fit

  IdxObject holder;
  Leaf x, y, z;
  // Registering number 5 twice replaces x by z, and -1 is sorted in front although it came later.
  // The result is two entries: -1, then 5 pointing at z.
  holder.registerObject(5, x);
  holder.registerObject(-1, y);
  holder.registerObject(5, z);
  ASSERT_EQ(holder.registeredObjects().size(), 2u);
  EXPECT_EQ(holder.registeredObjects()[0].first, -1);
  EXPECT_EQ(holder.registeredObjects()[1].second, &z);
}

TEST(IdxFileTest, LargeContentCrossesBlocksAndStaysIntact) {
  std::string big(300000, '\0');
  // The byte value advances by 7 modulo 256 and repeats only after 256 bytes, so a small shift or
  // a lost byte breaks the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  const int kSmall = 60000;  // about 2 MiB of small objects: several flushes
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) {
    for (int i = 0; i < kSmall; ++i) f << Leaf(i, "small object");
    f.vostream().putBytes(big.data(), big.size());
  });
  EXPECT_TRUE(testReadIdxFile(bytes, [&](IdxIFile& f) {
    Leaf l;
    for (int i = 0; i < kSmall; ++i) {
      f >> l;
      // A fatal assertion leaves only the lambda it stands in, which is enough to avoid tens of
      // thousands of follow-up failures.
      ASSERT_EQ(l.number, i);
    }
    std::string back;
    f.vistream().getBytes(back);
    EXPECT_EQ(back, big);
    EXPECT_TRUE(f.atEnd());
  }));
}

// The reader gives back the pages of what it has read (256 KiB at a time): objects with
// sub-objects and commands, and whatever follows them, arrive whole on each side of every
// page it gave back, from a file on disk as from a stream.
TEST(IdxFileTest, ReadingOnPastThePagesGivenBackKeepsEveryObject) {
  const int kObjects = 40000;  // about 4 MiB
  // The same check serves the stream and the file on disk, so both sources are held to the same
  // expectations.
  auto check = [&](IdxIFile& f) {
    Composite c, want;
    for (int i = 0; i < kObjects; ++i) {
      f >> c;
      // The expected object is rebuilt from its index, which avoids keeping 40000 of them in
      // memory.
      Composite::Fill(want, i);
      // Tested before the data, so that a read error is shown with its message and not as a mere
      // difference in content.
      ASSERT_TRUE(f.good()) << "object " << i << ": " << f.errorMessage();
      ASSERT_TRUE(c.sameData(want)) << "object " << i;
    }
    Leaf last;
    f >> last;
    EXPECT_EQ(last, Leaf(-1, "after them all"));
    EXPECT_TRUE(f.good());
  };
  std::string bytes = testWriteIdxFile([&](IdxOFile& f) {
    Composite c;
    for (int i = 0; i < kObjects; ++i) {
      Composite::Fill(c, i);
      f << c;
    }
    f << Leaf(-1, "after them all");
  });
  EXPECT_TRUE(testReadIdxFile(bytes, check));

  TestScratchDir dir;
  const std::string path = dir / "objects.idx";
  { std::ofstream(path, std::ios::binary) << bytes; }
  // The output stream above was a temporary and is already flushed and closed, so the reader sees
  // the complete file.
  IdxIFile file(path);
  check(file);
}

// A stream buffer over bytes that cannot seek, or that claims more bytes (by its end) than it
// delivers, as a file that shrinks while it is read.
class ByteSource : public std::basic_streambuf<char> {
 public:
  // delivers limits how many bytes can be read, while the size reported by seeking remains that of
  // all the bytes.
  ByteSource(std::string bytes, bool seekable, std::size_t delivers)
      : bytes_(std::move(bytes)), seekable_(seekable), delivers_(delivers) {}

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    std::size_t end = std::min(bytes_.size(), delivers_);
    // With 10 bytes, a limit of 6 and position 4, a request for 5 yields 2 and the next one 0. The
    // test of at_ against end keeps the unsigned subtraction from wrapping.
    std::size_t k = at_ < end ? std::min<std::size_t>(static_cast<std::size_t>(n), end - at_) : 0;
    bytes_.copy(s, k, at_);
    at_ += k;
    return static_cast<std::streamsize>(k);
  }
  // Only block reads deliver data here; reading single characters reports the end at once.
  int_type underflow() override { return traits_type::eof(); }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    // Minus one is the standard answer for a failed seek, and it is how a reader learns that this
    // source cannot be positioned.
    if (!seekable_) return pos_type(off_type(-1));
    // The end is taken from the full content and not from the delivery limit, which is what lets a
    // source promise more than it gives.
    off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? off_type(at_) : off_type(bytes_.size());
    at_ = static_cast<std::size_t>(base + off);
    return pos_type(base + off);
  }
  pos_type seekpos(pos_type p, std::ios_base::openmode which) override {
    return seekoff(off_type(p), std::ios_base::beg, which);
  }

 private:
  std::string bytes_;
  bool seekable_;
  std::size_t delivers_;
  std::size_t at_ = 0;
};

// Every kind of source reads the same file (two blocks and a few bytes) from where it stands
// and refuses the same damage: a file on disk, a buffer in memory, a stream that can seek (from
// the middle of its content) and one that cannot; a source that ends before its size is refused.
TEST(IdxFileTest, EverySourceReadsTheFileFromWhereItStands) {
  std::string big(2 * idx::format::kBlockPayload + 100, 'q');
  const std::string file = testWriteIdxFile([&](IdxOFile& f) {
    f << Leaf(4, "first");
    f.vostream().putBytes(big.data(), big.size());
  });
  std::string damaged = file;
  // Header, block 0 with its own header, then 20 bytes more: the flipped bit lies in the second
  // block, which the message counts as block 1.
  damaged[idx::format::kHeaderSize + idx::format::kBlockHeaderSize + idx::format::kBlockPayload + 20] ^= 1;
  const std::string prefix = "skipped by the caller";
  TestScratchDir dir;
  for (bool intact : {true, false}) {
    const std::string& bytes = intact ? file : damaged;
    const std::string path = dir / "source.idx";
    { std::ofstream(path, std::ios::binary) << bytes; }
    IdxBuf buf;
    buf.sputn(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    buf.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    char skip[64];
    // Consuming the prefix leaves the get position on the first byte of the file, where the reader
    // has to start.
    buf.sgetn(skip, static_cast<std::streamsize>(prefix.size()));
    std::stringbuf seekable(prefix + bytes);
    seekable.sgetn(skip, static_cast<std::streamsize>(prefix.size()));
    // This source gets no prefix, and the maximum as limit means that it delivers everything.
    ByteSource unseekable(bytes, false, SIZE_MAX);
    ApiErrCapture quiet;
    std::unique_ptr<IdxIFile> files[] = {
        std::make_unique<IdxIFile>(path), std::make_unique<IdxIFile>(&buf, "memory"),
        std::make_unique<IdxIFile>(&seekable, "seekable"),
        std::make_unique<IdxIFile>(&unseekable, "unseekable")};
    for (auto& f : files) {
      SCOPED_TRACE(f->name() + (intact ? " intact" : " damaged"));
      // The state is examined before any item is read, so damage in a later block must already be
      // found on opening.
      ASSERT_EQ(f->good(), intact) << f->errorMessage();
      if (!intact) {
        EXPECT_NE(f->errorMessage().find("block 1 checksum mismatch"), std::string::npos)
            << f->errorMessage();
        continue;
      }
      // The size counts only the file itself, also for the two sources that have a prefix in
      // front.
      EXPECT_EQ(f->fileSize(), file.size());
      Leaf l;
      std::string back;
      *f >> l;
      f->vistream().getBytes(back);
      EXPECT_TRUE(f->good()) << f->errorMessage();
      EXPECT_EQ(l, Leaf(4, "first"));
      EXPECT_EQ(back, big);
    }
  }
  ApiErrCapture quiet;
  // Seeking to the end reports the full size, but the last 70000 bytes never come; the reader must
  // notice the gap and refuse the file.
  ByteSource shrinking(file, true, file.size() - 70000);
  IdxIFile cut(&shrinking, "shrinking");
  EXPECT_FALSE(cut.good());
  EXPECT_NE(cut.errorMessage().find("truncated while being read"), std::string::npos)
      << cut.errorMessage();
}

TEST(IdxFileTest, AnyStreamBufferCanHoldTheFile) {
  std::stringbuf sb;
  {
    // The inner scope closes and destroys the writer before the content is taken from the
    // stringbuf.
    IdxOFile f(&sb, 82, "stringbuf");
    f << Leaf(1, "via stringbuf");
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.close());  // idempotent
  }
  std::stringbuf in(sb.str());
  IdxIFile f(&in, "stringbuf");
  ASSERT_TRUE(f.good()) << f.errorMessage();
  EXPECT_EQ(f.streamType(), IdxFile::portableBinary);
  EXPECT_EQ(f.formatVersion(), idx::format::kCurrentVersion);
  Leaf l;
  f >> l;
  EXPECT_EQ(l, Leaf(1, "via stringbuf"));
}

TEST(IdxFileTest, FilesOnDiskRoundTrip) {
  TestScratchDir dir;
  const std::string path = dir / "objects.idx";
  {
    IdxOFile f(path);
    ASSERT_TRUE(f.good()) << f.errorMessage();
    f << AllValues::Sample(1) << Leaf(2, "disk");
    ASSERT_TRUE(f.close()) << f.errorMessage();
  }
  {
    IdxIFile f(path);
    ASSERT_TRUE(f.good()) << f.errorMessage();
    AllValues v;
    Leaf l;
    f >> v >> l;
    EXPECT_TRUE(v == AllValues::Sample(1));
    EXPECT_EQ(l, Leaf(2, "disk"));
  }
  // The bytes on disk are the bytes of the same file written to memory.
  std::string disk, err;
  ASSERT_TRUE(os::readFile(path, disk, &err)) << err;
  // Equality with the version in memory also means that nothing about the destination, such as its
  // path, is stored in the file.
  EXPECT_EQ(disk,
            testWriteIdxFile([](IdxOFile& f) { f << AllValues::Sample(1) << Leaf(2, "disk"); }));

  IdxIFile missing(dir / "missing.idx");
  EXPECT_FALSE(missing.good());
  EXPECT_NE(missing.errorMessage().find("missing.idx"), std::string::npos);
  // The directory does not exist, so opening fails at once. close() reports it as well, for
  // callers that look only at that result.
  IdxOFile cannot(dir / "no/such/dir/x.idx");
  EXPECT_FALSE(cannot.good());
  EXPECT_FALSE(cannot.close());
}

TEST(IdxFileTest, AnEmptyFileHasNoItems) {
  std::string bytes = testWriteIdxFile([](IdxOFile&) {});
  // Without items there is no block at all, just the header followed directly by the trailer.
  EXPECT_EQ(bytes.size(), idx::format::kHeaderSize + idx::format::kTrailerSizeV2);
  Leaf l(1, "keep");
  // Looking at the end is harmless; the result is false because of the read in the last line,
  // which asks for an object that is not there.
  EXPECT_FALSE(testReadIdxFile(bytes, [&](IdxIFile& f) {
    EXPECT_TRUE(f.atEnd());
    EXPECT_EQ(f.peek(), IdxIFile::Item::end);
    f >> l;
  }));
  EXPECT_EQ(l, Leaf(1, "keep"));
}

TEST(IdxFileTest, WritingAfterCloseFailsInsteadOfVanishing) {
  IdxBuf buf;
  IdxOFile f(&buf);
  EXPECT_TRUE(f.close());
  // The first close succeeded, yet this write turns the file bad, and a further close() then
  // returns false instead of repeating its success.
  f << 1;
  EXPECT_FALSE(f.good());
  EXPECT_FALSE(f.close());
  // A second file, because the first has already failed: a late object must be refused just like a
  // late plain value.
  IdxOFile g(&buf);
  EXPECT_TRUE(g.close());
  g << Leaf(1, "late");
  EXPECT_FALSE(g.good());
}

}  // namespace
