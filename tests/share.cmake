# Clipboard sharing: native unit tests and fuzz targets of the portable core.
niru_unit_test(share_unit_tests
  SOURCES
    unit/share_format_table_test.cpp
    unit/share_protocol_test.cpp
    unit/share_lists_test.cpp
    unit/share_request_reader_test.cpp
    unit/share_port_text_test.cpp
    unit/share_send_slot_test.cpp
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
                        niru_share_portable ws2_32 iphlpapi)

  # share_win_test(name SOURCES ...): a GoogleTest program run beside the peer.
  function(share_win_test name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE niru_share_test_fixture ${A_LIBS} gtest gtest_main)
    add_dependencies(${name} NIRUShare)
    niru_wine_test(${name} GTEST COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:${name}> --gtest_brief=1)
  endfunction()

  share_win_test(share_win_tests
    SOURCES
      win/share_server_test.cpp
      win/share_server_memory_test.cpp
      win/share_sender_test.cpp
      win/share_faults_test.cpp
      win/share_receive_limits_test.cpp
      win/share_stop_test.cpp
    LIBS psapi)
  set_tests_properties(share_win_tests PROPERTIES COST 55)

  # The settings dialog driven with real input, its OK reaching the server
  # and the sender over loopback.
  share_win_test(share_dialog_win_tests SOURCES win/share_dialog_test.cpp LIBS gdi32)
  set_tests_properties(share_dialog_win_tests PROPERTIES COST 140)

  # property_show.exe: any plug-in's property dialog opened for a person to
  # look at (tools/show-dialog.sh).
  add_executable(property_show win/property_show.cpp)
  target_include_directories(property_show PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(property_show PRIVATE niru_standin_host)
  add_dependencies(property_show NIRUShare NIRUClip)

  # Two machines: a second Wine prefix (its own wineserver and clipboard)
  # running share_machine.exe, which the peer starts through
  # peers/second_machine.sh under a display of its own.
  add_executable(share_machine win/share_machine.cpp)
  target_link_libraries(share_machine PRIVATE niru_share_test_fixture)
  add_dependencies(share_machine NIRUShare)
  # Each lane's second prefix is a copy of the test prefix
  # (tools/wine-lane.sh): this test starts a program in it, on its display.
  niru_wine_test(share_second_prefix SECOND_PREFIX
    COMMAND sh -c "exec \"$0\" \"$SHARE_SECOND_PREFIX\" cmd /c echo second machine ready"
            ${CMAKE_CURRENT_SOURCE_DIR}/peers/second_machine.sh)
  set_tests_properties(share_second_prefix PROPERTIES
    PASS_REGULAR_EXPRESSION "second machine ready")
  # second_prefix_test(name): the test drives share_machine.exe in its
  # lane's second prefix, which it holds for the whole run.
  function(second_prefix_test name)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT
      "NIRU_SECOND_PREFIX=1"
      "SHARE_AGENT=$<TARGET_FILE:share_machine>"
      "SHARE_SECOND_MACHINE=${CMAKE_CURRENT_SOURCE_DIR}/peers/second_machine.sh")
  endfunction()
  share_win_test(share_machines_win_tests SOURCES win/share_machines_test.cpp)
  add_dependencies(share_machines_win_tests share_machine)
  second_prefix_test(share_machines_win_tests)

  # The transfer benchmark between the two prefixes: a quick round here,
  # the full run from bench/share_transfer_bench.sh (tools/bench.sh).
  add_executable(share_transfer_bench bench/share_transfer_bench.cpp)
  target_include_directories(share_transfer_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(share_transfer_bench PRIVATE niru_share_test_fixture)
  add_dependencies(share_transfer_bench NIRUShare share_machine)
  niru_wine_test(share_transfer_bench
    COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:share_transfer_bench> --quick)
  second_prefix_test(share_transfer_bench)
  set_property(TEST share_transfer_bench APPEND PROPERTY LABELS bench)
endif()

# share_settings_file_test(name source): a test of the settings file with
# the plug-in's settings code linked in, beside a copy of NIRUShare.dll
# (win/share_settings_file.h).
function(share_settings_file_test name source)
  niru_win_test(${name}
    SOURCES
      ${source}
      ${CMAKE_SOURCE_DIR}/share/share_settings_win.cpp
      ${CMAKE_SOURCE_DIR}/share/client_addresses_win.cpp
      ${CMAKE_SOURCE_DIR}/share/passphrase_store_win.cpp
      ${CMAKE_SOURCE_DIR}/share/seal_transfer_win.cpp
    LIBS niru_test_util niru_share_portable niru_share_crypto niru_support_win ws2_32 crypt32
         gtest_main)
  if(NIRU_WIN32)
    add_dependencies(${name} NIRUShare)
  endif()
endfunction()

# The settings section through the real private-profile functions.
share_settings_file_test(share_settings_win_tests win/share_settings_test.cpp)

# Sealed transfers: the primitives against published vectors (natively over
# OpenSSL, under Wine over bcrypt.dll), the sealed body, keys and replays.
niru_unit_test(share_seal_unit_tests
  SOURCES
    unit/share_seal_crypto_test.cpp
    unit/share_seal_test.cpp
  LIBS niru_share_portable niru_share_crypto)

# The receiving core of both receivers, driven with a simulated clock:
# scripted orderings, slots and shares, admission, sealed openings.
niru_unit_test(share_receive_core_unit_tests
  SOURCES unit/share_receive_core_test.cpp
  LIBS niru_share_portable niru_share_crypto)
# The core fed sequences of connections, bytes, ends and ticks.
niru_fuzz_target(share_receive_core_fuzz
  SOURCES fuzz/share_receive_core_fuzz.cpp
  LIBS niru_share_portable niru_share_crypto
  SECONDS 10)
niru_win_test(share_seal_win_tests
  SOURCES
    unit/share_seal_crypto_test.cpp
    unit/share_seal_test.cpp
  LIBS niru_share_portable niru_share_crypto gtest_main)

# The opener of sealed bodies, fed peers' bodies and tampered sealed ones.
niru_fuzz_target(share_seal_fuzz
  SOURCES fuzz/share_seal_fuzz.cpp
  LIBS niru_share_portable niru_share_crypto
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_seal_fuzz
  SECONDS 10)

# Whole sealed requests through the request reader, the type's verdict and
# the opener.
niru_fuzz_target(share_seal_request_fuzz
  SOURCES fuzz/share_seal_request_fuzz.cpp
  LIBS niru_share_portable niru_share_crypto
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_seal_request_fuzz
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/share_request.dict
  SECONDS 10)

# The group passphrase in the settings file, protected with CryptProtectData.
share_settings_file_test(share_seal_settings_win_tests win/share_seal_settings_test.cpp)

# Sealed transfers under Wine: against the Python peer in one prefix, and
# between the two prefixes.
if(NIRU_WIN32)
  add_library(niru_share_seal_fixture STATIC win/share_seal_fixture.cpp
              ${CMAKE_SOURCE_DIR}/share/passphrase_store_win.cpp
              ${CMAKE_SOURCE_DIR}/share/seal_transfer_win.cpp)
  target_include_directories(niru_share_seal_fixture PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(niru_share_seal_fixture PUBLIC niru_share_test_fixture
                        niru_share_portable niru_share_crypto crypt32)
  share_win_test(share_seal_transfer_win_tests
    SOURCES win/share_seal_transfer_test.cpp
    LIBS niru_share_seal_fixture)
endif()
if(NIRU_WIN32)
  target_link_libraries(share_machine PRIVATE niru_share_seal_fixture)
  share_win_test(share_seal_machines_win_tests
    SOURCES win/share_seal_machines_test.cpp
    LIBS niru_share_seal_fixture)
  add_dependencies(share_seal_machines_win_tests share_machine)
  second_prefix_test(share_seal_machines_win_tests)
  set_tests_properties(share_seal_machines_win_tests PROPERTIES COST 50)
endif()

if(NIRU_WIN32)
  # The passphrase dialog's test reads the stored passphrase back.
  target_link_libraries(share_dialog_win_tests PRIVATE niru_share_seal_fixture)
endif()
if(NIRU_WIN32)
  # niru-share on Linux against NIRUShare under Wine, sealed both ways.
  add_executable(share_seal_protect win/share_seal_protect.cpp)
  target_link_libraries(share_seal_protect PRIVATE niru_share_seal_fixture)
  niru_wine_test(share_seal_peer_win_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win/share_seal_peer_test.sh ${CMAKE_BINARY_DIR}/bin
            ${NIRU_NATIVE_PEER})
endif()

# niru-share's passphrase sources and sealing.
niru_unit_test(share_seal_peer_unit_tests
  SOURCES unit/share_seal_peer_test.cpp
  LIBS niru_peer_portable niru_peer_platform)
if(NIRU_WIN32)
  # The cost of sealing between the two prefixes: a quick round here, the
  # full run from bench/share_seal_bench.sh (tools/bench.sh).
  add_executable(share_seal_bench bench/share_seal_bench.cpp)
  target_include_directories(share_seal_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(share_seal_bench PRIVATE niru_share_seal_fixture)
  add_dependencies(share_seal_bench NIRUShare share_machine)
  niru_wine_test(share_seal_bench
    COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:share_seal_bench> --quick)
  second_prefix_test(share_seal_bench)
  set_property(TEST share_seal_bench APPEND PROPERTY LABELS bench)
endif()

if(NIRU_WIN32)
  # NIRUShare under the strict host's switches.
  share_win_test(share_strict_win_tests SOURCES win/share_churn_test.cpp)
endif()

# Announcements of a group found by passphrase: sealing and opening, and
# the decisions about them with a simulated clock.
niru_unit_test(share_announce_unit_tests
  SOURCES
    unit/share_announce_test.cpp
    unit/share_auto_clients_test.cpp
  LIBS niru_share_portable niru_share_crypto)
niru_win_test(share_announce_win_tests
  SOURCES
    unit/share_announce_test.cpp
    unit/share_auto_clients_test.cpp
  LIBS niru_share_portable niru_share_crypto gtest_main)

# The opener of announcements, fed anyone's datagrams and tampered sealed
# ones, and the group's decisions on what opens.
niru_fuzz_target(share_announce_fuzz
  SOURCES fuzz/share_announce_fuzz.cpp
  LIBS niru_share_portable niru_share_crypto
  SECONDS 10)
