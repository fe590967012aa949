# The stand-in host's own tests (cross build only): its self-checks, its
# clipboard watch, its answers and history notation, driven through a fixture
# plug-in, and standin.exe on a script compared with its expected output.

# host_fixture.dll: a plug-in that breaks the host's rules on demand.
niru_test_plugin(niru_host_fixture OUTPUT_NAME host_fixture DEF win/helpers/fixture_plugin.def
  SOURCES win/helpers/fixture_plugin.cpp
  LIBS niru_support_portable user32 advapi32 ws2_32)

niru_win_test(host_win_tests
  SOURCES
    win/host/host_test.cpp
    win/host/host_checks_test.cpp
    win/host/host_clipboard_test.cpp
    win/host/host_messages_test.cpp
    win/host/host_strict_test.cpp
  LIBS niru_test_util niru_standin niru_support_win gdi32 gtest_main)
if(NIRU_WIN32)
  add_dependencies(host_win_tests niru_host_fixture paste_target)

  niru_wine_test(host_cli
    COMMAND ${CMAKE_SOURCE_DIR}/tests/win/host/host_cli_test.sh $<TARGET_FILE:standin>
            ${CMAKE_SOURCE_DIR}/tests/win/host)
  add_dependencies(standin niru_host_fixture)
endif()
