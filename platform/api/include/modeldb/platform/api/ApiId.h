// ApiId: a shareable handle on the identity of a model node, handed to hosts and observers.
// Every copy of an ApiId shares one counted ApiIdRefBase; when the node goes away it clears
// the reference (ApiIdDb::clearNode) and no copy reaches the node any more.
#ifndef PLATFORM_API_APIID_H
#define PLATFORM_API_APIID_H

#include <modeldb/platform/api/ApiDatabaseId.h>
#include <modeldb/platform/api/ApiKey.h>

class DbNode;
class ApiIdDb;

// The shared target of ApiId copies. Counted intrusively; deleted by the last ApiId. Slot order:
// 0 destructor, 1 databaseId, 2 key, 3 node.
class ApiIdRefBase {
 public:
  ApiIdRefBase() = default;
  ApiIdRefBase(const ApiIdRefBase&) = delete;
  ApiIdRefBase& operator=(const ApiIdRefBase&) = delete;
  virtual ~ApiIdRefBase();

  virtual ApiDatabaseId databaseId() const = 0;
  virtual const ApiKey& key() const = 0;
  // The node this identity refers to, or null once it is gone.
  virtual DbNode* node() const = 0;

 private:
  friend class ApiId;
  // Not synchronised: the model is used from one thread at a time.
  int refCount_ = 0;
};

// The identity of a node of the model library: its database id and key as the library gave
// them at creation, and the node itself until clearNode().
class ApiIdDb : public ApiIdRefBase {
 public:
  // `node` is not owned.
  ApiIdDb(DbNode* node, const ApiDatabaseId& databaseId, const ApiKey& key);
  ~ApiIdDb() override;

  ApiDatabaseId databaseId() const override { return databaseId_; }
  const ApiKey& key() const override { return key_; }
  DbNode* node() const override { return node_; }
  // Called by the node's destructor: from now on node() is null for every ApiId copy.
  void clearNode() { node_ = nullptr; }

 private:
  DbNode* node_;  // not owned; null once the node is destroyed
  ApiDatabaseId databaseId_;
  ApiKey key_;
};

class ApiId {
 public:
  // The empty id: no identity, null node, database id 0, empty key.
  ApiId() = default;
  // Takes `ref` (a heap object, may be null) into shared ownership with every later copy.
  explicit ApiId(ApiIdRefBase* ref);
  ApiId(const ApiId& other);
  ApiId(ApiId&& other) noexcept;
  ApiId& operator=(const ApiId& other);
  ApiId& operator=(ApiId&& other) noexcept;
  ~ApiId();

  bool isNull() const { return ref_ == nullptr; }
  // Database id 0 for the empty id.
  ApiDatabaseId getDatabaseId() const;
  // The empty key for the empty id.
  const ApiKey& getKey() const;
  // The node, or null for the empty id or once the node has been destroyed.
  DbNode* node() const;
  // The shared identity object (not owned by the caller), or null.
  ApiIdRefBase* ref() const { return ref_; }
  // The shared identity object when it is a model-node identity, else null.
  ApiIdDb* idDb() const;

  // Same shared identity object, or both empty.
  bool sharesWith(const ApiId& other) const { return ref_ == other.ref_; }

 private:
  void release();

  ApiIdRefBase* ref_ = nullptr;  // shared with the other copies; counted
};

#endif  // PLATFORM_API_APIID_H
