/*
 * Checks keys, which are sequences of signed 32-bit components: building, comparing, hashing,
 * printing and streaming them, and finding the part of a key that lies below a domain key. K()
 * builds test keys from integer lists and Str() prints them. Short keys are stored inline and
 * longer ones on the heap, so several cases use lengths on both sides of that limit. The stream
 * tests write and read through memory and check that a refused or shortened input leaves an empty
 * key.
 */
#include <modeldb/platform/api/ApiKey.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/api/MemoryStreams.h"

namespace {

ApiKey K(std::initializer_list<int> parts) {
  ApiKey k;
  for (int p : parts) k.append(ApiProtoKey(p));
  return k;
}

std::string Str(const ApiKey& k) {
  std::ostringstream os;
  os << k;
  return os.str();
}

TEST(ApiProtoKeyTest, NullKeyIsInt32MinAndComparesSigned) {
  EXPECT_EQ(ApiProtoKey::nullKey.value(), INT32_MIN);
  EXPECT_TRUE(ApiProtoKey::nullKey.isNull());
  EXPECT_FALSE(ApiProtoKey().isNull());
  EXPECT_EQ(ApiProtoKey().value(), 0);
  EXPECT_LT(ApiProtoKey(-1), ApiProtoKey(0));
  EXPECT_LT(ApiProtoKey::nullKey, ApiProtoKey(-2147483647));
  EXPECT_GT(ApiProtoKey(7), ApiProtoKey(6));
  EXPECT_EQ(ApiProtoKey(-1).hash(), 0xFFFFFFFFu);
}

// One row per domain-key question: the key, the domain key and the answers.
struct DomainCase {
  const char* name;
  ApiKey key;
  ApiKey domain;
  // The components left after the domain prefix is taken off; empty when the key does not lie
  // below the domain.
  ApiKey sub;
  // The index of the first component below the domain, which equals the domain's length: {5, 9, 2}
  // below {5, 9} gives 2. It is npos when the key is equal to the domain, shorter, or on another
  // path.
  unsigned int level;
  // True only when exactly one component follows the domain, so {5, 9} is direct below {5} but not
  // below the empty key.
  bool direct;
};

class ApiKeyDomainTest : public ::testing::TestWithParam<DomainCase> {};

TEST_P(ApiKeyDomainTest, AnswersRelativeToDomainKey) {
  const DomainCase& c = GetParam();
  EXPECT_EQ(c.key.subKey(c.domain), c.sub) << Str(c.key.subKey(c.domain));
  EXPECT_EQ(c.key.findDomainKeyLevel(c.domain), c.level);
  EXPECT_EQ(c.key.isDirectDomainKey(c.domain), c.direct);
}

// The case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ApiKeyDomainTest,
    ::testing::Values(
        DomainCase{"database_child", K({5}), K({}), K({5}), 0, true},
        DomainCase{"database_grandchild", K({5, 9}), K({}), K({5, 9}), 0, false},
        DomainCase{"instance_child", K({5, 9}), K({5}), K({9}), 1, true},
        DomainCase{"deep_below", K({5, 9, 2, 4}), K({5}), K({9, 2, 4}), 1, false},
        DomainCase{"direct_two_levels", K({5, 9, 2}), K({5, 9}), K({2}), 2, true},
        DomainCase{"equal_to_domain", K({5, 9}), K({5, 9}), K({}), ApiKey::npos, false},
        DomainCase{"not_a_prefix", K({5, 9}), K({6}), K({}), ApiKey::npos, false},
        DomainCase{"diverges_later", K({5, 9, 1}), K({5, 8}), K({}), ApiKey::npos, false},
        DomainCase{"domain_longer", K({5}), K({5, 9}), K({}), ApiKey::npos, false},
        DomainCase{"empty_in_empty", K({}), K({}), K({}), ApiKey::npos, false},
        DomainCase{"negative_components", K({-3, INT32_MIN}), K({-3}), K({INT32_MIN}), 1, true}),
    [](const ::testing::TestParamInfo<DomainCase>& i) { return std::string(i.param.name); });

TEST(ApiKeyTest, ConstructsAndIndexes) {
  EXPECT_TRUE(ApiKey().isNull());
  EXPECT_EQ(ApiKey().length(), 0u);
  // An explicit zero is a real component: the key has length 1 and differs from the empty key.
  ApiKey root(0);
  EXPECT_EQ(root.length(), 1u);
  EXPECT_EQ(root[0], ApiProtoKey(0));
  EXPECT_FALSE(root.isNull());
  EXPECT_EQ(ApiKey(ApiProtoKey(42)), K({42}));
  EXPECT_THROW(root[1], std::out_of_range);
  EXPECT_THROW(ApiKey()[0], std::out_of_range);
}

TEST(ApiKeyTest, ProtoNodeKeyIsLastComponentOrNullKey) {
  EXPECT_EQ(ApiKey().protoNodeKey(), ApiProtoKey::nullKey);
  EXPECT_EQ(K({5}).protoNodeKey(), ApiProtoKey(5));
  EXPECT_EQ(K({5, 9, 1, 2, 7}).protoNodeKey(), ApiProtoKey(7));
}

TEST(ApiKeyTest, PrependAndAppendBuildInstancePaths) {
  ApiKey k = K({9});
  k.prepend(K({5}));
  EXPECT_EQ(k, K({5, 9}));
  k.prepend(K({}));
  EXPECT_EQ(k, K({5, 9}));
  // Past the inline buffer: the components must survive the move to the heap.
  k.prepend(K({1, 2, 3}));
  EXPECT_EQ(k, K({1, 2, 3, 5, 9}));
  k.append(ApiProtoKey(4));
  EXPECT_EQ(Str(k), "(1,2,3,5,9,4)");

  ApiKey self = K({1, 2});
  // The argument is the key being changed, so its components must stay readable until they have
  // been copied. The length goes from 2 to 4 here and from 4 to 8 below.
  self.prepend(self);
  EXPECT_EQ(self, K({1, 2, 1, 2}));
  self.prepend(self);  // from the heap onto the heap
  EXPECT_EQ(self, K({1, 2, 1, 2, 1, 2, 1, 2}));
}

// A key moves between its inline and its heap form as it grows and shrinks; the components
// survive each move, also when they come from the key itself.
TEST(ApiKeyTest, ShrinksBackFromTheHeap) {
  ApiKey k = K({1, 2, 3, 4, 5, 6});
  // The key is replaced by a part of itself: five components remain here and three after the next
  // cut.
  k = k.subKey(K({1}));
  EXPECT_EQ(k, K({2, 3, 4, 5, 6}));
  k = k.subKey(K({2, 3}));
  EXPECT_EQ(k, K({4, 5, 6}));
  k.append(ApiProtoKey(7)).append(ApiProtoKey(8));
  EXPECT_EQ(k, K({4, 5, 6, 7, 8}));
  k = K({9});
  EXPECT_EQ(Str(k), "(9)");
  k.clear();
  EXPECT_TRUE(k.isNull());
  EXPECT_EQ(k.protoNodeKey(), ApiProtoKey::nullKey);
}

TEST(ApiKeyTest, CopiesAndMovesAreIndependentAcrossStorageKinds) {
  for (ApiKey original : {K({}), K({1}), K({1, 2, 3}), K({1, 2, 3, 4, 5, 6, 7})}) {
    ApiKey copy(original);
    EXPECT_EQ(copy, original);
    // Growing the copy must leave the original alone, which would fail if two keys shared one heap
    // block.
    copy.append(ApiProtoKey(99));
    EXPECT_NE(copy, original);

    ApiKey moved(std::move(copy));
    EXPECT_EQ(moved.protoNodeKey(), ApiProtoKey(99));
    EXPECT_TRUE(copy.isNull());  // moved-from keys are empty

    // Assign every storage kind onto every other, both by copy and by move.
    for (ApiKey target : {K({}), K({8}), K({8, 8, 8, 8, 8})}) {
      target = original;
      EXPECT_EQ(target, original);
      ApiKey tmp(moved);
      target = std::move(tmp);
      EXPECT_EQ(target, moved);
      const ApiKey& alias = target;
      target = alias;
      EXPECT_EQ(target, moved);
    }
  }
}

TEST(ApiKeyTest, EqualityAndOrderLookAtEveryComponent) {
  EXPECT_EQ(K({5, 9}), K({5, 9}));
  EXPECT_NE(K({5, 9}), K({9, 5}));
  EXPECT_NE(K({5}), K({5, 9}));
  EXPECT_NE(ApiKey(), ApiKey(0));
  EXPECT_LT(K({5}), K({5, 9}));
  EXPECT_LT(K({-1, 9}), K({5}));
}

TEST(ApiKeyTest, HashAgreesWithEqualityAndSpreadsSmallKeys) {
  EXPECT_EQ(K({1, 2, 3, 4}).hash(), K({1, 2, 3, 4}).hash());
  EXPECT_NE(K({5, 9}).hash(), K({9, 5}).hash());
  EXPECT_NE(K({5}).hash(), K({5, 0}).hash());
  // One-component keys 1..N fill N distinct buckets of a power-of-two table.
  std::set<unsigned int> buckets;
  // The low bits alone choose the bucket, so the hash must keep these small consecutive keys apart
  // there.
  for (int i = 1; i <= 1024; ++i) buckets.insert(ApiKey(i).hash() % 1024);
  EXPECT_EQ(buckets.size(), 1024u);
  // Two-component keys below one instance manager spread too.
  buckets.clear();
  for (int i = 1; i <= 1024; ++i) buckets.insert(K({7, i}).hash() % 1024);
  // Some keys may collide here, but at most 123 of the 1024 buckets may stay empty.
  EXPECT_GT(buckets.size(), 900u);
}

TEST(ApiKeyTest, PrintsComponentsInParentheses) {
  EXPECT_EQ(Str(K({5, 9})), "(5,9)");
  EXPECT_EQ(Str(ApiKey()), "()");
  EXPECT_EQ(Str(K({-4})), "(-4)");
}

class ApiKeyStreamTest : public ::testing::Test {
 protected:
  std::string Write(const ApiKey& k) {
    apitest::Sink sink;
    k.write(sink.os);
    return sink.bytes();
  }
  // Reads into a key that starts non-empty, so a failed read must visibly empty it.
  ApiKey Read(const std::string& bytes, bool* ok) {
    apitest::Source source(bytes);
    ApiKey k = K({77, 78, 79, 80});
    k.read(source.is);
    *ok = source.is.good();
    return k;
  }
  static std::string U32(std::uint32_t v) { return apitest::U32(v); }
};

TEST_F(ApiKeyStreamTest, RoundTripsCountThenComponents) {
  for (const ApiKey& k : {K({}), K({5}), K({5, 9}), K({INT32_MIN, -1, 0, 2147483647, 3, 4})}) {
    std::string bytes = Write(k);
    // A four-byte count comes first, then four bytes for each component, so {5, 9} takes 12 bytes.
    EXPECT_EQ(bytes.size(), 4 + 4 * k.length());
    bool ok = false;
    EXPECT_EQ(Read(bytes, &ok), k);
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(Write(K({5, 9})), U32(2) + U32(5) + U32(9));
  apitest::Sink sink;
  sink.os << ApiKey(3) << ApiProtoKey(-2);
  // The proto key is written as its bare value with no count; -2 becomes 0xFFFFFFFE in 32 bits.
  EXPECT_EQ(sink.bytes(), U32(1) + U32(3) + U32(0xFFFFFFFEu));
}

TEST_F(ApiKeyStreamTest, RefusesHostileCountsWithoutAllocating) {
  bool ok = true;
  // A count far beyond the bound, one just above it, and one the remaining bytes cannot hold.
  EXPECT_TRUE(Read(U32(0xFFFFFFFFu), &ok).isNull());
  EXPECT_FALSE(ok);
  // The bytes for all 1025 components are present, so only the bound can cause the refusal, not a
  // lack of input.
  std::string above(4 * 1025, '\0');
  EXPECT_TRUE(Read(U32(1025) + above, &ok).isNull());
  EXPECT_FALSE(ok);
  EXPECT_TRUE(Read(U32(3) + U32(1) + U32(2), &ok).isNull());
  EXPECT_FALSE(ok);
  // Exactly at the bound is accepted.
  std::string atBound(4 * 1024, '\0');
  EXPECT_EQ(Read(U32(1024) + atBound, &ok).length(), 1024u);
  EXPECT_TRUE(ok);
}

TEST_F(ApiKeyStreamTest, TruncatedInputLeavesKeyEmpty) {
  std::string bytes = Write(K({1, 2, 3, 4, 5}));
  // The full form has 24 bytes, so the cuts 0 to 23 stop inside the count, between components and
  // inside a component. None may leave a partly filled key.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    bool ok = true;
    EXPECT_TRUE(Read(bytes.substr(0, cut), &ok).isNull()) << cut;
    EXPECT_FALSE(ok) << cut;
  }
}

}  // namespace
