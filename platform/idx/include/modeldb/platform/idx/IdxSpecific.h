// IdxSpecificObject<T> and IdxSpecificPair<A, B>: indexed objects that write and read one value
// (or two) in place, so that single values can be handed to IdxOFile / IdxIFile as objects.
// They are built on the stack around the value for one transfer and never own it.
//
// A value travels through its stream operators on the virtual streams
// (RWvostream& operator<<(RWvostream&, const T&), RWvistream& operator>>(RWvistream&, T&)),
// found where T is declared. Enumerations without operators of their own travel as one int.
// RWClassicCString and RWClassicWString use their own saveOn / restoreFrom.
#ifndef PLATFORM_IDX_IDXSPECIFIC_H
#define PLATFORM_IDX_IDXSPECIFIC_H

#include <type_traits>
#include <utility>

#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>

namespace idx {
namespace detail {

template <class T, class = void>
struct HasVostreamOut : std::false_type {};
template <class T>
struct HasVostreamOut<T, std::void_t<decltype(std::declval<RWvostream&>() << std::declval<const T&>())>>
    : std::true_type {};

template <class T, class = void>
struct HasVistreamIn : std::false_type {};
template <class T>
struct HasVistreamIn<T, std::void_t<decltype(std::declval<RWvistream&>() >> std::declval<T&>())>>
    : std::true_type {};

// How one value of type T is written and read. Specialise for types that need another route.
template <class T>
struct ValueIO {
  static void write(RWvostream& os, const T& v) {
    if constexpr (std::is_enum<T>::value && !HasVostreamOut<T>::value) {
      os << static_cast<int>(v);
    } else {
      static_assert(HasVostreamOut<T>::value,
                    "IdxSpecificObject<T> needs RWvostream& operator<<(RWvostream&, const T&)");
      os << v;
    }
  }
  static void read(RWvistream& is, T& v) {
    if constexpr (std::is_const<T>::value) {
      is.setFail();  // a const value can be written, never read into
    } else if constexpr (std::is_enum<T>::value && !HasVistreamIn<T>::value) {
      int raw = 0;
      is >> raw;
      v = static_cast<T>(raw);
    } else {
      static_assert(HasVistreamIn<T>::value,
                    "IdxSpecificObject<T> needs RWvistream& operator>>(RWvistream&, T&)");
      is >> v;
    }
  }
};

template <>
struct ValueIO<RWClassicCString> {
  static void write(RWvostream& os, const RWClassicCString& v) { v.saveOn(os); }
  static void read(RWvistream& is, RWClassicCString& v) { v.restoreFrom(is); }
};

template <>
struct ValueIO<RWClassicWString> {
  static void write(RWvostream& os, const RWClassicWString& v) { v.saveOn(os); }
  static void read(RWvistream& is, RWClassicWString& v) { v.restoreFrom(is); }
};

}  // namespace detail
}  // namespace idx

template <class T>
class IdxSpecificObject : public IdxObject {
 public:
  // REQUIRES: `value` outlives every transfer through this object.
  explicit IdxSpecificObject(T* value) : value_(value) {}
  explicit IdxSpecificObject(T& value) : value_(&value) {}

  // A null value fails the stream rather than silently writing or reading nothing.
  RWvostream& write(RWvostream& os) const override {
    if (value_) idx::detail::ValueIO<typename std::remove_const<T>::type>::write(os, *value_);
    else os.setFail();
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    if (value_) idx::detail::ValueIO<T>::read(is, *value_);
    else is.setFail();
    return is;
  }

  T* value() const { return value_; }

 private:
  T* value_;  // not owned
};

template <class A, class B>
class IdxSpecificPair : public IdxObject {
 public:
  // REQUIRES: both values outlive every transfer through this object.
  IdxSpecificPair(A* first, B* second) : first_(first), second_(second) {}
  IdxSpecificPair(A& first, B& second) : first_(&first), second_(&second) {}

  // The first value, then the second.
  RWvostream& write(RWvostream& os) const override {
    if (!first_ || !second_) {
      os.setFail();
      return os;
    }
    idx::detail::ValueIO<typename std::remove_const<A>::type>::write(os, *first_);
    idx::detail::ValueIO<typename std::remove_const<B>::type>::write(os, *second_);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    if (!first_ || !second_) {
      is.setFail();
      return is;
    }
    idx::detail::ValueIO<A>::read(is, *first_);
    idx::detail::ValueIO<B>::read(is, *second_);
    return is;
  }

  A* first() const { return first_; }
  B* second() const { return second_; }

 private:
  A* first_;   // not owned
  B* second_;  // not owned
};

#endif  // PLATFORM_IDX_IDXSPECIFIC_H
