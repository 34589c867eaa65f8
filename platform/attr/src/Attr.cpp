/*
 * Holds a node's attributes in an owning, ordered list, iterates over them, and tracks library
 * initialisation in two atomics.
 */
#include "modeldb/platform/attr/Attr.h"

#include <algorithm>
#include <atomic>

namespace {

std::atomic<unsigned> gInitCalls{0};
std::atomic<bool> gInitialized{false};

}  // namespace

void attrInit() {
  ++gInitCalls;
  bool expected = false;
  // The exchange succeeds for one caller only, even when first calls race.
  if (!gInitialized.compare_exchange_strong(expected, true)) return;
  // Nothing else to set up yet: the attribute classes register themselves with their hosts.
}

bool attrInitialized() { return gInitialized.load(); }
unsigned attrInitCalls() { return gInitCalls.load(); }

AttrObj::~AttrObj() = default;

int AttrObj::type() const { return type_; }

void AttrObj::addToApiType(ApiObjType&) const {}

AttrMgr::~AttrMgr() {
  for (AttrObj* a : attrs_) delete a;
}

bool AttrMgr::add(AttrObj* a) {
  // Nulls bypass the duplicate check, so several can be held; deleting them is harmless.
  if (a && std::find(attrs_.begin(), attrs_.end(), a) != attrs_.end()) return false;
  attrs_.push_back(a);
  return true;
}

bool AttrMgr::remove(AttrObj* a) {
  if (!a) return false;
  const List::iterator it = std::find(attrs_.begin(), attrs_.end(), a);
  if (it == attrs_.end()) return false;
  // Erasing drops the pointer without deleting the object, which the caller now owns.
  attrs_.erase(it);
  return true;
}

AttrObj* AttrIterator::operator()() {
  const AttrMgr::List& list = mgr_->allAttrs();
  // Once set, done_ keeps the walk ended even if attributes are added later, until reset().
  if (done_ || next_ >= list.size() || list[next_] == nullptr) {
    done_ = true;
    current_ = nullptr;
    return nullptr;
  }
  current_ = list[next_++];
  return current_;
}

void AttrIterator::reset() {
  next_ = 0;
  current_ = nullptr;
  done_ = false;
}
