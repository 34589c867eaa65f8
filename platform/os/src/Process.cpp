/*
 * Small queries about the process's surroundings, with a Windows and a POSIX form of each; a
 * failed query yields an empty string or false.
 */
#include "modeldb/platform/os/Process.h"

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>

namespace os {

std::string currentDirectory() {
  // Doubled a few times: a path longer than 256 KiB is not one a person will be shown.
  std::string buf(4096, '\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
#ifdef _WIN32
    const bool got = _getcwd(&buf[0], static_cast<int>(buf.size())) != nullptr;
#else
    const bool got = ::getcwd(&buf[0], buf.size()) != nullptr;
#endif
    if (got) {
      // Cuts off the zero padding, so that size() is the path's length.
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    // Any failure leads here, not only a short buffer.
    buf.assign(buf.size() * 2, '\0');
  }
  return std::string();
}

#ifdef _WIN32
bool isTerminal(int fd) { return _isatty(fd) != 0; }
bool isPipe(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_PIPE;
}
#else
bool isTerminal(int fd) { return ::isatty(fd) != 0; }
bool isPipe(int fd) {
  struct stat st;
  // Sockets count as pipes; a descriptor fstat rejects does not.
  return ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}
#endif

}  // namespace os
