#include <modeldb/platform/api/ApiId.h>

#include <gtest/gtest.h>

#include <utility>

class DbNode {};  // the model's node, opaque to the core API

namespace {

// A node that owns its identity the way the model's node does: it creates the ApiId on demand
// and clears it when destroyed.
class FakeNode : public DbNode {
 public:
  explicit FakeNode(ApiKey key) : key_(std::move(key)) {}
  ~FakeNode() {
    if (id_.idDb()) id_.idDb()->clearNode();
  }
  const ApiId& apiId() {
    if (id_.isNull()) id_ = ApiId(new ApiIdDb(this, ApiDatabaseId(3), key_));
    return id_;
  }

 private:
  ApiKey key_;
  ApiId id_;
};

TEST(ApiIdTest, EmptyIdReachesNothing) {
  ApiId id;
  EXPECT_TRUE(id.isNull());
  EXPECT_EQ(id.node(), nullptr);
  EXPECT_EQ(id.getDatabaseId(), ApiDatabaseId());
  EXPECT_FALSE(id.getDatabaseId().isRegistered());
  EXPECT_TRUE(id.getKey().isNull());
  EXPECT_EQ(id.idDb(), nullptr);
}

TEST(ApiIdTest, CopiesStopReachingAClearedNode) {
  ApiId copy, assigned;
  {
    FakeNode node(ApiKey(5).append(ApiProtoKey(9)));
    copy = node.apiId();
    ApiId second(copy);
    assigned = std::move(second);
    EXPECT_EQ(copy.node(), &node);
    EXPECT_EQ(assigned.node(), &node);
    EXPECT_TRUE(copy.sharesWith(node.apiId()));
  }
  EXPECT_EQ(copy.node(), nullptr);
  EXPECT_EQ(assigned.node(), nullptr);
  // The identity itself outlives the node for the copies still holding it.
  EXPECT_EQ(copy.getDatabaseId(), ApiDatabaseId(3));
  EXPECT_EQ(copy.getKey(), ApiKey(5).append(ApiProtoKey(9)));
}

TEST(ApiIdTest, LastCopyDeletesTheSharedIdentity) {
  static int destroyed = 0;
  struct Counted : ApiIdDb {
    Counted() : ApiIdDb(nullptr, ApiDatabaseId(1), ApiKey()) {}
    ~Counted() override { ++destroyed; }
  };
  destroyed = 0;
  {
    ApiId a(new Counted);
    ApiId b = a;
    a = b;  // an identity assigned over itself must survive
    a = ApiId();
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(b.getDatabaseId(), ApiDatabaseId(1));
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(ApiDatabaseIdTest, ZeroIsUnregisteredAndHashIsTheValue) {
  EXPECT_EQ(ApiDatabaseId().value(), 0);
  EXPECT_TRUE(ApiDatabaseId(7).isRegistered());
  EXPECT_EQ(ApiDatabaseId(7), ApiDatabaseId(7));
  EXPECT_NE(ApiDatabaseId(7), ApiDatabaseId(8));
  EXPECT_EQ(ApiDatabaseId(7).hash(), 7u);
}

}  // namespace
