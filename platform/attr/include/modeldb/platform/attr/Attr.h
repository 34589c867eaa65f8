// The attribute library: attrInit, attribute objects (AttrObj), the per-level attribute manager
// of a node (AttrMgr) and the iterator over a manager's attributes (AttrIterator).
// ApiObjType (the core API's type value) is only named here, never needed whole.
#ifndef PLATFORM_ATTR_ATTR_H
#define PLATFORM_ATTR_ATTR_H

#include <cstddef>
#include <vector>

class ApiObjType;

// Initialises the attribute library. Only the first call does anything; later ones return.
void attrInit();
// Whether attrInit has run, and how many times it was called (for start-up order checks).
bool attrInitialized();
unsigned attrInitCalls();

// An attribute of a node. Hosts derive their attribute classes from it.
class AttrObj {
 public:
  // The type value of an application-object placeholder.
  static constexpr int kAppObjPlaceHolder = 13;

  explicit AttrObj(int type = 0) : type_(type) {}
  virtual ~AttrObj();

  // The attribute's type value (kAppObjPlaceHolder for an application-object placeholder).
  virtual int type() const;
  // Adds this attribute's part to an object's API type. Default: nothing.
  virtual void addToApiType(ApiObjType& type) const;

 private:
  int type_;
};

// The attributes of one node at one domain level, in the order they were added. Owns them.
// Not copyable: the attributes belong to one manager.
class AttrMgr {
 public:
  using List = std::vector<AttrObj*>;

  AttrMgr() = default;
  // Deletes every attribute it holds.
  ~AttrMgr();
  AttrMgr(const AttrMgr&) = delete;
  AttrMgr& operator=(const AttrMgr&) = delete;

  // Takes ownership of `a` and appends it. A null entry is kept as it is and ends every walk
  // over the list (readers stop at the end or at a null entry). false, and nothing changes, when
  // `a` is already held: it would be deleted twice.
  bool add(AttrObj* a);
  // Gives up ownership of `a` and removes it; false when not held.
  bool remove(AttrObj* a);
  // The attributes in order; the list ends at its end.
  const List& allAttrs() const { return attrs_; }
  std::size_t entries() const { return attrs_.size(); }

 private:
  List attrs_;  // owned
};

// Walks a manager's attributes in order: each call of operator() gives the next one, then null
// at the end (or at a null entry). The manager must outlive the iterator and not change meanwhile.
class AttrIterator {
 public:
  explicit AttrIterator(const AttrMgr& mgr) : mgr_(&mgr) {}

  AttrObj* operator()();
  AttrObj* next() { return (*this)(); }
  // The attribute the last call gave, or null before the first call and at the end.
  AttrObj* current() const { return current_; }
  void reset();

 private:
  const AttrMgr* mgr_;
  std::size_t next_ = 0;
  AttrObj* current_ = nullptr;
  bool done_ = false;
};

#endif  // PLATFORM_ATTR_ATTR_H
