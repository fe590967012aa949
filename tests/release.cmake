# The release: tools/package.sh's zip, checked and installed into a fresh
# Wine prefix as a user would (win/release/release_test.sh).
if(NIRU_WIN32)
  # A prefix of its own (made afresh), and a lane's display while it runs.
  niru_wine_test(release_package_test DISPLAY_ONLY
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/win/release/release_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    COST 30)
endif()
