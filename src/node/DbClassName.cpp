/*
 * Turns the compiler's name for a class into its source spelling with the C++ ABI demangler; a
 * null name gives an empty string.
 */
#include "node/DbClassName.h"

#include <cstdlib>
#include <memory>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

std::string dbClassName(std::type_info const& type) { return dbClassName(type.name()); }

std::string dbClassName(const char* compilerName) {
  if (!compilerName) return std::string();
#if defined(__GNUG__)
  int status = -1;
  // The demangler allocates its result with malloc, so std::free has to release it.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(compilerName, nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
#endif
  return compilerName;
}
