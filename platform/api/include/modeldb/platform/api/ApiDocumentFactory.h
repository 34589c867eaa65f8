// ApiDocumentFactory: the process-wide factory of documents, keyed by ApiDocument::DocType.
// Documents register with force: a later registration under a type replaces an earlier one,
// so the model library's document classes take the place of the core API's own.
#ifndef PLATFORM_API_APIDOCUMENTFACTORY_H
#define PLATFORM_API_APIDOCUMENTFACTORY_H

#include <modeldb/platform/rw/RTObjVectorFactory.h>

class ApiDocument;

template <>
struct RTFactoryRegistration<ApiDocument> {
  static constexpr bool force = true;
};

// Defined by the core API: created on first use, never destroyed while the process runs (so
// documents released during static destruction can still reach it). Not synchronised.
template <>
RTObjVectorFactory<ApiDocument>& RTObjVectorFactory<ApiDocument>::the();

class ApiDocumentFactory : public RTObjVectorFactory<ApiDocument> {
 public:
  // The same instance as RTObjVectorFactory<ApiDocument>::the().
  static RTObjVectorFactory<ApiDocument>& the() { return RTObjVectorFactory<ApiDocument>::the(); }
};

#endif  // PLATFORM_API_APIDOCUMENTFACTORY_H
