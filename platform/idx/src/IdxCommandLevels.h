// Internal to the indexed-file library: the vectors of derived commands that the writer and
// the reader fill for the objects they are in, one per nesting depth and reused, so that
// writing or reading a node allocates no vector for its commands.
#ifndef PLATFORM_IDX_SRC_IDXCOMMANDLEVELS_H
#define PLATFORM_IDX_SRC_IDXCOMMANDLEVELS_H

#include <cstddef>
#include <memory>
#include <vector>

#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/tvector.h>

namespace idx {
namespace detail {

class CommandLevels {
 public:
  using Commands = RWTValVector<RTAutoPtr<IdxIOCommand>>;

  // The vector of the object at nesting depth `depth` (1 = top-level objects) while the level
  // lives: empty on entry and emptied again on leaving, its room kept.
  class Level {
   public:
    Level(CommandLevels& levels, std::size_t depth) : commands(levels.at(depth)) {}
    ~Level() { commands.resize(0); }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    Commands& commands;
  };

 private:
  Commands& at(std::size_t depth) {
    if (levels_.size() < depth) grow(depth);
    Commands& v = *levels_[depth - 1];
    if (v.length() != 0) v.resize(0);
    return v;
  }

  void grow(std::size_t depth) {
    while (levels_.size() < depth) levels_.push_back(std::make_unique<Commands>());
  }

  // Each level on its own, so that a level in use stays where it is while deeper levels are
  // added; indexed, because every object written or read looks its level up.
  std::vector<std::unique_ptr<Commands>> levels_;
};

}  // namespace detail
}  // namespace idx

#endif  // PLATFORM_IDX_SRC_IDXCOMMANDLEVELS_H
