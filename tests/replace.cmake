# Dictionary replacement: the engine's native unit tests, its fuzz target
# (engine against a plain reference) and its benchmark.
niru_unit_test(replace_unit_tests
  SOURCES unit/replace_dictionary_test.cpp
  LIBS niru_replace_portable)

niru_fuzz_target(replace_dictionary_fuzz
  SOURCES fuzz/replace_dictionary_fuzz.cpp
  LIBS niru_replace_portable
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/replace_dictionary_fuzz
  DICT ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/replace_dictionary_fuzz.dict
  SECONDS 10)

if(NOT NIRU_WIN32)
  niru_benchmark(replace_bench
    SOURCES bench/replace_bench.cpp
    LIBS niru_replace_portable)
endif()
