// Start-up of the reference host: the library's start-up, then the host's classes in the
// library's factories (nodes, aspects) and in the core API's document factory.
#ifndef MODELDB_HOST_HOSTINIT_H
#define MODELDB_HOST_HOSTINIT_H

// Calls dbInit and registers the host's node types 4 and 5, aspect secondary types 21-23 and
// document types 1 and 2 (the latter replacing the core API's own). Acts on its first call
// only. Not synchronised: call it from one thread before anything else.
void hostInit();

#endif  // MODELDB_HOST_HOSTINIT_H
