# NIRUReplace's Win32 side: the replace tool, the dictionary folder, the
# picker and folder dialogs, in niru_replace_win, which the DLL and the Win32
# tests link.
niru_win32_library(niru_replace_win
  SOURCES
    dictionary_folder_win.cpp
    apply_dictionary_win.cpp
    dictionary_notice_win.cpp
    utf8_to_cp932_win.cpp
    replace_tool_win.cpp
    picker_win.cpp
    folder_dialog_win.cpp
  LIBS niru_replace_portable niru_support_win user32)

# NIRUReplace.dll: dictionary replacement; the entry file over the library.
niru_plugin(NIRUReplace DEF replace.def
  SOURCES
    replace_main_win.cpp
    replace.rc
  LIBRARY niru_replace_win)

# The sample dictionaries go beside the DLL.
file(GLOB NIRU_REPLACE_SAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dictionaries/*.dic)
add_custom_command(TARGET NIRUReplace POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NIRU_REPLACE_SAMPLES} ${CMAKE_BINARY_DIR}/bin/
  VERBATIM)
