#include <modeldb/platform/api/ApiInit.h>

namespace {

std::vector<std::string>& callLog() {
  // Never destroyed: start-up and shut-down code of other libraries may still log late.
  static auto* log = new std::vector<std::string>();
  return *log;
}

void record(const char* name) { callLog().emplace_back(name); }

}  // namespace

// The core API's parts keep no state of their own that needs preparing; each entry only
// records that start-up reached it.
void apiInit() { record("apiInit"); }
void apiInitKeys() { record("apiInitKeys"); }
void apiInitIds() { record("apiInitIds"); }
void apiInitDocuments() { record("apiInitDocuments"); }
void apiInitObjTypes() { record("apiInitObjTypes"); }
void apiInitObservers() { record("apiInitObservers"); }
void apiInitVersions() { record("apiInitVersions"); }
void apiInitBuffers() { record("apiInitBuffers"); }
void apiInitErrors() { record("apiInitErrors"); }

const std::vector<std::string>& apiInitCallLog() { return callLog(); }
void apiClearInitCallLog() { callLog().clear(); }
