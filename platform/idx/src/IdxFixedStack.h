// Internal to the indexed-file library: the stack of open frames of a writer or reader. Frames
// nest at most format::kMaxDepth deep (checked before every push), so the stack is a fixed
// array: opening and closing the frames of every object costs no call and no growth check.
#ifndef PLATFORM_IDX_SRC_IDXFIXEDSTACK_H
#define PLATFORM_IDX_SRC_IDXFIXEDSTACK_H

#include <cstddef>

namespace idx {
namespace detail {

template <class T, std::size_t N>
class FixedStack {
 public:
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  static constexpr std::size_t capacity() { return N; }
  T& back() { return at_[n_ - 1]; }
  const T& back() const { return at_[n_ - 1]; }
  T& operator[](std::size_t i) { return at_[i]; }
  // The caller has checked size() < capacity().
  void push_back(const T& v) { at_[n_++] = v; }
  void pop_back() { --n_; }
  // Drops the entries from `n` on (never grows).
  void resize(std::size_t n) {
    if (n < n_) n_ = n;
  }

 private:
  T at_[N] = {};
  std::size_t n_ = 0;
};

}  // namespace detail
}  // namespace idx

#endif  // PLATFORM_IDX_SRC_IDXFIXEDSTACK_H
