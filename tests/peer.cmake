# niru-share, the command-line peer: native unit tests of its portable
# parts and of its receiver and sender over loopback (POSIX sockets), a fuzz
# target of its command line, and under Wine the peer against NIRUShare.
niru_unit_test(peer_unit_tests
  SOURCES
    unit/peer_args_test.cpp
    unit/peer_receive_test.cpp
    unit/peer_send_test.cpp
    unit/peer_accept_test.cpp
    unit/peer_output_test.cpp
    unit/peer_seal_test.cpp
    unit/peer_text_test.cpp
    unit/peer_listen_test.cpp
  LIBS niru_peer_portable niru_peer_platform)

# The command line and the texts it reads (HOST[:PORT], numbers, where a
# text went wrong).
niru_fuzz_target(peer_args_fuzz
  SOURCES fuzz/peer_args_fuzz.cpp
  LIBS niru_peer_portable niru_peer_platform
  SECONDS 5)

# What listen does with a received text's bytes (UTF-16LE to UTF-8, the
# terminal's escapes) and send --utf8 with its input.
niru_fuzz_target(peer_text_fuzz
  SOURCES fuzz/peer_text_fuzz.cpp
  LIBS niru_peer_portable niru_peer_platform
  SECONDS 5)

# Under Wine: the Linux build of the peer (from the native tree beside this
# one, which tools/build.sh builds first) and the Windows build against
# NIRUShare in the stand-in host.
if(NIRU_WIN32)
  niru_wine_test(share_peer_win_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win/share/share_peer_test.sh ${CMAKE_BINARY_DIR}/bin
            ${NIRU_NATIVE_PEER})
endif()

# The Linux program as scripts use it: exit statuses, messages, outputs.
if(NOT NIRU_WIN32 AND NOT NIRU_BENCH_BUILD)
  add_test(NAME peer_cli_test
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/unit/peer_cli_test.sh $<TARGET_FILE:niru-share>
                   ${CMAKE_SOURCE_DIR}/VERSION)
  set_tests_properties(peer_cli_test PROPERTIES LABELS native)
endif()

# NIRUShare's own server against the same table of refused requests as the
# peer's receiver (share_refused_requests.h), beside the Python peer.
if(NIRU_WIN32)
  share_win_test(share_refused_win_tests SOURCES win/share/share_refused_test.cpp)
endif()

# niru-share discover in a network namespace of the test's own (loopback
# only, multicast on), against small members made of the portable
# announcement code.
if(NOT NIRU_WIN32 AND NOT NIRU_BENCH_BUILD)
  niru_test_program(peer_discover_member SOURCES unit/peer_discover_member.cpp
                    LIBS niru_peer_portable niru_peer_platform)
  add_test(NAME peer_discover_test
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/unit/peer_discover_test.sh $<TARGET_FILE:niru-share>
                   $<TARGET_FILE:peer_discover_member>)
  set_tests_properties(peer_discover_test PROPERTIES LABELS native TIMEOUT 120)
endif()

# discover's judgement of the datagrams it receives, and its member list.
niru_fuzz_target(peer_discover_fuzz
  SOURCES fuzz/peer_discover_fuzz.cpp
  LIBS niru_peer_portable niru_peer_platform
  SECONDS 5)

# The same under Wine: niru-share.exe discover over the Winsock layer,
# against the native members (from the native tree beside this one).
if(NIRU_WIN32)
  niru_wine_test(peer_discover_win_test
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/unit/peer_discover_test.sh --wine
            ${CMAKE_BINARY_DIR}/bin/niru-share.exe ${NIRU_NATIVE_BIN}/peer_discover_member
    COST 40)
endif()
