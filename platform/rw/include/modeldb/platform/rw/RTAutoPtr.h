// RTAutoPtr<T>: an owning pointer with an ownership flag, used to hand over actions, derived
// I/O commands and storage accesses.
//
// Copying transfers ownership: the target releases what it owned, takes the source's flag and
// pointer, and the source keeps the pointer without owning it. An empty pointer owns nothing
// in practice (its flag is set, its object null). Assigning a pointer to itself, or from a
// non-owning alias of the object the target already holds, never deletes that object.
#ifndef PLATFORM_RW_RTAUTOPTR_H
#define PLATFORM_RW_RTAUTOPTR_H

template <class T>
class RTAutoPtr {
 public:
  explicit RTAutoPtr(T* p = nullptr) : owns_(true), obj_(p) {}
  RTAutoPtr(const RTAutoPtr& other) : owns_(other.owns_), obj_(other.obj_) { other.owns_ = false; }
  template <class U>
  RTAutoPtr(const RTAutoPtr<U>& other)  // NOLINT: converting transfer, as the copy
      : owns_(other.owns_), obj_(other.obj_) {
    other.owns_ = false;
  }
  ~RTAutoPtr() {
    if (owns_) delete obj_;
  }

  RTAutoPtr& operator=(const RTAutoPtr& other) { return assign(other.owns_, other.obj_); }
  template <class U>
  RTAutoPtr& operator=(const RTAutoPtr<U>& other) {
    return assign(other.owns_, other.obj_);
  }

  T* get() const { return obj_; }
  T* operator->() const { return obj_; }
  T& operator*() const { return *obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  bool isOwner() const { return owns_; }
  bool isNull() const { return obj_ == nullptr; }

  // Gives up ownership; the pointer stays readable.
  T* release() {
    owns_ = false;
    return obj_;
  }
  // Deletes an owned object and takes `p`, owning it. The new pointer is installed before the
  // old object is deleted, so the old object's destructor never sees a dangling pointer here.
  void reset(T* p = nullptr) {
    T* old = obj_;
    const bool ownedOld = owns_;
    obj_ = p;
    owns_ = true;
    if (ownedOld && old != p) delete old;
  }

 private:
  template <class U> friend class RTAutoPtr;

  template <class Flag, class Ptr>
  RTAutoPtr& assign(Flag& otherOwns, Ptr* otherObj) {
    if (static_cast<const void*>(&otherOwns) == static_cast<const void*>(&owns_)) return *this;
    T* incoming = otherObj;
    const bool incomingOwns = otherOwns;
    // The source gives up ownership before anything is deleted: the source may live inside
    // the object this pointer owns (p = p->child), and must not be touched after that delete.
    otherOwns = false;
    if (incoming == obj_) {
      // An alias of the object already held: the ownership merges, nothing is deleted.
      owns_ = owns_ || incomingOwns;
      return *this;
    }
    T* old = obj_;
    const bool ownedOld = owns_;
    owns_ = incomingOwns;
    obj_ = incoming;
    if (ownedOld) delete old;
    return *this;
  }

  mutable bool owns_;
  T* obj_;
};

#endif  // PLATFORM_RW_RTAUTOPTR_H
