#include "host/HostTerminal.h"

#ifdef _WIN32
#include <io.h>
bool hostIsTerminal(int fd) { return _isatty(fd) != 0; }
#else
#include <unistd.h>
bool hostIsTerminal(int fd) { return isatty(fd) != 0; }
#endif
