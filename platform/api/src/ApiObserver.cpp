/*
 * Hashes and prints observer identities, and supplies default hooks that just return true.
 */
#include <modeldb/platform/api/ApiObserver.h>

#include <ostream>

unsigned int ApiObjObserverId::hash() const {
  unsigned int h = static_cast<unsigned int>(number_);
  // Unsigned bytes keep the result independent of char's signedness: number 2 with name "a" gives
  // 62 ^ 97 = 95.
  for (unsigned char c : name_) h = (h * 31u) ^ c;
  return h;
}

std::ostream& operator<<(std::ostream& os, const ApiObjObserverId& id) {
  os << id.number();
  if (!id.name().empty()) os << ':' << id.name();
  return os;
}

ApiBaseObserverAct::~ApiBaseObserverAct() = default;
bool ApiBaseObserverAct::onInit(const ApiId&, const ApiObjObserverId&) { return true; }
bool ApiBaseObserverAct::onUnInit(const ApiId&, const ApiObjObserverId&) { return true; }
