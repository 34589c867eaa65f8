// What the running process stands in: its working directory and what its standard streams are
// connected to. Tools ask these to resolve a relative path for a person, to draw progress only
// on a terminal, and to hand output on line by line when a program reads it.
#ifndef PLATFORM_OS_PROCESS_H
#define PLATFORM_OS_PROCESS_H

#include <string>

namespace os {

// The working directory in the platform's own spelling; empty when it cannot be told (it was
// removed, or its path is longer than any buffer tried).
std::string currentDirectory();

// `fd` 0, 1 or 2 for standard input, output or error. Whether it is a terminal (a console).
bool isTerminal(int fd);
// Whether it is a pipe or a socket: neither a terminal nor a file.
bool isPipe(int fd);

}  // namespace os

#endif  // PLATFORM_OS_PROCESS_H
