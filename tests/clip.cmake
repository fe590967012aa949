# NIRUClip: native unit tests and fuzz targets of the portable pieces.
niru_unit_test(clip_unit_tests
  SOURCES
    unit/clip_folder_title_test.cpp
    unit/clip_save_template_test.cpp
    unit/clip_line_encoding_test.cpp
    unit/clip_uri_complete_test.cpp
    unit/clip_wildcard_test.cpp
    unit/clip_tray_names_test.cpp
    unit/clip_cmd_number_test.cpp
    unit/clip_settings_test.cpp
  LIBS niru_clip_portable)

# One fuzz target per reader of outside input: clipboard data and text, the
# save command line, the number on the stack and select command lines, the
# patterns of NIRU's paste rules and the folder-title pattern of the
# settings file. Each target's sources are fuzz/<name>.cpp, its seeds
# fuzz/corpus/<name>, and its dictionary of tokens fuzz/<name>.dict where it
# has one.
set(CLIP_FUZZ ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
foreach(target
    clip_save_template_fuzz
    clip_line_encoding_fuzz
    clip_uri_complete_fuzz
    clip_wildcard_fuzz
    clip_folder_title_fuzz
    clip_cmd_number_fuzz)
  set(dict "")
  if(EXISTS ${CLIP_FUZZ}/${target}.dict)
    set(dict DICT ${CLIP_FUZZ}/${target}.dict)
  endif()
  niru_fuzz_target(${target}
    SOURCES fuzz/${target}.cpp
    LIBS niru_clip_portable
    CORPUS ${CLIP_FUZZ}/corpus/${target}
    ${dict}
    SECONDS 5)
endforeach()

# Paste tools and forced copy under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/clip_paste.cmake)

# The other tools under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/clip_tools.cmake)
