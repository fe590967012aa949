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
  LIBS niru_clip_portable)

# One fuzz target per reader of outside input: clipboard data and text, the
# save command line, the number on the stack and select command lines, the
# patterns of NIRU's paste rules and the folder-title pattern of the
# settings file.
set(CLIP_FUZZ ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
niru_fuzz_target(clip_save_template_fuzz
  SOURCES fuzz/clip_save_template_fuzz.cpp
  LIBS niru_clip_portable
  CORPUS ${CLIP_FUZZ}/corpus/clip_save_template_fuzz
  DICT ${CLIP_FUZZ}/clip_save_template_fuzz.dict
  SECONDS 5)
niru_fuzz_target(clip_line_encoding_fuzz
  SOURCES fuzz/clip_line_encoding_fuzz.cpp
  LIBS niru_clip_portable
  CORPUS ${CLIP_FUZZ}/corpus/clip_line_encoding_fuzz
  SECONDS 5)
niru_fuzz_target(clip_uri_complete_fuzz
  SOURCES fuzz/clip_uri_complete_fuzz.cpp
  LIBS niru_clip_portable
  CORPUS ${CLIP_FUZZ}/corpus/clip_uri_complete_fuzz
  DICT ${CLIP_FUZZ}/clip_uri_complete_fuzz.dict
  SECONDS 5)
niru_fuzz_target(clip_wildcard_fuzz
  SOURCES fuzz/clip_wildcard_fuzz.cpp
  LIBS niru_clip_portable
  CORPUS ${CLIP_FUZZ}/corpus/clip_wildcard_fuzz
  SECONDS 5)
niru_fuzz_target(clip_folder_title_fuzz
  SOURCES fuzz/clip_folder_title_fuzz.cpp
  LIBS niru_clip_portable
  CORPUS ${CLIP_FUZZ}/corpus/clip_folder_title_fuzz
  SECONDS 5)
niru_fuzz_target(clip_cmd_number_fuzz
  SOURCES fuzz/clip_cmd_number_fuzz.cpp
  LIBS niru_clip_portable
  CORPUS ${CLIP_FUZZ}/corpus/clip_cmd_number_fuzz
  SECONDS 5)

# Paste tools and forced copy under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/clip_paste.cmake)

# The other tools under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/clip_tools.cmake)
