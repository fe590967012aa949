# Plug-in support: native unit tests, the fuzz targets of the text builder
# and the hex text, the text builder's benchmark, and the Win32 tests of the plug-in boundary.
niru_unit_test(support_unit_tests
  SOURCES
    unit/support_text_builder_test.cpp
    unit/support_settings_path_test.cpp
    unit/support_tool_info_test.cpp
    unit/support_ascii_case_test.cpp
    unit/support_standard_formats_test.cpp
    unit/support_settings_store_test.cpp
    unit/support_hex_test.cpp
  LIBS niru_support_portable)

niru_fuzz_target(support_text_builder_fuzz
  SOURCES fuzz/support_text_builder_fuzz.cpp
  LIBS niru_support_portable
  SECONDS 5)

# The hex text that binary settings are kept in (read from the settings file).
niru_fuzz_target(support_hex_fuzz
  SOURCES fuzz/support_hex_fuzz.cpp
  LIBS niru_support_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/support_hex_fuzz
  SECONDS 5)

if(NOT NIRU_WIN32)
  niru_benchmark(support_text_builder_bench
    SOURCES bench/support_text_builder_bench.cpp
    LIBS niru_support_portable)
endif()

# Win32: the tool tables of the built DLLs, the settings file, the item
# helpers on the stand-in host's tree, and the DLL files themselves.
if(NIRU_WIN32)
  # Helpers shared by every area's Win32 tests.
  niru_test_library(niru_test_util
    SOURCES win/helpers/test_util.cpp win/helpers/support_notice.cpp win/helpers/input_drive.cpp
    LIBS ws2_32)
endif()

niru_win_test(support_win_tests
  SOURCES
    win/support/support_tool_info_test.cpp
    win/support/support_settings_test.cpp
    win/support/support_items_test.cpp
    win/support/support_plugin_thread_test.cpp
    win/support/support_settings_store_test.cpp
  LIBS niru_test_util niru_standin niru_clip_win niru_replace_win niru_support_win ws2_32 gtest_main)
if(NIRU_WIN32)
  add_dependencies(support_win_tests NIRUClip NIRUShare NIRUReplace)
  add_test(NAME support_dll_files COMMAND ${CMAKE_SOURCE_DIR}/tests/check_dlls.sh ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(support_dll_files PROPERTIES LABELS win32)
endif()

# Two clean builds of the DLLs from copies of the sources in two folders must
# give the same bytes. Needs only the cross compiler, not Wine.
if(NIRU_WIN32)
  add_test(NAME support_reproducible_dlls
           COMMAND ${CMAKE_SOURCE_DIR}/tests/check_reproducible.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(support_reproducible_dlls PROPERTIES LABELS build TIMEOUT 900)
endif()

# A file's name says its side: Windows headers only in files named *_win
# (or *_winsock), and such files are on that side indeed.
if(NOT NIRU_WIN32)
  add_test(NAME support_file_sides COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/check_file_sides.py
                                           ${CMAKE_SOURCE_DIR})
  set_tests_properties(support_file_sides PROPERTIES LABELS build)
endif()

# The test command's summary (tools/test_summary.py) on crafted ctest and
# GoogleTest reports.
if(NOT NIRU_WIN32 AND NOT NIRU_BENCH_BUILD)
  add_test(NAME support_test_summary COMMAND python3 ${CMAKE_SOURCE_DIR}/tests/tools/test_summary_test.py
                                             ${CMAKE_SOURCE_DIR}/tools)
  set_tests_properties(support_test_summary PROPERTIES LABELS build)
endif()
