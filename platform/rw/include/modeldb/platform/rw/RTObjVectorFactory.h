// Integer-keyed class factories with self-registering allocators.
//
// RTObjVectorFactory<T> is a table of allocators indexed by type identifier; each allocator
// knows how to construct one concrete class derived from T. Each instantiation has exactly one
// process-wide instance, reached through the()—which each library defines for the
// instantiations it owns (the core API for documents, the model library for nodes, aspects and
// accesses), so that one instance exists however many modules include this header.
#ifndef PLATFORM_RW_RTOBJVECTORFACTORY_H
#define PLATFORM_RW_RTOBJVECTORFACTORY_H

#include <new>
#include <stdexcept>
#include <typeinfo>
#include <vector>

// Allocator of one concrete class derived from T. Stateless; no virtual destructor (the
// factory releases its clones with a plain deallocation). Slot order: 0 create, 1 clone.
template <class T>
class RTBaseObjAllocator {
 public:
  // A new object of the concrete class (default-constructed), or null if memory cannot be had.
  // The caller owns it.
  virtual T* create() const = 0;
  // A new allocator of the same concrete class, owned by the caller.
  virtual RTBaseObjAllocator* clone() const = 0;

  // Plain deallocation of an allocator made by clone().
  static void release(RTBaseObjAllocator* a) {
    if (!a) return;
    // Qualified: allocators are stateless and have no virtual destructor by design.
    a->RTBaseObjAllocator::~RTBaseObjAllocator();
    ::operator delete(static_cast<void*>(a));
  }

 protected:
  RTBaseObjAllocator() = default;
  RTBaseObjAllocator(const RTBaseObjAllocator&) = default;
  ~RTBaseObjAllocator() = default;
};

// Whether RTObjAllocator constructors register with forceAllocator (true) or addAllocator.
// The core API specialises it for its documents.
template <class Base>
struct RTFactoryRegistration {
  static constexpr bool force = false;
};

template <class T>
class RTObjVectorFactory {
 public:
  // The process-wide instance, created on first use (100 empty entries) and never destroyed.
  static RTObjVectorFactory& the();

  // Told of a self-registering allocator (RTObjAllocator) whose registration was refused, with
  // the identifier, the compiler's name of the class it would have registered and that of the
  // allocator holding the identifier (null when none does: the identifier is not valid).
  using RefusalReporter = void (*)(long id, const char* className, const char* holder);

  RTObjVectorFactory() : table_(100, nullptr) {}
  // A copy duplicates the allocator table (each factory owns its own clones) and keeps the
  // reporter.
  RTObjVectorFactory(const RTObjVectorFactory& other)
      : table_(other.table_.size(), nullptr), refusalReporter_(other.refusalReporter_) {
    for (std::size_t i = 0; i < table_.size(); ++i)
      if (other.table_[i]) table_[i] = other.table_[i]->clone();
  }
  RTObjVectorFactory& operator=(const RTObjVectorFactory& other) {
    if (this != &other) {
      RTObjVectorFactory copy(other);
      table_.swap(copy.table_);
    }
    return *this;
  }
  ~RTObjVectorFactory() {
    for (auto* a : table_) RTBaseObjAllocator<T>::release(a);
  }

  // Stores a clone of `a` under `id` if the entry is free. False for a negative id, a null
  // allocator or an occupied entry. Grows the table to id + 1 entries when needed (also for a
  // null allocator); an id too large for the table to reach is refused, table unchanged.
  bool addAllocator(long id, const RTBaseObjAllocator<T>* a) { return store(id, a, false); }
  // As addAllocator, but an allocator already under `id` is released and replaced.
  bool forceAllocator(long id, const RTBaseObjAllocator<T>* a) { return store(id, a, true); }
  // Releases the allocator under `id`; identifiers outside the table are ignored.
  void removeAllocator(long id) {
    if (id < 0 || static_cast<unsigned long>(id) >= table_.size()) return;
    RTBaseObjAllocator<T>::release(table_[id]);
    table_[id] = nullptr;
  }
  // Sets the table length to n (entries kept up to n, new entries empty).
  void resize(long n) {
    if (n < 0) n = 0;
    for (std::size_t i = static_cast<std::size_t>(n); i < table_.size(); ++i)
      RTBaseObjAllocator<T>::release(table_[i]);
    table_.resize(static_cast<std::size_t>(n), nullptr);
  }
  // A new object from the allocator under `id`, or null. The caller owns it.
  T* create(long id) const {
    if (id < 0 || static_cast<unsigned long>(id) >= table_.size() || !table_[id]) return nullptr;
    return table_[id]->create();
  }
  long length() const { return static_cast<long>(table_.size()); }
  bool hasAllocator(long id) const {
    return id >= 0 && static_cast<unsigned long>(id) < table_.size() && table_[id];
  }

  // An allocator whose constructor registers it can only ignore a refusal; the factory's owner
  // installs a reporter so that such a class is never left out silently. Null: no reports.
  void setRefusalReporter(RefusalReporter reporter) { refusalReporter_ = reporter; }
  // Reports the refused registration of `a` (of a class named `className`) under `id`, unless
  // an allocator of the very same class holds `id` already: registering a class twice under its
  // own identifier changes nothing and is not worth a report.
  void reportRefusal(long id, const RTBaseObjAllocator<T>& a, const char* className) const {
    const RTBaseObjAllocator<T>* holder = hasAllocator(id) ? table_[id] : nullptr;
    if (holder && typeid(*holder) == typeid(a)) return;
    if (refusalReporter_) refusalReporter_(id, className, holder ? typeid(*holder).name() : nullptr);
  }

 private:
  bool store(long id, const RTBaseObjAllocator<T>* a, bool replace) {
    if (id < 0) return false;
    if (static_cast<unsigned long>(id) >= table_.size()) {
      try {
        table_.resize(static_cast<std::size_t>(id) + 1, nullptr);
      } catch (const std::bad_alloc&) {
        return false;
      } catch (const std::length_error&) {
        return false;
      }
    }
    if (!a) return false;
    if (table_[id] && !replace) return false;
    RTBaseObjAllocator<T>* c = a->clone();
    if (!c) return false;
    RTBaseObjAllocator<T>::release(table_[id]);
    table_[id] = c;
    return true;
  }

  std::vector<RTBaseObjAllocator<T>*> table_;  // owns every allocator in it
  RefusalReporter refusalReporter_ = nullptr;
};

// Allocator of Derived for the factory of Base. Constructing one registers a clone of it under
// `id` (force or add, as RTFactoryRegistration<Base> says); the object itself may be a temporary.
// A refused registration (an identifier that is taken, or negative) goes to the factory's
// refusal reporter.
template <class Base, class Derived>
class RTObjAllocator : public RTBaseObjAllocator<Base> {
 public:
  explicit RTObjAllocator(long id) {
    RTObjVectorFactory<Base>& factory = RTObjVectorFactory<Base>::the();
    const bool registered = RTFactoryRegistration<Base>::force ? factory.forceAllocator(id, this)
                                                               : factory.addAllocator(id, this);
    if (!registered) factory.reportRefusal(id, *this, typeid(Derived).name());
  }
  Base* create() const override { return new (std::nothrow) Derived(); }
  RTBaseObjAllocator<Base>* clone() const override {
    return new (std::nothrow) RTObjAllocator(Unregistered{});
  }

 private:
  struct Unregistered {};
  explicit RTObjAllocator(Unregistered) {}
};

#endif  // PLATFORM_RW_RTOBJVECTORFACTORY_H
