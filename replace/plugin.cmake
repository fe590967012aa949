# NIRUReplace.dll: dictionary replacement.
niru_plugin(NIRUReplace DEF replace.def
  SOURCES
    replace_main_win.cpp
    dictionary_folder_win.cpp
    apply_dictionary_win.cpp
    dictionary_notice_win.cpp
    utf8_to_cp932_win.cpp
    replace_tool_win.cpp
    picker_win.cpp
    folder_dialog_win.cpp
    replace.rc
  LIBS niru_replace_portable niru_support_win user32)

# The sample dictionaries go beside the DLL.
file(GLOB NIRU_REPLACE_SAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dictionaries/*.dic)
add_custom_command(TARGET NIRUReplace POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NIRU_REPLACE_SAMPLES} ${CMAKE_BINARY_DIR}/bin/
  VERBATIM)
