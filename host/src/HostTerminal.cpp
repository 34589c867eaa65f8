/*
 * Classifies a file descriptor as terminal or pipe, with one implementation for Windows and one
 * for POSIX systems.
 */
#include "host/HostTerminal.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
bool hostIsTerminal(int fd) { return _isatty(fd) != 0; }
bool hostIsPipe(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_PIPE;
}
#else
#include <sys/stat.h>
#include <unistd.h>
bool hostIsTerminal(int fd) { return isatty(fd) != 0; }
bool hostIsPipe(int fd) {
  struct stat st;
  // Sockets count as pipes; a failed fstat gives false.
  return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}
#endif
