# The one version of the release, read from VERSION at the top of the tree.
# It feeds the DLLs' version resources and the peer program through the
# generated header niru_version.h, and tools/package.sh names the zip after it.
file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION NIRU_VERSION LIMIT_COUNT 1)
if(NOT NIRU_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must hold MAJOR.MINOR.PATCH, not '${NIRU_VERSION}'")
endif()
set(NIRU_VERSION_MAJOR ${CMAKE_MATCH_1})
set(NIRU_VERSION_MINOR ${CMAKE_MATCH_2})
set(NIRU_VERSION_PATCH ${CMAKE_MATCH_3})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VERSION)
configure_file(${CMAKE_SOURCE_DIR}/cmake/niru_version.h.in
               ${CMAKE_BINARY_DIR}/generated/niru_version.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
