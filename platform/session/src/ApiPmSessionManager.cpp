/*
 * Creates the one session manager on the first call to the() and stops the build if its value
 * leaves offset 0.
 */
#include "modeldb/platform/session/ApiPmSessionManager.h"

#include <cstddef>
#include <type_traits>

static_assert(std::is_standard_layout<ApiPmSessionManager>::value,
              "the session value must sit at the start of the object");
static_assert(offsetof(ApiPmSessionManager, sessionValue_) == 0,
              "the session value is the first data member");

ApiPmSessionManager& ApiPmSessionManager::the() {
  static ApiPmSessionManager mgr;
  return mgr;
}
