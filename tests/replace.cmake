# Dictionary replacement: the native unit tests of the engine, of the
# dictionary path and of the folder setting, their fuzz targets (the engine against a plain reference)
# and the engine's benchmark.
niru_unit_test(replace_unit_tests
  SOURCES
    unit/replace_dictionary_test.cpp
    unit/replace_dictionary_path_test.cpp
    unit/replace_dictionary_utf8_test.cpp
    unit/replace_settings_test.cpp
  LIBS niru_replace_portable)

niru_fuzz_target(replace_dictionary_fuzz
  SOURCES fuzz/replace_dictionary_fuzz.cpp
  LIBS niru_replace_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/replace_dictionary_fuzz
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replace_dictionary_fuzz.dict
  SECONDS 10)

# Dictionary files saved as UTF-8, line by line, against a plain reference.
niru_fuzz_target(replace_dictionary_utf8_fuzz
  SOURCES fuzz/replace_dictionary_utf8_fuzz.cpp
  LIBS niru_replace_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/replace_dictionary_utf8_fuzz
  SECONDS 5)

# Dictionary names (command lines, the picker's list) joined to the folder.
niru_fuzz_target(replace_dictionary_path_fuzz
  SOURCES fuzz/replace_dictionary_path_fuzz.cpp
  LIBS niru_replace_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/replace_dictionary_path_fuzz
  SECONDS 5)

if(NOT NIRU_WIN32)
  niru_benchmark(replace_bench
    SOURCES bench/replace_bench.cpp
    LIBS niru_replace_portable)
endif()

# Win32: rep_dic through the stand-in host under Wine: named runs over real
# dictionary files, the picker and the property dialog driven with keys and
# clicks, and the dialog templates of the DLL.
niru_win_test(replace_win_tests COST 85
  SOURCES
    win/helpers/replace_fixture.cpp
    win/replace/replace_tool_test.cpp
    win/replace/replace_picker_test.cpp
    win/replace/replace_dialog_test.cpp
  LIBS niru_test_util niru_standin gtest_main gdi32)
if(NIRU_WIN32)
  add_dependencies(replace_win_tests NIRUReplace)
endif()
