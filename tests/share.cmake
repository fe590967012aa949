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
