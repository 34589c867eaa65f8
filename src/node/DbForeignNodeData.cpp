#include "DbForeign.h"

#include <stdexcept>
#include <utility>

DbForeignNodeData::DbForeignNodeData() = default;

DbForeignNodeData::DbForeignNodeData(DbNodeHeader const& h) : nodeData_(), header_(h) {
  resetNodeData();
}

DbForeignNodeData::DbForeignNodeData(DbForeignNodeData const& other) = default;

DbForeignNodeData::DbForeignNodeData(DbForeignNodeData&& other) = default;

DbForeignNodeData& DbForeignNodeData::operator=(DbForeignNodeData const& other) = default;

DbForeignNodeData& DbForeignNodeData::operator=(DbForeignNodeData&& other) = default;

DbForeignNodeData::~DbForeignNodeData() = default;

std::size_t DbForeignNodeData::bufferCount(DbNodeHeader const& h) {
  // The accessors raise std::out_of_range themselves for a header with fewer than three counts.
  // The sum is taken in 64 bits: counts read from a damaged file may be anything.
  const long long own = h.nodeIdxObjects();
  const long long specific = h.specificDataIdxObjects();
  if (own < 0 || specific < 0)
    throw std::out_of_range("DbForeignNodeData: negative count of indexed objects");
  const long long n = own + specific;
  if (n > maxBuffers)
    throw std::out_of_range("DbForeignNodeData: more indexed objects than a node can hold");
  return static_cast<std::size_t>(n);
}

void DbForeignNodeData::setHeader(DbNodeHeader const& h) {
  // Sized before anything changes, so that a header that is refused leaves this data whole.
  const std::size_t n = bufferCount(h);
  header_ = h;
  nodeData_.resize(n);
}

void DbForeignNodeData::resetNodeData() { nodeData_.resize(bufferCount(header_)); }
