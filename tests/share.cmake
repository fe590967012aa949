# Clipboard sharing: native unit tests and fuzz targets of the portable core.
niru_unit_test(share_unit_tests
  SOURCES
    unit/share_format_table_test.cpp
    unit/share_protocol_test.cpp
    unit/share_lists_test.cpp
    unit/share_request_reader_test.cpp
  LIBS niru_share_portable)

# The request reader, fed the fuzzer's stream in fuzzer-chosen chunks.
niru_fuzz_target(share_request_fuzz
  SOURCES fuzz/share_request_fuzz.cpp
  LIBS niru_share_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_request_fuzz
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/share_request.dict
  SECONDS 10)

# TYPE and CLIENT values: parse, join and parse again must agree.
niru_fuzz_target(share_lists_fuzz
  SOURCES fuzz/share_lists_fuzz.cpp
  LIBS niru_share_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_lists_fuzz
  SECONDS 5)

# Win32: NIRUShare under Wine, over loopback, against the Python peer
# (peers/share_peer.py), which peers/run_with_peer.sh starts beside each
# program so that the bytes on the wire are checked by code of its own.
if(NIRU_WIN32)
  set(SHARE_PEER_RUNNER ${CMAKE_CURRENT_SOURCE_DIR}/peers/run_with_peer.sh)
  add_library(niru_share_test_fixture STATIC win/share_fixture.cpp)
  target_include_directories(niru_share_test_fixture PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(niru_share_test_fixture PUBLIC niru_test_util niru_standin_host
                        ws2_32 iphlpapi)

  # share_win_test(name SOURCES ...): a GoogleTest program run beside the peer.
  function(share_win_test name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE niru_share_test_fixture ${A_LIBS} gtest gtest_main)
    add_dependencies(${name} NIRUShare)
    add_test(NAME ${name} COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:${name}> --gtest_brief=1)
    niru_wine_test_properties(${name})
  endfunction()

  share_win_test(share_win_tests
    SOURCES
      win/share_server_test.cpp
      win/share_sender_test.cpp
      win/share_faults_test.cpp)

  # Two machines: a second Wine prefix (its own wineserver and clipboard)
  # running share_machine.exe, which the peer starts through
  # peers/second_machine.sh under a display of its own.
  set(SHARE_SECOND_PREFIX ${CMAKE_BINARY_DIR}/wineprefix-share-b)
  add_executable(share_machine win/share_machine.cpp)
  target_link_libraries(share_machine PRIVATE niru_share_test_fixture)
  add_dependencies(share_machine NIRUShare)
  add_test(NAME share_second_prefix
           COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh ${SHARE_SECOND_PREFIX})
  set_tests_properties(share_second_prefix PROPERTIES
    FIXTURES_SETUP share_second_prefix RESOURCE_LOCK share_second_prefix LABELS win32)
  share_win_test(share_machines_win_tests SOURCES win/share_machines_test.cpp)
  add_dependencies(share_machines_win_tests share_machine)
  set_property(TEST share_machines_win_tests APPEND PROPERTY ENVIRONMENT
    "SHARE_SECOND_PREFIX=${SHARE_SECOND_PREFIX}"
    "SHARE_AGENT=$<TARGET_FILE:share_machine>"
    "SHARE_SECOND_MACHINE=${CMAKE_CURRENT_SOURCE_DIR}/peers/second_machine.sh")
  set_property(TEST share_machines_win_tests APPEND PROPERTY FIXTURES_REQUIRED share_second_prefix)
  set_property(TEST share_machines_win_tests APPEND PROPERTY RESOURCE_LOCK share_second_prefix)

  # The transfer benchmark between the two prefixes: a quick round here,
  # the full run from bench/share_transfer_bench.sh (tools/bench.sh).
  add_executable(share_transfer_bench bench/share_transfer_bench.cpp)
  target_include_directories(share_transfer_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(share_transfer_bench PRIVATE niru_share_test_fixture)
  add_dependencies(share_transfer_bench NIRUShare share_machine)
  add_test(NAME share_transfer_bench
           COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:share_transfer_bench> --quick)
  niru_wine_test_properties(share_transfer_bench)
  set_property(TEST share_transfer_bench APPEND PROPERTY ENVIRONMENT
    "SHARE_SECOND_PREFIX=${SHARE_SECOND_PREFIX}"
    "SHARE_AGENT=$<TARGET_FILE:share_machine>"
    "SHARE_SECOND_MACHINE=${CMAKE_CURRENT_SOURCE_DIR}/peers/second_machine.sh")
  set_property(TEST share_transfer_bench APPEND PROPERTY LABELS bench)
  set_property(TEST share_transfer_bench APPEND PROPERTY FIXTURES_REQUIRED share_second_prefix)
  set_property(TEST share_transfer_bench APPEND PROPERTY RESOURCE_LOCK share_second_prefix)
endif()

# The settings section through the real private-profile functions.
niru_win_test(share_settings_win_tests
  SOURCES
    win/share_settings_test.cpp
    ${CMAKE_SOURCE_DIR}/share/share_settings.cpp
    ${CMAKE_SOURCE_DIR}/share/client_addresses.cpp
  LIBS niru_test_util niru_share_portable niru_support_win ws2_32 gtest_main)
if(NIRU_WIN32)
  add_dependencies(share_settings_win_tests NIRUShare)
endif()
