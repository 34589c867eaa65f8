# Installs the build into a fresh prefix, then builds the two example projects against it and
# runs them: examples/consumer through find_package with warnings as errors off and on, and
# examples/quickstart (README's host) through find_package and through pkg-config, beside a
# host's own headers of the same short names. Run by
# ctest as host_install_consumer:
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         [-DSANITIZE=<flags>] -P install_consumer.cmake
cmake_policy(VERSION 3.25)
foreach(v BUILD_DIR SOURCE_DIR WORK_DIR CXX)
  if(NOT ${v})
    message(FATAL_ERROR "install_consumer.cmake needs -D${v}=...")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(LAST_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

# Runs `program` and fails unless its output matches `pattern`.
function(expect_output program pattern)
  run(${program})
  if(NOT LAST_OUTPUT MATCHES "${pattern}")
    message(FATAL_ERROR "unexpected output of ${program}:\n${LAST_OUTPUT}")
  endif()
  message(STATUS "${program}: ${LAST_OUTPUT}")
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f lib/cmake/modeldb/modeldbConfig.cmake lib/pkgconfig/modeldb.pc
          include/modeldb/modeldb.h include/modeldb/platform/api/ApiKey.h)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "the installation lacks ${f}")
  endif()
endforeach()
# Every shared library carries its major version in its name (libmodeldb.so.0 and so on).
file(GLOB libs ${prefix}/lib/*.so)
if(NOT libs)
  message(FATAL_ERROR "the installation holds no shared library")
endif()
foreach(lib ${libs})
  execute_process(COMMAND objdump -p ${lib} OUTPUT_VARIABLE dyn)
  get_filename_component(name ${lib} NAME)
  if(NOT dyn MATCHES "SONAME +${name}\\.[0-9]+\n")
    message(FATAL_ERROR "${name} has no versioned SONAME:\n${dyn}")
  endif()
endforeach()

set(san_flags)
set(san_compile)
if(SANITIZE)
  set(san_flags -fsanitize=${SANITIZE})
  set(san_compile "-fsanitize=${SANITIZE} ")
endif()
set(strict_flags_text "-Wall -Wextra -Werror")

# examples/consumer and examples/quickstart through find_package; the consumer also with the
# compiler's warnings as errors, which the installed headers must not trip.
foreach(build consumer:plain consumer:strict quickstart:strict)
  string(REPLACE ":" ";" parts ${build})
  list(GET parts 0 project)
  list(GET parts 1 mode)
  set(cxx_flags "${san_compile}")
  if(mode STREQUAL "strict")
    string(APPEND cxx_flags "${strict_flags_text}")
  endif()
  set(dir ${WORK_DIR}/${project}-${mode})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/${project} -B ${dir} -G Ninja
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
      "-DCMAKE_CXX_FLAGS=${cxx_flags}" "-DCMAKE_EXE_LINKER_FLAGS=${san_flags}")
  run(${CMAKE_COMMAND} --build ${dir})
endforeach()
expect_output(${WORK_DIR}/consumer-plain/consumer "consumer: ok, 5 parts")
expect_output(${WORK_DIR}/consumer-strict/consumer "consumer: ok, 5 parts")
set(quickstart_says "observed: robot moved to station 10\nreopened 3 nodes: station 10, robot of 165 kg \\(serviced\\)\n$")
expect_output(${WORK_DIR}/quickstart-strict/quickstart "^${quickstart_says}")

# README's host once more, compiled and linked with nothing but what pkg-config says.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs modeldb)
string(STRIP "${LAST_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(strict_flags UNIX_COMMAND "${strict_flags_text}")
# The host keeps headers of its own under the same short names (<os/File.h>, <rw/hash.h>, ...),
# ahead of ours on its include path: the installed headers must never pick them up.
set(host_headers ${WORK_DIR}/host-headers)
file(GLOB_RECURSE ours RELATIVE ${prefix}/include/modeldb/platform ${prefix}/include/modeldb/platform/*.h)
if(NOT ours)
  message(FATAL_ERROR "the installation holds no platform header under include/modeldb/platform")
endif()
foreach(h ${ours})
  file(WRITE ${host_headers}/${h} "#error \"the host's own ${h} was included\"\n")
endforeach()
file(GLOB top RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT top STREQUAL "modeldb")
  message(FATAL_ERROR "the installation puts more than modeldb/ under include/: ${top}")
endif()
run(${CXX} -std=c++17 ${strict_flags} ${san_flags} -I${host_headers}
    ${SOURCE_DIR}/examples/quickstart/main.cpp
    ${pc_flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/quickstart-pkgconfig)
expect_output(${WORK_DIR}/quickstart-pkgconfig "^${quickstart_says}")
