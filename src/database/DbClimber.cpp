#include "DbClimber.h"

#include <modeldb/platform/attr/Attr.h>

#include "DbDomain.h"
#include "DbNode.h"

template <class D>
D* DbDomainClimber<D>::climb(D* from) {
  if (!from) return nullptr;
  start(*from);
  D* current = from;
  action(*current);
  for (;;) {
    if (stop(*current)) return current;
    D* next = current->domain();
    // A database is its own domain: the chain is exhausted without a match. A domain placed in
    // no domain (its chain broken) ends the climb the same way.
    if (!next || next == current) return nullptr;
    current = next;
    action(*current);
  }
}

template class DbDomainClimber<DbDomain const>;

DbDomainBaseAttrClimber::DbDomainBaseAttrClimber(DbNode const& node) : node_(&node), level_(0) {}

void DbDomainBaseAttrClimber::start(DbDomain const&) { level_ = 0; }

bool DbDomainBaseAttrClimber::stop(DbDomain const&) { return false; }

DbDomainAllAppObjClimber::DbDomainAllAppObjClimber(DbNode const& node)
    : DbDomainBaseAttrClimber(node), placeHolders_() {}

DbDomainAllAppObjClimber::DbDomainAllAppObjClimber(DbDomainAllAppObjClimber const& other) =
    default;

DbDomainAllAppObjClimber::DbDomainAllAppObjClimber(DbDomainAllAppObjClimber&& other) = default;

DbDomainAllAppObjClimber& DbDomainAllAppObjClimber::operator=(
    DbDomainAllAppObjClimber const& other) = default;

DbDomainAllAppObjClimber& DbDomainAllAppObjClimber::operator=(DbDomainAllAppObjClimber&& other) =
    default;

DbDomainAllAppObjClimber::~DbDomainAllAppObjClimber() = default;

void DbDomainAllAppObjClimber::action(DbDomain const& d) {
  placeHolders_.resize(placeHolders_.length() + 1);
  // The level never passes the number of lists: each visit has just appended one, and start
  // only ever resets the level.
  RWClassicTValSlist<AttrObj*>& list = placeHolders_[static_cast<std::size_t>(level())];
  if (AttrMgr const* mgr = node().getLevelAttrMgr(d)) {
    for (AttrObj* a : mgr->allAttrs()) {
      if (!a) break;
      if (a->type() == AttrObj::kAppObjPlaceHolder) list.append(a);
    }
  }
  setLevel(level() + 1);
}

DbDomainIndexClimber::DbDomainIndexClimber(std::int32_t targetLevel)
    : targetLevel_(targetLevel), counter_(-1) {}

void DbDomainIndexClimber::start(DbDomain const&) { counter_ = -1; }

bool DbDomainIndexClimber::stop(DbDomain const&) { return counter_ == targetLevel_; }

void DbDomainIndexClimber::action(DbDomain const&) { ++counter_; }

DbDomainMatcher::DbDomainMatcher(DbDomain const* target) : target_(target) {}

void DbDomainMatcher::start(DbDomain const&) {}

bool DbDomainMatcher::stop(DbDomain const& d) { return &d == target_; }

void DbDomainMatcher::action(DbDomain const&) {}
