# Static analysis: clang-tidy (.clang-tidy's checks) over the project's own
# sources of this tree, through its compile database (tools/tidy.sh). The
# test command analyses the product's sources (clang_tidy); the tests'
# own, slow to parse for GoogleTest's headers, are analysed in the long
# mode (clang_tidy_tests_long).
find_program(NIRU_CLANG_TIDY clang-tidy)
if(NIRU_CLANG_TIDY)
  add_test(NAME clang_tidy
           COMMAND ${CMAKE_SOURCE_DIR}/tools/tidy.sh ${CMAKE_BINARY_DIR} 0
                   "support|clip|share|replace|peer|standin")
  set_tests_properties(clang_tidy PROPERTIES LABELS lint TIMEOUT 3600
    ENVIRONMENT "CLANG_TIDY=${NIRU_CLANG_TIDY}")
  add_test(NAME clang_tidy_tests_long COMMAND ${CMAKE_SOURCE_DIR}/tools/tidy.sh ${CMAKE_BINARY_DIR} 0 tests)
  set_tests_properties(clang_tidy_tests_long PROPERTIES LABELS long TIMEOUT 7200
    ENVIRONMENT "CLANG_TIDY=${NIRU_CLANG_TIDY}")
endif()
