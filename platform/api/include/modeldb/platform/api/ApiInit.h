// Start-up entries of the core API: its own and those of its eight parts, which the model's
// start-up calls once each, in this order: apiInit, apiInitKeys, apiInitIds, apiInitDocuments,
// apiInitObjTypes, apiInitObservers, apiInitVersions, apiInitBuffers, apiInitErrors.
// Every call is recorded in a process-wide log so that the order can be checked.
#ifndef PLATFORM_API_APIINIT_H
#define PLATFORM_API_APIINIT_H

#include <string>
#include <vector>

void apiInit();
void apiInitKeys();
void apiInitIds();
void apiInitDocuments();
void apiInitObjTypes();
void apiInitObservers();
void apiInitVersions();
void apiInitBuffers();
void apiInitErrors();

// The names of the entries called so far, in call order (one per call). Not synchronised.
const std::vector<std::string>& apiInitCallLog();
// Empties the log (for tests).
void apiClearInitCallLog();

#endif  // PLATFORM_API_APIINIT_H
