# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (posix thread model), so that the
# library is built and tested as the DLL it ships as. Tests run under wine.
#
# The compiler's runtimes (libstdc++, libgcc, winpthread):
#   MODELDB_WIN32_STATIC_RUNTIME=OFF (default): linked as the compiler's DLLs, which the build
#     copies next to ours (bin/) and installs with them. One C++ runtime serves every module, so
#     an exception thrown in one DLL is caught in another.
#   MODELDB_WIN32_STATIC_RUNTIME=ON: linked into every module; the DLLs then need nothing but the
#     Windows system DLLs. Each module has its own copy of the DWARF-2 unwinder, which only knows
#     that module's frames: an exception that leaves the module it was thrown in ends the process
#     (std::terminate). Only for hosts that never let an exception cross a DLL boundary.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_mingw i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(MODELDB_WIN32_STATIC_RUNTIME OFF CACHE BOOL
    "Link libstdc++, libgcc and winpthread into every module (exceptions cannot cross DLLs)")

# Symbols of static archives are never exported: without this, a DLL that exports all of its
# symbols (the platform stand-ins) would also export the runtime pieces linked into it, and the
# next DLL would find them twice.
set(_link "-Wl,--exclude-libs,ALL")
if(MODELDB_WIN32_STATIC_RUNTIME)
  string(APPEND _link " -static")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_link}")

# Test programs are started through wine.
find_program(MODELDB_WINE wine)
if(MODELDB_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${MODELDB_WINE})
endif()
