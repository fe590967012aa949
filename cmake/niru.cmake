# Build conventions shared by every folder. Every target of the tree is made
# by one of the functions below (no folder calls add_library or
# add_executable itself), so that the two builds stay alike and a test
# cannot build product code of its own:
#   product code  niru_portable_library, niru_win32_library, niru_library
#                 (a platform layer), niru_plugin (a DLL over its library),
#                 niru_executable (a program);
#   tests         niru_unit_test, niru_win_test, niru_fuzz_target,
#                 niru_benchmark, and for what they share niru_test_library,
#                 niru_test_program (helpers and test programs of other
#                 runners), niru_test_plugin (a fixture DLL). These take
#                 sources from tests/ only and link the product's libraries.

if(CMAKE_CROSSCOMPILING AND WIN32)
  set(NIRU_WIN32 ON)
else()
  set(NIRU_WIN32 OFF)
endif()
option(NIRU_BENCH_BUILD "native build for benchmarks: optimised, no sanitizers" OFF)

option(NIRU_WERROR "treat warnings as errors, so that both builds stay clean" ON)

set(NIRU_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wno-missing-field-initializers)
if(NIRU_WERROR)
  list(APPEND NIRU_WARNINGS -Werror)
endif()

# One optimisation level per build type, set here alone: Release (the DLLs,
# the benchmarks) -O2, Debug (the sanitizer tree) -O1 with debug information.
# CMake's own defaults would add -O3 to Release.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_${lang}_FLAGS_DEBUG "-O1 -g")
endforeach()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
if(NIRU_WIN32)
  add_compile_options(${NIRU_WARNINGS} -fno-exceptions)
  add_compile_definitions(WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0600 WINVER=0x0600)
  # Runtimes linked in statically: a DLL then loads on a stock Windows.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # The same sources give the same files wherever they are built: the source
  # and build folders are not written into the objects (__FILE__, debug
  # information), and the linker writes no time stamp into the PE header
  # (tests/check_reproducible.sh builds twice and compares the DLLs).
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
  add_link_options(-Wl,--no-insert-timestamp)
  # Each target names the system libraries it imports from; CMake's default
  # list (gdi32, winspool, ole32, comdlg32...) would link them into every
  # program. The compiler itself always adds kernel32, user32, shell32,
  # advapi32 and msvcrt.
  set(CMAKE_C_STANDARD_LIBRARIES "")
  set(CMAKE_CXX_STANDARD_LIBRARIES "")
  set(NIRU_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
else()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "the native build needs clang (libFuzzer); configure with CXX=clang++ CC=clang")
  endif()
  add_compile_options(${NIRU_WARNINGS} -Werror=return-type)
  if(NOT NIRU_BENCH_BUILD)
    set(NIRU_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${NIRU_SANITIZE} -fsanitize=fuzzer-no-link)
    add_link_options(${NIRU_SANITIZE})
  endif()
endif()

set(NIRU_GTEST_DIR /usr/src/googletest)
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${NIRU_GTEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest is not ours: its warnings are not ours to keep clean.
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
endif()

# niru_library(name SOURCES ... [LIBS ...])
# A static library in the build that configures it, with the source tree on
# its include path; the caller picks the sources of that build's side (the
# platform layers: sockets, the sealing primitives).
function(niru_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# niru_portable_library(name SOURCES ... [LIBS ...])
# Sources that include no Windows header; built in both builds.
function(niru_portable_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  niru_library(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
endfunction()

# niru_win32_library(name SOURCES ... [LIBS ...])   win32 only.
# The Win32 side of an area (a plug-in's code apart from its entry file, the
# support helpers, the stand-in host), linked by the DLLs, the programs and
# the tests alike, so that all use the same objects built the same way. The
# linker takes only the members a program calls.
function(niru_win32_library name)
  if(NOT NIRU_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  niru_library(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
endfunction()

# niru_executable(name SOURCES ... LIBS ...)
# A program of the project's sources, with the source tree on its include path.
function(niru_executable name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
endfunction()

# niru_check_test_sources(name source...)
# Test code comes from tests/ alone; product code reaches a test through the
# library that the product links, never compiled again with the test's
# flags. A source elsewhere stops the configuration, in either build (the
# test functions check before they skip a build they do not belong to).
function(niru_check_test_sources name)
  foreach(source ${ARGN})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(FIND "${path}" "${CMAKE_SOURCE_DIR}/tests/" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${name}: ${source} is not in tests/; link the library that holds it")
    endif()
  endforeach()
endfunction()

# niru_test_library(name SOURCES ... [LIBS ...])
# Helpers and fixtures that several test programs share (tests/ only).
function(niru_test_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  niru_check_test_sources(${name} ${A_SOURCES})
  niru_library(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
endfunction()

# niru_test_program(name SOURCES ... [LIBS ...])
# A program of tests/: a test that another runner starts, or a helper
# program that the tests start (a paste target, a second machine...).
function(niru_test_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  niru_check_test_sources(${name} ${A_SOURCES})
  niru_executable(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
endfunction()

# niru_unit_test(name SOURCES ... LIBS ...)  native only: GoogleTest under sanitizers.
function(niru_unit_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  niru_check_test_sources(${name} ${A_SOURCES})
  if(NIRU_WIN32 OR NIRU_BENCH_BUILD)
    return()
  endif()
  niru_test_program(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS} gtest gtest_main)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  # The program's own report names its failed cases (the test command's summary).
  set_tests_properties(${name} PROPERTIES LABELS native
    ENVIRONMENT "GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-xml/${name}.xml")
endfunction()

# niru_fuzz_target(name SOURCES ... LIBS ... [CORPUS dir] [DICT file] [SECONDS n] [LONG_RUNS n])
# native only: a libFuzzer program, run briefly by the test command so it cannot rot,
# and in full (LONG_RUNS inputs, a million by default) as NAME_long, labelled long,
# which only the long mode runs (tools/test.sh --long).
function(niru_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS;DICT;SECONDS;LONG_RUNS" "SOURCES;LIBS" ${ARGN})
  niru_check_test_sources(${name} ${A_SOURCES})
  if(NIRU_WIN32 OR NIRU_BENCH_BUILD)
    return()
  endif()
  if(NOT A_SECONDS)
    set(A_SECONDS 10)
  endif()
  if(NOT A_LONG_RUNS)
    set(A_LONG_RUNS 1000000)
  endif()
  niru_test_program(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(args -max_total_time=${A_SECONDS} -print_final_stats=0)
  if(A_DICT)
    list(APPEND args -dict=${A_DICT})
  endif()
  set(corpus_work ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(corpus_args ${corpus_work})
  if(A_CORPUS)
    list(APPEND corpus_args ${A_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env sh -c "mkdir -p '${corpus_work}' && exec \"$0\" \"$@\""
                   $<TARGET_FILE:${name}> ${args} ${corpus_args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz)
  list(REMOVE_ITEM args -max_total_time=${A_SECONDS})
  add_test(NAME ${name}_long
           COMMAND ${CMAKE_COMMAND} -E env sh -c "mkdir -p '${corpus_work}' && exec \"$0\" \"$@\""
                   $<TARGET_FILE:${name}> -runs=${A_LONG_RUNS} ${args} ${corpus_args})
  set_tests_properties(${name}_long PROPERTIES LABELS long TIMEOUT 7200)
endfunction()

# niru_benchmark(name SOURCES ... LIBS ... [ARGS ...])
# A benchmark program. In the test build it runs once in its quick form
# (--quick) so that it cannot rot; tools/bench.sh runs the real measurement.
function(niru_benchmark name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  niru_test_program(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
  if(NOT NIRU_BENCH_BUILD)
    if(NIRU_WIN32)
      niru_wine_test(${name} COMMAND ${NIRU_WINE_RUN} $<TARGET_FILE:${name}> --quick ${A_ARGS})
      set_property(TEST ${name} APPEND PROPERTY LABELS bench)
    else()
      add_test(NAME ${name} COMMAND ${name} --quick ${A_ARGS})
      set_tests_properties(${name} PROPERTIES LABELS bench)
    endif()
  endif()
endfunction()

# Wine tests run in lanes (tools/wine-lane.sh): each lane a Wine desktop of
# its own, with its own prefix (copied from the one the wine_prefix test
# makes), wineserver and Xvfb display, so that tests that share nothing run
# at once, one per lane, while two tests never meet on one clipboard, one
# foreground window or one set of named objects. ctest hands out the lanes
# through its resource allocation: every Wine test asks for one "desktop",
# and the build writes the desktops there are into wine-lanes.json, which
# the win32 test preset hands to ctest.
if(NIRU_WIN32)
  set(NIRU_WINE_RUN ${CMAKE_SOURCE_DIR}/tools/wine-run.sh)
  set(NIRU_WINE_LANE ${CMAKE_SOURCE_DIR}/tools/wine-lane.sh)
  set(NIRU_WINE_LANES_DIR ${CMAKE_BINARY_DIR}/wine-lanes)
  set(NIRU_GTEST_XML_DIR ${CMAKE_BINARY_DIR}/test-xml)
  set(NIRU_WINE_LANES 0 CACHE STRING
      "Wine desktops the tests use at once (0: one per two processors this configure may use, 1 to 8)")
  set(lanes ${NIRU_WINE_LANES})
  if(lanes LESS 1)
    # A Wine test mostly waits (on its windows, timers, the peer beside it):
    # eight lanes at once kept about one processor busy. But on two
    # processors two lanes once left the sweep's unload test (NIRUClip's
    # sound and tray threads) hung past its time-out, which one lane never
    # did: one lane per two processors, then, and no more than eight, past
    # which the longest test alone sets the time. nproc counts the
    # processors this process may use (taskset), which the host's own
    # figure would not.
    execute_process(COMMAND nproc OUTPUT_VARIABLE cpus OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE nproc_status)
    if(NOT nproc_status EQUAL 0)
      cmake_host_system_information(RESULT cpus QUERY NUMBER_OF_LOGICAL_CORES)
    endif()
    math(EXPR lanes "${cpus} / 2")
    if(lanes LESS 1)
      set(lanes 1)
    elseif(lanes GREATER 8)
      set(lanes 8)
    endif()
  endif()
  set(desktops "")
  math(EXPR last "${lanes} - 1")
  foreach(i RANGE ${last})
    if(desktops)
      string(APPEND desktops ",")
    endif()
    string(APPEND desktops "\n        {\"id\": \"${i}\", \"slots\": 1}")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/wine-lanes.json
       "{\n  \"version\": {\"major\": 1, \"minor\": 0},\n  \"local\": [\n    {\n      \"desktop\": [${desktops}\n      ]\n    }\n  ]\n}\n")

  # The Linux programs the Wine tests run beside NIRUShare (niru-share,
  # the discover members) come from the native tree; the win32 preset
  # names its bin folder.
  set(NIRU_NATIVE_BIN "" CACHE PATH
      "the native tree's bin folder (niru-share, peer_discover_member) for the Wine tests")
  if(NIRU_NATIVE_BIN)
    set(NIRU_NATIVE_PEER ${NIRU_NATIVE_BIN}/niru-share)
  else()
    message(WARNING "NIRU_NATIVE_BIN is not set: the Wine tests that run the Linux niru-share "
                    "will fail (configure with the win32 preset, or -DNIRU_NATIVE_BIN=build/native/bin)")
    set(NIRU_NATIVE_PEER "")
  endif()
endif()

# niru_wine_test(name COMMAND ... [GTEST] [SECOND_PREFIX] [DISPLAY_ONLY] [TIMEOUT s] [COST n])
# win32 only: the one way a test that runs under Wine is registered. The
# command runs in a lane (tools/wine-lane.sh) with WINEPREFIX and DISPLAY
# set, NIRU_WINE_RUN naming the runner of Windows programs and
# NIRU_NATIVE_PEER the Linux niru-share.
#   GTEST: the command runs a GoogleTest program, whose report goes to
#     test-xml/NAME.xml (the test command's summary names its failed cases).
#   SECOND_PREFIX: the test drives a second machine: the lane's second
#     prefix and a display of its own (SHARE_SECOND_PREFIX, NIRU_SECOND_DISPLAY).
#   DISPLAY_ONLY: no lane prefix (the test makes its own): the display alone.
#   COST: ctest starts the costliest tests first (a fresh tree has no
#     times of its own yet); about the test's seconds.
function(niru_wine_test name)
  if(NOT NIRU_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "GTEST;SECOND_PREFIX;DISPLAY_ONLY" "TIMEOUT;COST" "COMMAND" ${ARGN})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 600)
  endif()
  set(lane_args "")
  if(A_DISPLAY_ONLY)
    set(lane_args --template)
  endif()
  add_test(NAME ${name} COMMAND ${NIRU_WINE_LANE} ${lane_args} ${A_COMMAND})
  set(env
    "NIRU_WINE_LANES=${NIRU_WINE_LANES_DIR}"
    "NIRU_WINE_TEMPLATE=${NIRU_WINEPREFIX}"
    "NIRU_WINE_RUN=${NIRU_WINE_RUN}"
    "NIRU_NATIVE_PEER=${NIRU_NATIVE_PEER}")
  if(NOT A_DISPLAY_ONLY)
    # The lane runs a copy of bin/, with the plug-ins' settings files of its own.
    list(APPEND env "NIRU_WINE_BIN=${CMAKE_BINARY_DIR}/bin")
  endif()
  if(A_GTEST)
    list(APPEND env "NIRU_GTEST_XML=${NIRU_GTEST_XML_DIR}/${name}.xml")
  endif()
  if(A_SECOND_PREFIX)
    list(APPEND env "NIRU_SECOND_PREFIX=1")
  endif()
  # Every Wine test requires the fixture, even one that makes its own
  # prefix: its cleanup (wine_lanes_stop) ends the lanes' displays, and
  # ctest runs it only after every test that requires the fixture.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env}"
    FIXTURES_REQUIRED wineprefix
    RESOURCE_GROUPS desktop:1
    LABELS win32
    TIMEOUT ${A_TIMEOUT})
  if(A_COST)
    set_tests_properties(${name} PROPERTIES COST ${A_COST})
  endif()
endfunction()

# Tests under Wine are registered with niru_wine_test alone.
function(niru_wine_test_properties name)
  message(FATAL_ERROR "${name}: register Wine tests with niru_wine_test (cmake/niru.cmake)")
endfunction()

# niru_plugin(name DEF file [LIBRARY lib] SOURCES ... [LIBS ...] [OUTPUT_NAME n])
# win32 only: one plug-in DLL. A product DLL is thin: its .def, its .rc and
# the entry file (DllMain, get_tool_info) over LIBRARY, the plug-in's own
# library, which holds the rest. LIBRARY is linked whole: the tools are
# reached only through the .def's exports, which do not pull archive
# members, and every member of it belongs in the DLL.
function(niru_plugin name)
  if(NOT NIRU_WIN32)
    return()
  endif()
  cmake_parse_arguments(A "" "DEF;LIBRARY;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT A_OUTPUT_NAME)
    set(A_OUTPUT_NAME ${name})
  endif()
  add_library(${name} SHARED ${A_SOURCES} ${A_DEF})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${A_OUTPUT_NAME})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_LIBRARY)
    target_link_libraries(${name} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${A_LIBRARY}>)
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  # The .def lists the plain names; --kill-at drops the stdcall decoration.
  target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
endfunction()

# niru_win_test(name SOURCES ... LIBS ... [COST n])   win32 only: GoogleTest run under Wine.
function(niru_win_test name)
  cmake_parse_arguments(A "" "COST" "SOURCES;LIBS" ${ARGN})
  niru_check_test_sources(${name} ${A_SOURCES})
  if(NOT NIRU_WIN32)
    return()
  endif()
  niru_test_program(${name} SOURCES ${A_SOURCES} LIBS ${A_LIBS} gtest)
  set(cost "")
  if(A_COST)
    set(cost COST ${A_COST})
  endif()
  niru_wine_test(${name} GTEST ${cost} COMMAND ${NIRU_WINE_RUN} $<TARGET_FILE:${name}> --gtest_brief=1)
endfunction()

# niru_test_plugin(name OUTPUT_NAME n DEF file SOURCES ... LIBS ...)   win32 only:
# a fixture DLL of tests/ that the stand-in host loads like a plug-in.
function(niru_test_plugin name)
  cmake_parse_arguments(A "" "DEF;OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  niru_check_test_sources(${name} ${A_SOURCES} ${A_DEF})
  if(NOT NIRU_WIN32)
    return()
  endif()
  niru_plugin(${name} DEF ${A_DEF} OUTPUT_NAME ${A_OUTPUT_NAME} SOURCES ${A_SOURCES} LIBS ${A_LIBS})
endfunction()
