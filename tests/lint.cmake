# Static analysis: clang-tidy (.clang-tidy's checks) over the project's own
# sources of this tree, through its compile database (tools/tidy.sh).
find_program(NIRU_CLANG_TIDY clang-tidy)
if(NIRU_CLANG_TIDY)
  add_test(NAME clang_tidy COMMAND ${CMAKE_SOURCE_DIR}/tools/tidy.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(clang_tidy PROPERTIES LABELS lint TIMEOUT 3600
    ENVIRONMENT "CLANG_TIDY=${NIRU_CLANG_TIDY}")
endif()
