# NIRUClip's Win32 side: the ten clipboard tools, their settings and dialogs,
# in niru_clip_win, which the DLL and the Win32 tests link.
niru_win32_library(niru_clip_win
  SOURCES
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
  LIBS niru_clip_portable niru_support_win user32 shell32 winmm)

# NIRUClip.dll: the entry file (DllMain, the tool table) over the library.
niru_plugin(NIRUClip DEF clip.def
  SOURCES
    clip_main_win.cpp
    clip.rc
  LIBRARY niru_clip_win)

# The sample tray icons are installed beside the DLL, in bin/icons.
add_custom_command(TARGET NIRUClip POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_CURRENT_SOURCE_DIR}/icons
          ${CMAKE_BINARY_DIR}/bin/icons)
