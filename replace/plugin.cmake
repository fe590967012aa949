# NIRUReplace.dll: dictionary replacement.
niru_plugin(NIRUReplace DEF replace.def
  SOURCES
    replace_main.cpp
    dict_folder.cpp
    apply_dictionary.cpp
    replace_tool.cpp
    picker.cpp
    folder_dialog.cpp
    replace.rc
  LIBS niru_replace_portable niru_support_win user32)

# The sample dictionaries go beside the DLL.
file(GLOB NIRU_REPLACE_SAMPLES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/dictionaries/*.dic)
add_custom_command(TARGET NIRUReplace POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${NIRU_REPLACE_SAMPLES} ${CMAKE_BINARY_DIR}/bin/
  VERBATIM)
