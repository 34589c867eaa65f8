// Whether a standard stream is a terminal or a pipe, for tools that draw progress only for a
// person and hand their output on line by line to a program that reads it.
#ifndef MODELDB_HOST_HOSTTERMINAL_H
#define MODELDB_HOST_HOSTTERMINAL_H

// `fd` 1 for standard output, 2 for standard error.
bool hostIsTerminal(int fd);
// Whether `fd` is a pipe (or a socket): neither a terminal nor a file.
bool hostIsPipe(int fd);

#endif  // MODELDB_HOST_HOSTTERMINAL_H
