# Clipboard sharing: native unit tests and fuzz targets of the portable core.
niru_unit_test(share_unit_tests
  SOURCES
    unit/share_transfer_formats_test.cpp
    unit/share_protocol_test.cpp
    unit/share_lists_test.cpp
    unit/share_request_reader_test.cpp
    unit/share_port_text_test.cpp
    unit/share_send_slot_test.cpp
  LIBS niru_share_wire)

# The settings section through the in-memory store: keys, defaults,
# bounds, hidden keys, long values, the passphrase and saving.
niru_unit_test(share_settings_unit_tests
  SOURCES unit/share_settings_test.cpp
  LIBS niru_share_portable niru_share_crypto)

# The section read from any values, saved and read back.
niru_fuzz_target(share_settings_fuzz
  SOURCES fuzz/share_settings_fuzz.cpp
  LIBS niru_share_portable niru_share_crypto
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/share_settings.dict
  SECONDS 5)

# The request reader, fed the fuzzer's stream in fuzzer-chosen chunks.
niru_fuzz_target(share_request_fuzz
  SOURCES fuzz/share_request_fuzz.cpp
  LIBS niru_share_wire
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_request_fuzz
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/share_request.dict
  SECONDS 10)

# TYPE and CLIENT values: parse, join and parse again must agree.
niru_fuzz_target(share_lists_fuzz
  SOURCES fuzz/share_lists_fuzz.cpp
  LIBS niru_share_wire
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_lists_fuzz
  SECONDS 5)

# Win32: NIRUShare under Wine, over loopback, against the Python peer
# (peers/share_peer.py), which peers/run_with_peer.sh starts beside each
# program so that the bytes on the wire are checked by code of its own.
if(NIRU_WIN32)
  set(SHARE_PEER_RUNNER ${CMAKE_CURRENT_SOURCE_DIR}/peers/run_with_peer.sh)
  niru_test_library(niru_share_test_fixture
    SOURCES win/helpers/share_fixture.cpp
    LIBS niru_test_util niru_standin niru_share_wire ws2_32 iphlpapi)

  # share_win_test(name SOURCES ...): a GoogleTest program run beside the peer.
  function(share_win_test name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
    niru_test_program(${name} SOURCES ${A_SOURCES}
                      LIBS niru_share_test_fixture ${A_LIBS} gtest gtest_main)
    add_dependencies(${name} NIRUShare)
    niru_wine_test(${name} GTEST COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:${name}> --gtest_brief=1)
  endfunction()

  share_win_test(share_win_tests
    SOURCES
      win/share/share_server_test.cpp
      win/share/share_server_memory_test.cpp
      win/share/share_sender_test.cpp
      win/share/share_faults_test.cpp
      win/share/share_receive_limits_test.cpp
      win/share/share_stop_test.cpp
    LIBS psapi)
  set_tests_properties(share_win_tests PROPERTIES COST 55)

  # The settings dialog driven with real input, its OK reaching the server
  # and the sender over loopback.
  share_win_test(share_dialog_win_tests SOURCES win/share/share_dialog_test.cpp LIBS gdi32)
  set_tests_properties(share_dialog_win_tests PROPERTIES COST 140)

  # Two machines: a second Wine prefix (its own wineserver and clipboard)
  # running share_machine.exe, which the peer starts through
  # peers/second_machine.sh under a display of its own.
  niru_test_program(share_machine SOURCES win/helpers/share_machine.cpp LIBS niru_share_test_fixture)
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
  share_win_test(share_machines_win_tests SOURCES win/share/share_machines_test.cpp)
  add_dependencies(share_machines_win_tests share_machine)
  second_prefix_test(share_machines_win_tests)

  # The transfer benchmark between the two prefixes: a quick round here,
  # the full run from bench/share_transfer_bench.sh (tools/bench.sh).
  niru_test_program(share_transfer_bench SOURCES bench/share_transfer_bench.cpp
                    LIBS niru_share_test_fixture)
  add_dependencies(share_transfer_bench NIRUShare share_machine)
  niru_wine_test(share_transfer_bench
    COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:share_transfer_bench> --quick)
  second_prefix_test(share_transfer_bench)
  set_property(TEST share_transfer_bench APPEND PROPERTY LABELS bench)
endif()

# share_settings_file_test(name source): a test of the settings file with
# the plug-in's settings code linked in, beside a copy of NIRUShare.dll
# (win/helpers/share_settings_file.h).
function(share_settings_file_test name source)
  niru_win_test(${name}
    SOURCES
      ${source}
    LIBS niru_test_util niru_share_win gtest_main)
  if(NIRU_WIN32)
    add_dependencies(${name} NIRUShare)
  endif()
endfunction()

# The settings section through the real private-profile functions.
share_settings_file_test(share_settings_win_tests win/share/share_settings_test.cpp)

# Sealed transfers: the primitives against published vectors (natively over
# OpenSSL, under Wine over bcrypt.dll), the sealed body, keys and replays.
niru_unit_test(share_seal_unit_tests
  SOURCES
    unit/share_seal_crypto_test.cpp
    unit/share_seal_test.cpp
  LIBS niru_share_wire)

# The receiving core of both receivers, driven with a simulated clock:
# scripted orderings, slots and shares, admission, sealed openings.
niru_unit_test(share_receive_core_unit_tests
  SOURCES unit/share_receive_core_test.cpp
  LIBS niru_share_wire)
# The core fed sequences of connections, bytes, ends and ticks.
niru_fuzz_target(share_receive_core_fuzz
  SOURCES fuzz/share_receive_core_fuzz.cpp
  LIBS niru_share_wire
  SECONDS 10)
niru_win_test(share_seal_win_tests
  SOURCES
    unit/share_seal_crypto_test.cpp
    unit/share_seal_test.cpp
  LIBS niru_share_wire gtest_main)

# The opener of sealed bodies, fed peers' bodies and tampered sealed ones.
niru_fuzz_target(share_seal_fuzz
  SOURCES fuzz/share_seal_fuzz.cpp
  LIBS niru_share_wire
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_seal_fuzz
  SECONDS 10)

# Whole sealed requests through the request reader, the type's verdict and
# the opener.
niru_fuzz_target(share_seal_request_fuzz
  SOURCES fuzz/share_seal_request_fuzz.cpp
  LIBS niru_share_wire
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/share_seal_request_fuzz
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/share_request.dict
  SECONDS 10)

# The group passphrase in the settings file, protected with CryptProtectData.
share_settings_file_test(share_seal_settings_win_tests win/share/share_seal_settings_test.cpp)

# Sealed transfers under Wine: against the Python peer in one prefix, and
# between the two prefixes.
if(NIRU_WIN32)
  niru_test_library(niru_share_seal_fixture
    SOURCES win/helpers/share_seal_fixture.cpp
    LIBS niru_share_test_fixture niru_share_win)
  share_win_test(share_seal_transfer_win_tests
    SOURCES win/share/share_seal_transfer_test.cpp
    LIBS niru_share_seal_fixture)
endif()
if(NIRU_WIN32)
  target_link_libraries(share_machine PRIVATE niru_share_seal_fixture)
  share_win_test(share_seal_machines_win_tests
    SOURCES win/share/share_seal_machines_test.cpp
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
  niru_test_program(share_seal_protect SOURCES win/helpers/share_seal_protect.cpp
                    LIBS niru_share_seal_fixture)
  niru_wine_test(share_seal_peer_win_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win/share/share_seal_peer_test.sh ${CMAKE_BINARY_DIR}/bin
            ${NIRU_NATIVE_PEER})
endif()

# niru-share's passphrase sources and sealing.
niru_unit_test(share_seal_peer_unit_tests
  SOURCES unit/share_seal_peer_test.cpp
  LIBS niru_peer_portable niru_peer_platform)
if(NIRU_WIN32)
  # The cost of sealing between the two prefixes: a quick round here, the
  # full run from bench/share_seal_bench.sh (tools/bench.sh).
  niru_test_program(share_seal_bench SOURCES bench/share_seal_bench.cpp
                    LIBS niru_share_seal_fixture)
  add_dependencies(share_seal_bench NIRUShare share_machine)
  niru_wine_test(share_seal_bench
    COMMAND ${SHARE_PEER_RUNNER} $<TARGET_FILE:share_seal_bench> --quick)
  second_prefix_test(share_seal_bench)
  set_property(TEST share_seal_bench APPEND PROPERTY LABELS bench)
endif()

if(NIRU_WIN32)
  # NIRUShare under the strict host's switches.
  share_win_test(share_strict_win_tests SOURCES win/share/share_strict_test.cpp)
endif()

# Announcements of a group found by passphrase: sealing and opening, and
# the decisions about them with a simulated clock.
niru_unit_test(share_announce_unit_tests
  SOURCES
    unit/share_announce_test.cpp
    unit/share_auto_clients_test.cpp
  LIBS niru_share_wire)
niru_win_test(share_announce_win_tests
  SOURCES
    unit/share_announce_test.cpp
    unit/share_auto_clients_test.cpp
  LIBS niru_share_wire gtest_main)

# The opener of announcements, fed anyone's datagrams and tampered sealed
# ones, and the group's decisions on what opens.
niru_fuzz_target(share_announce_fuzz
  SOURCES fuzz/share_announce_fuzz.cpp
  LIBS niru_share_wire
  SECONDS 10)

# A member's judgement of the datagrams at its announcement socket, and
# the clients it adds in the settings file.
niru_unit_test(share_discovery_unit_tests
  SOURCES unit/share_discovery_test.cpp
  LIBS niru_share_portable niru_share_crypto)

if(NIRU_WIN32)
  # The discovery worker and the admission of strangers in the plug-in,
  # the test program playing another member of the group.
  share_win_test(share_discovery_win_tests
    SOURCES win/share/share_discovery_test.cpp
    LIBS niru_share_seal_fixture)
  set_property(TEST share_discovery_win_tests APPEND PROPERTY RESOURCE_LOCK share_discovery_group)
endif()

# A member's judgement of datagrams and its settings file's entries, fed
# anyone's bytes.
niru_fuzz_target(share_discovery_fuzz
  SOURCES fuzz/share_discovery_fuzz.cpp
  LIBS niru_share_portable niru_share_crypto
  SECONDS 10)

# A group found by passphrase alone: Wine prefixes of their own, each a
# machine (share_machine.exe) with its own wineserver and display, all in a
# network namespace the test makes (peers/group_machines.py). The prefixes
# are made once, as the second prefix is.
if(NIRU_WIN32)
  set(SHARE_GROUP_PREFIXES "")
  foreach(letter a b c d)
    set(prefix ${CMAKE_BINARY_DIR}/wineprefix-group-${letter})
    list(APPEND SHARE_GROUP_PREFIXES ${prefix})
    add_test(NAME share_group_prefix_${letter}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/wine-prefix.sh ${prefix})
    set_tests_properties(share_group_prefix_${letter} PROPERTIES
      FIXTURES_SETUP share_group_prefixes RESOURCE_LOCK share_group_prefixes LABELS win32)
  endforeach()
  string(REPLACE ";" "," SHARE_GROUP_PREFIX_LIST "${SHARE_GROUP_PREFIXES}")
  # group_machines_test(name mode): one run of the driver; it holds every
  # group prefix, and needs unshare -n (as root, or -rn) for its namespace.
  function(group_machines_test name mode)
    # Its machines' prefixes and displays are its own: of the lane it takes
    # the display alone.
    niru_wine_test(${name} DISPLAY_ONLY COST 60
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/peers/group_machines.py --mode ${mode}
              --agent $<TARGET_FILE:share_machine> --prefixes ${SHARE_GROUP_PREFIX_LIST}
              --peer ${NIRU_NATIVE_PEER})
    set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED share_group_prefixes)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK share_group_prefixes)
  endfunction()
  # Three members that share only a passphrase reach each other, a fourth
  # of another passphrase nobody; discover lists the three; replays add
  # nobody.
  group_machines_test(share_group_machines_win_test group)
  # Without AUTOREG or without a passphrase: no datagram, no UDP socket, a
  # settings file kept byte for byte.
  group_machines_test(share_group_quiet_win_test quiet)
endif()
