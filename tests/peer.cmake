# niru-share, the command-line peer: native unit tests of its portable
# parts and of its receiver and sender over loopback (POSIX sockets), a fuzz
# target of its command line, and under Wine the peer against NIRUShare.
niru_unit_test(peer_unit_tests
  SOURCES
    unit/peer_args_test.cpp
    unit/peer_receive_test.cpp
  LIBS niru_peer_portable niru_peer_platform)

# The command line and the texts it reads (HOST[:PORT], numbers, where a
# text went wrong).
niru_fuzz_target(peer_args_fuzz
  SOURCES fuzz/peer_args_fuzz.cpp
  LIBS niru_peer_portable
  SECONDS 5)
