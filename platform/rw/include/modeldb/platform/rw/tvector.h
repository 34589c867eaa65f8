// RWTValVector<T> and RWTPtrVector<T>: sized vectors (not ordered collections). The length is
// set explicitly (constructor, resize); index errors throw std::out_of_range.
#ifndef PLATFORM_RW_TVECTOR_H
#define PLATFORM_RW_TVECTOR_H

#include <cstddef>
#include <stdexcept>
#include <vector>

template <class T>
class RWTValVector {
 public:
  RWTValVector() = default;
  explicit RWTValVector(std::size_t n) : v_(n) {}
  RWTValVector(std::size_t n, const T& fill) : v_(n, fill) {}

  std::size_t length() const { return v_.size(); }
  std::size_t entries() const { return v_.size(); }
  // New entries are value-initialised; entries up to the new length are kept.
  void reshape(std::size_t n) { v_.resize(n); }
  void resize(std::size_t n) { v_.resize(n); }

  T& operator[](std::size_t i) { return at(i); }
  const T& operator[](std::size_t i) const { return at(i); }
  T& operator()(std::size_t i) { return v_[i]; }
  const T& operator()(std::size_t i) const { return v_[i]; }
  T& at(std::size_t i) {
    if (i >= v_.size()) throw std::out_of_range("RWTValVector index out of range");
    return v_[i];
  }
  const T& at(std::size_t i) const {
    if (i >= v_.size()) throw std::out_of_range("RWTValVector index out of range");
    return v_[i];
  }
  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }

 private:
  std::vector<T> v_;
};

// Holds pointers; owns nothing (its owner decides what the pointers mean).
template <class T>
class RWTPtrVector {
 public:
  RWTPtrVector() = default;
  explicit RWTPtrVector(std::size_t n) : v_(n, nullptr) {}

  std::size_t length() const { return v_.size(); }
  std::size_t entries() const { return v_.size(); }
  void reshape(std::size_t n) { v_.resize(n, nullptr); }
  void resize(std::size_t n) { v_.resize(n, nullptr); }
  T*& operator[](std::size_t i) {
    if (i >= v_.size()) throw std::out_of_range("RWTPtrVector index out of range");
    return v_[i];
  }
  T* operator[](std::size_t i) const {
    if (i >= v_.size()) throw std::out_of_range("RWTPtrVector index out of range");
    return v_[i];
  }
  T*& operator()(std::size_t i) { return v_[i]; }
  T* operator()(std::size_t i) const { return v_[i]; }

 private:
  std::vector<T*> v_;
};

#endif  // PLATFORM_RW_TVECTOR_H
