# Installation: the model library, its platform libraries, their headers and a CMake package
# (find_package(modeldb) gives modeldb::modeldb and modeldb::platform_<lib>).
#
#   <prefix>/lib                       libmodeldb and libplatform_* (import libraries on Windows)
#   <prefix>/bin                       the DLLs on Windows, and mdb
#   <prefix>/include/modeldb           the exported headers (include "modeldb.h")
#   <prefix>/include/modeldb/platform  the platform headers (<modeldb/platform/api/...>, ...)
#   <prefix>/lib/cmake/modeldb         modeldbConfig.cmake, its version file and the targets
#   <prefix>/lib/pkgconfig             modeldb.pc (pkg-config --cflags --libs modeldb)
include(CMakePackageConfigHelpers)

get_property(_platform_targets GLOBAL PROPERTY MODELDB_PLATFORM_TARGETS)
install(TARGETS modeldb ${_platform_targets}
        EXPORT modeldbTargets
        RUNTIME DESTINATION bin
        LIBRARY DESTINATION lib
        ARCHIVE DESTINATION lib)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION include/modeldb
        FILES_MATCHING PATTERN "*.h")
foreach(_tgt ${_platform_targets})
  string(REPLACE "platform_" "" _lib ${_tgt})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/${_lib}/include/
          DESTINATION include FILES_MATCHING PATTERN "*.h")
endforeach()

install(EXPORT modeldbTargets NAMESPACE modeldb:: DESTINATION lib/cmake/modeldb)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/modeldbConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/modeldbConfig.cmake
                              INSTALL_DESTINATION lib/cmake/modeldb)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/modeldbConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/modeldbConfig.cmake
              ${PROJECT_BINARY_DIR}/modeldbConfigVersion.cmake
        DESTINATION lib/cmake/modeldb)

# The same for builds without CMake. A consumer of the shared libraries links them directly,
# the model library and every platform library whose headers it includes.
set(MODELDB_PC_PLATFORM_LIBS)
foreach(_tgt ${_platform_targets})
  get_target_property(_type ${_tgt} TYPE)
  if(_type STREQUAL "SHARED_LIBRARY")
    string(APPEND MODELDB_PC_PLATFORM_LIBS " -l${_tgt}")
  endif()
endforeach()
string(STRIP "${MODELDB_PC_PLATFORM_LIBS}" MODELDB_PC_PLATFORM_LIBS)
configure_file(${PROJECT_SOURCE_DIR}/cmake/modeldb.pc.in ${PROJECT_BINARY_DIR}/modeldb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/modeldb.pc DESTINATION lib/pkgconfig)
