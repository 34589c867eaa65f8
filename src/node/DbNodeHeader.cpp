/*
 * Holds a node's type, key and a list of object counts, and streams them in that order. The counts
 * are told apart only by position: 0 for the node, 1 for its attributes, 2 for its specific data.
 * The insert methods all append, so on an empty list they must be called in that order for the
 * getters to match.
 */
#include "DbNode.h"

#include <modeldb/platform/rw/vstream.h>

namespace {
// Room for the three conventional counts (node, attribute, specific data).
constexpr std::size_t kCountsCapacity = 3;
}  // namespace

DbNodeHeader::DbNodeHeader()
    : type_(DbNode::externalDatabase), key_(), idxObjectsNum_(kCountsCapacity) {}

DbNodeHeader::DbNodeHeader(DbNode::Type type, ApiKey const& key)
    : type_(type), key_(key), idxObjectsNum_(kCountsCapacity) {}

DbNodeHeader::DbNodeHeader(DbNodeHeader const& other)
    : IdxObject(other),
      type_(other.type_),
      key_(other.key_),
      idxObjectsNum_(other.idxObjectsNum_) {}

DbNodeHeader& DbNodeHeader::operator=(DbNodeHeader const& other) {
  if (this != &other) {
    type_ = other.type_;
    key_ = other.key_;
    idxObjectsNum_ = other.idxObjectsNum_;
  }
  return *this;
}

DbNodeHeader::~DbNodeHeader() = default;

RWvostream& DbNodeHeader::write(RWvostream& os) const {
  os << static_cast<int>(type_);
  key_.write(os);
  idxObjectsNum_.saveOn(os);
  return os;
}

RWvistream& DbNodeHeader::read(RWvistream& is) {
  int type = 0;
  is >> type;
  // The type goes through a local, so a stream failing here leaves the header unchanged; a later
  // failure leaves the new type in place.
  if (!is.good()) return is;
  type_ = DbNode::Type(type);
  key_.read(is);
  if (!is.good()) return is;
  idxObjectsNum_.restoreFrom(is);
  return is;
}

int DbNodeHeader::nodeIdxObjects() const { return idxObjectsNum_.at(0); }

int DbNodeHeader::attributeIdxObjects() const { return idxObjectsNum_.at(1); }

int DbNodeHeader::specificDataIdxObjects() const { return idxObjectsNum_.at(2); }

int DbNodeHeader::idxObjectsNum() const {
  // Summed in unsigned arithmetic: counts read from a file may be anything, and an overflowing
  // signed sum is undefined.
  unsigned int sum = 0;
  // Negative counts still add up: -1 and 3 give 4294967295 + 3, which wraps to 2.
  for (int n : idxObjectsNum_) sum += static_cast<unsigned int>(n);
  return static_cast<int>(sum);
}

void DbNodeHeader::insertNodeIdxObjects(int n) { idxObjectsNum_.append(n); }

void DbNodeHeader::insertAttributeIdxObjects(int n) { idxObjectsNum_.append(n); }

void DbNodeHeader::insertSpecificDataIdxObjects(int n) { idxObjectsNum_.append(n); }

// Leaves three zeros rather than an empty list, so positions 0 to 2 can be read straight away.
void DbNodeHeader::resetIdxObjectsNum() {
  idxObjectsNum_.clear();
  for (int i = 0; i < 3; ++i) idxObjectsNum_.append(0);
}
