// Whether a standard stream is a terminal, for tools that draw progress only for a person.
#ifndef MODELDB_HOST_HOSTTERMINAL_H
#define MODELDB_HOST_HOSTTERMINAL_H

// `fd` 1 for standard output, 2 for standard error.
bool hostIsTerminal(int fd);

#endif  // MODELDB_HOST_HOSTTERMINAL_H
