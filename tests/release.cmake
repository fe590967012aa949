# The release: tools/package.sh's zip, checked and installed into a fresh
# Wine prefix as a user would (win/release/release_test.sh).
if(NIRU_WIN32)
  add_test(NAME release_package_test
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win/release/release_test.sh ${CMAKE_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR})
  # A prefix of its own (made afresh), and the desktop while it runs.
  set_tests_properties(release_package_test PROPERTIES
    RESOURCE_LOCK wine_desktop LABELS win32 TIMEOUT 600)
endif()
