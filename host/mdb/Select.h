// Choosing nodes: name patterns, type names, and the tree a reader expects of a stored model
// (nodes in key order, items under the item they name as parent, an instance's nodes under
// the instance).
#ifndef MDB_SELECT_H
#define MDB_SELECT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Stored.h"

namespace mdb {

// Shell-style pattern over UTF-8 text: * any run, ? one character, [abc] [a-z] [!x] a class,
// \ takes the next character literally.
bool globMatch(std::string const& pattern, std::string const& text);

// Whether `word` names a type --type accepts: database, instance, frame, item, an item kind
// (line, station, ...), or a stored type number.
bool isTypeWord(std::string const& word);
// Whether a node of stored type `type`, and for an item of kind word `kind`, is of type `word`.
bool typeMatches(std::string const& word, std::int32_t type, bool isItem, std::string const& kind);

// The parent item of node `i` of `m` when it is an item naming one (0 otherwise).
std::int32_t storedParent(StoredModel const& m, std::uint32_t i, bool& isItem);

// The tree of a stored model: every node's children in key order.
class StoredTree {
 public:
  explicit StoredTree(StoredModel const& m);
  std::vector<std::uint32_t> children(std::uint32_t i) const {
    return std::vector<std::uint32_t>(order_.begin() + first_[i], order_.begin() + first_[i + 1]);
  }
  // The items whose parents form a cycle (they are shown directly in their domain).
  std::vector<std::uint32_t> const& cycles() const { return cycles_; }

 private:
  std::vector<std::uint32_t> order_;  // children grouped by tree parent, each group in key order
  std::vector<std::uint32_t> first_;  // into order_, per node (one more than there are nodes)
  std::vector<std::uint32_t> cycles_;
};

}  // namespace mdb

#endif  // MDB_SELECT_H
