#include <cstddef>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/tools/ApiSizeConversion.h>

#include "DbClimber.h"
#include "DbDomain.h"
#include "DbNode.h"

DbHandle::DbHandle() : commonDomain_(nullptr) {}

bool DbHandle::operator==(DbHandle const& other) const {
  if (handleType() != other.handleType()) return false;
  return isSameHandle(other);
}

DbDomain const* DbHandle::computeCommonDomain(DbNode const& node, int level) {
  DbDomainIndexClimber climber(level);
  return climber.climb(node.domain());
}

int DbHandle::getDomainHeight(DbNode const& node, DbDomain const& domain, int& height) const {
  DbDomainMatcher matcher(&domain);
  DbDomain const* own = node.domain();
  if (!matcher.climb(own)) return 0;
  // Taken as an unsigned difference: a domain chain whose keys do not nest wraps around here,
  // and the guarded conversion reports it.
  const unsigned int difference = own->key().length() - domain.key().length();
  height = apiSizeToInt(static_cast<std::size_t>(difference));
  return 1;
}
