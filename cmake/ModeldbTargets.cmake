# Helpers shared by every target of the project.

# Warnings on our own code (never on third-party code); errors with MODELDB_WERROR, which the
# developer presets and CI turn on and a plain configure leaves off (a newer compiler's new
# warning must not break a user's build).
function(modeldb_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
    if(MODELDB_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(MODELDB_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# modeldb_platform_library(NAME <short> DEPS <targets...>)
# Builds platform/<short> as the shared library platform_<short>, sources globbed from
# platform/<short>/src, public headers under platform/<short>/include/modeldb/platform/<short>/,
# included as <modeldb/platform/<short>/...> so that a host's own <os/...> cannot clash.
function(modeldb_platform_library)
  cmake_parse_arguments(P "" "NAME" "DEPS;SYSLIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/${P_NAME})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/src/*.cpp ${dir}/src/*.c)
  set(tgt platform_${P_NAME})
  if(srcs)
    add_library(${tgt} SHARED ${srcs})
    set_target_properties(${tgt} PROPERTIES VERSION ${PROJECT_VERSION}
                                            SOVERSION ${PROJECT_VERSION_MAJOR})
    target_include_directories(${tgt} PUBLIC
      $<BUILD_INTERFACE:${dir}/include> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${tgt} PUBLIC ${P_DEPS} PRIVATE ${P_SYSLIBS})
    modeldb_warnings(${tgt})
    if(WIN32)
      set_target_properties(${tgt} PROPERTIES WINDOWS_EXPORT_ALL_SYMBOLS ON)
    endif()
  else()
    add_library(${tgt} INTERFACE)
    target_include_directories(${tgt} INTERFACE
      $<BUILD_INTERFACE:${dir}/include> $<INSTALL_INTERFACE:include>)
    target_link_libraries(${tgt} INTERFACE ${P_DEPS})
  endif()
  add_library(platform::${P_NAME} ALIAS ${tgt})
  set_property(GLOBAL APPEND PROPERTY MODELDB_PLATFORM_TARGETS ${tgt})
endfunction()

# modeldb_test(NAME <exe> DIRS <dirs...> LIBS <targets...> [LABELS <labels...>])
# One GoogleTest executable per tree of tests, run by ctest as one test.
function(modeldb_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "DIRS;LIBS;LABELS" ${ARGN})
  set(srcs)
  foreach(d ${T_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${T_NAME} ${srcs})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  modeldb_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${MODELDB_TEST_LAUNCHER} $<TARGET_FILE:${T_NAME}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
