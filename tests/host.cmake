# The stand-in host's own tests (cross build only): its self-checks, its
# clipboard watch, its answers and history notation, driven through a fixture
# plug-in, and niruhost.exe on a script compared with its expected output.
if(NIRU_WIN32)
  # host_fixture.dll: a plug-in that breaks the host's rules on demand.
  add_library(niru_host_fixture SHARED win/fixture_plugin.cpp win/fixture_plugin.def)
  set_target_properties(niru_host_fixture PROPERTIES PREFIX "" OUTPUT_NAME host_fixture)
  target_include_directories(niru_host_fixture PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(niru_host_fixture PRIVATE niru_support_portable user32 advapi32 ws2_32)
  target_link_options(niru_host_fixture PRIVATE -Wl,--kill-at -Wl,--enable-stdcall-fixup)
endif()

niru_win_test(host_win_tests
  SOURCES
    win/host_test.cpp
    win/host_checks_test.cpp
    win/host_clipboard_test.cpp
    win/host_messages_test.cpp
    win/host_strict_test.cpp
  LIBS niru_test_util niru_standin_host niru_support_win gdi32 gtest_main)
if(NIRU_WIN32)
  add_dependencies(host_win_tests niru_host_fixture paste_target)

  niru_wine_test(host_cli
    COMMAND ${CMAKE_SOURCE_DIR}/tests/win/host_cli_test.sh $<TARGET_FILE:niruhost>
            ${CMAKE_SOURCE_DIR}/tests/win)
  add_dependencies(niruhost niru_host_fixture)
endif()
