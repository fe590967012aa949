# NIRUClip.dll: the ten clipboard tools.
niru_plugin(NIRUClip DEF clip.def
  SOURCES
    clip_main_win.cpp
    clip_settings_win.cpp
    paste_keys_win.cpp
    clip_select_win.cpp
    clip_copy_win.cpp
    clip_stack_win.cpp
    queue_state_win.cpp
    clip_shared_win.cpp
    clip_history_win.cpp
    clip_save_win.cpp
    clip_queue_win.cpp
    clip_cat_win.cpp
    clip_search_win.cpp
    clip_uri_win.cpp
    clip_tray_win.cpp
    clip.rc
  LIBS niru_clip_portable niru_support_win user32 shell32 winmm)

# The sample tray icons are installed beside the DLL, in bin/icons.
add_custom_command(TARGET NIRUClip POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/icons
          ${CMAKE_BINARY_DIR}/bin/icons)
