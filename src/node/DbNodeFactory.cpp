// The single instances of the library's three factories. They are created on first use and
// never destroyed, so that allocators stay reachable from static destructors of other modules.
#include "DbNodeFactory.h"

#include <string>

#include <modeldb/platform/tools/ApiErr.h>

#include "node/DbClassName.h"

namespace {

// A class whose self-registration was refused is reported: left out silently, every file
// naming its identifier would be read with another class, or as foreign nodes.
// The class an allocator constructs, from the allocator's own class name
// ("RTObjAllocator<DbNode, HostFrame>" gives "HostFrame"); the whole name otherwise.
std::string allocatedClass(const char* allocatorName) {
  const std::string name = dbClassName(allocatorName);
  const std::string prefix = "RTObjAllocator<";
  const std::string::size_type comma = name.find(", ");
  if (name.compare(0, prefix.size(), prefix) != 0 || comma == std::string::npos ||
      name.back() != '>') {
    return name;
  }
  return name.substr(comma + 2, name.size() - comma - 3);
}

template <class T>
void reportRefusedClass(const char* family, long id, const char* className, const char* holder) {
  std::string why = holder ? ", which " + allocatedClass(holder) + " holds; that stays registered"
                           : ", which is not a valid identifier";
  apiErr << ApiErrCode("DB_CLASS_NOT_REGISTERED")
         << ApiErrPosition(__FILE__, "RTObjAllocator::RTObjAllocator", __LINE__)
         << ApiErrMessage::Error
         << ApiErrMessage("The class " + dbClassName(className) + " was not registered under " +
                          family + " " + std::to_string(id) + why + ".")
         << endErr;
}

template <class T>
RTObjVectorFactory<T>* makeFactory(typename RTObjVectorFactory<T>::RefusalReporter reporter) {
  auto* factory = new RTObjVectorFactory<T>();
  factory->setRefusalReporter(reporter);
  return factory;
}

}  // namespace

template <>
RTObjVectorFactory<DbNode>& RTObjVectorFactory<DbNode>::the() {
  static RTObjVectorFactory<DbNode>* instance =
      makeFactory<DbNode>([](long id, const char* name, const char* holder) {
        reportRefusedClass<DbNode>("node type", id, name, holder);
      });
  return *instance;
}

template <>
RTObjVectorFactory<DbObjAspect>& RTObjVectorFactory<DbObjAspect>::the() {
  static RTObjVectorFactory<DbObjAspect>* instance =
      makeFactory<DbObjAspect>([](long id, const char* name, const char* holder) {
        reportRefusedClass<DbObjAspect>("aspect class (secondary type)", id, name, holder);
      });
  return *instance;
}

template <>
RTObjVectorFactory<DbDocAccess>& RTObjVectorFactory<DbDocAccess>::the() {
  static RTObjVectorFactory<DbDocAccess>* instance =
      makeFactory<DbDocAccess>([](long id, const char* name, const char* holder) {
        reportRefusedClass<DbDocAccess>("access type", id, name, holder);
      });
  return *instance;
}

RTObjVectorFactory<DbNode>& DbNodeFactory::the() { return RTObjVectorFactory<DbNode>::the(); }

RTObjVectorFactory<DbObjAspect>& DbObjAspectFactory::the() {
  return RTObjVectorFactory<DbObjAspect>::the();
}

RTObjVectorFactory<DbDocAccess>& DbDocAccessRawFactory::the() {
  return RTObjVectorFactory<DbDocAccess>::the();
}
